#pragma once

#include <QString>
#include <stdexcept>

namespace rtc {

// Every failure of the video-room client: a device that cannot be opened, a refused or
// lost connection, an operation on a room that is not connected.
class RtcError : public std::runtime_error {
public:
    explicit RtcError(const QString& message) : std::runtime_error(message.toStdString()), text(message) {}
    QString message() const { return text; }

private:
    QString text;
};

}  // namespace rtc
