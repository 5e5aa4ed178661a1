#pragma once

#include <QCoro/QCoroTask>
#include <QString>

enum class CaptureExclusionStatus {
    applied,      // excluded from capture, or included again, as asked
    bestEffort,   // the window only shows black in captures
    unsupported,  // the system or the host cannot exclude the window
    failed,
};

// "CaptureExclusionStatus." and the value's name.
QString toString(CaptureExclusionStatus status);

// Keeps the main window out of screen captures, through the host's own channel.
class CaptureExclusion {
public:
    static constexpr auto channelName = "velqa.desktop/capture_exclusion";

    // An error answer gives failed; no handler on the channel (or no host at all) gives
    // unsupported. Only an unreadable answer throws (engine::MalformedReply).
    static QCoro::Task<CaptureExclusionStatus> setExcluded(bool excluded);
};
