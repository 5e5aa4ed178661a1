#include "platform/cloud/embedded/embedded_identity_storage.h"

#include "platform/cloud/embedded/embedded_crypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace cloud::embedded {

namespace {

[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason)
{
    throw std::runtime_error((what + QStringLiteral(" ") + QDir::toNativeSeparators(path) + QStringLiteral(": ")
                              + reason)
                                 .toStdString());
}

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace

void writePrivateFile(const QString& path, const QByteArray& content)
{
    const QString temporary = path + QStringLiteral(".new");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly))
        fail(QStringLiteral("cannot write"), temporary, file.errorString());
    // An older file of that name may have been created with wider permissions.
    file.setPermissions(ownerOnly);
    if (file.write(content) != content.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        QFile::remove(temporary);
        fail(QStringLiteral("cannot write"), temporary, reason);
    }
    file.close();
    // rename() replaces the target in one step, unlike QFile::rename.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        fail(QStringLiteral("cannot replace"), path, QString::fromLocal8Bit(std::strerror(errno)));
    }
}

std::optional<QByteArray> readPrivateFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read"), path, file.errorString());
    return file.readAll();
}

void removePrivateFile(const QString& path)
{
    if (QFile::exists(path) && !QFile::remove(path))
        fail(QStringLiteral("cannot remove"), path, QStringLiteral("permission denied"));
}

void ensurePrivateFolder(const QString& path)
{
    QDir dir(path);
    if (!dir.exists() && !QDir().mkpath(path))
        fail(QStringLiteral("cannot create the folder"), path, QStringLiteral("mkpath failed"));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QByteArray loadOrCreateKey(const QString& path, int size)
{
    if (const auto stored = readPrivateFile(path)) {
        if (stored->size() != size)
            fail(QStringLiteral("damaged key file"), path, QStringLiteral("unexpected length"));
        return *stored;
    }
    const QByteArray key = secureRandomBytes(size);
    writePrivateFile(path, key);
    return key;
}

}  // namespace cloud::embedded
