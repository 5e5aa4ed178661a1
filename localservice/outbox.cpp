#include "localservice/outbox.h"

#include "platform/system/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace localservice {

Outbox::Outbox(QString dataFolder)
    : path(QDir(dataFolder).filePath(QStringLiteral("outbox.log")))
{
}

void Outbox::send(const QString& to, const QString& subject, const QString& body)
{
    const QString line = QStringLiteral("[outbox] %1 to <%2> \"%3\": %4")
                             .arg(platform::clock().now().toString(Qt::ISODate), to, subject,
                                  QString(body).replace(u'\n', u' '));
    qInfo("%s", qPrintable(line));
    QFile log(path);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || log.write(line.toUtf8() + '\n') < 0)
        qWarning("Cannot append to %s: %s", qPrintable(QDir::toNativeSeparators(path)), qPrintable(log.errorString()));
}

void Outbox::sendAfterAnswering(const QString& to, const QString& subject, const QString& body)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [outbox = *this, to, subject, body]() mutable { outbox.send(to, subject, body); },
        Qt::QueuedConnection);
}

}  // namespace localservice
