#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace rtc {

struct MediaDevice {
    enum class Kind { AudioInput, VideoInput };
    QString deviceId;
    QString label;  // as the system names it: outside text
    Kind kind = Kind::AudioInput;
    bool operator==(const MediaDevice&) const = default;
};

// The client's view of the machine's cameras and microphones, and its current choice of
// each. One per process (`instance()`); `changed()` fires whenever the system's set of
// devices changes. A machine without any device is a normal case: the lists are empty.
class MediaDevices : public QObject {
    Q_OBJECT
public:
    static MediaDevices& instance();

    // Wait for the room's media to load; fail with RtcError when the system cannot be asked.
    QCoro::Task<QList<MediaDevice>> audioInputs();
    QCoro::Task<QList<MediaDevice>> videoInputs();

    std::optional<MediaDevice> selectedAudioInput() const { return selectedAudio; }
    std::optional<MediaDevice> selectedVideoInput() const { return selectedVideo; }
    // The microphone used from now on by tracks created without a device id. Fails with
    // RtcError when the device is not (or no longer) present.
    QCoro::Task<void> selectAudioInput(MediaDevice device);
    void setSelectedVideoInput(std::optional<MediaDevice> device);

signals:
    void changed();
    // The system's loudspeakers changed (one came, went, or became the default).
    void outputsChanged();

private:
    explicit MediaDevices(QObject* parent = nullptr);
    // Follows the system's devices once the room's media is loaded.
    QCoro::Task<void> watchSystem();

    std::optional<MediaDevice> selectedAudio;
    std::optional<MediaDevice> selectedVideo;
};

}  // namespace rtc
