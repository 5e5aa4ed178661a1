#include "localservice/folder_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

namespace localservice {

namespace {

// A record is one address; anything longer was not written by the service.
constexpr qint64 longestRecord = 2048;

}  // namespace

std::optional<QString> readFolderRecord(const QString& path)
{
    QFile record(path);
    if (!record.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(record.read(longestRecord)).trimmed();
}

void writeFolderRecord(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile record(path);
    if (!record.open(QIODevice::WriteOnly) || record.write(text.toUtf8()) < 0 || !record.commit())
        throw std::runtime_error(("cannot write " + QDir::toNativeSeparators(path)).toStdString());
}

}  // namespace localservice
