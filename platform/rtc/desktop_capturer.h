#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QString>

namespace rtc {

struct DesktopCapturerSource {
    enum class Type { Screen, Window };
    QString id;
    QString name;  // outside text
    QImage thumbnail;
    Type type = Type::Screen;
};

// The screens (and windows, where the system lets us capture them) that a screen share
// can show, each with a thumbnail of at most `thumbnailSize`. On Linux windows are not
// offered: there is no portable way to capture another program's window. Fails with
// RtcError when the system cannot be asked.
QCoro::Task<QList<DesktopCapturerSource>> desktopCapturerSources(QList<DesktopCapturerSource::Type> types,
                                                                 QSize thumbnailSize = QSize(320, 180));

// The screen a source id names, or null when it names none.
class QScreen* screenForSourceId(const QString& id);

}  // namespace rtc
