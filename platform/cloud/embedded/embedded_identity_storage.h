#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace cloud::embedded {

// Files of the embedded identity hold secrets (password hashes, the signing key, the
// remembered session): they are written owner-only (0600) and replaced atomically, so a
// crash leaves either the old or the new content. Failures throw std::runtime_error with
// a message naming the file.
void writePrivateFile(const QString& path, const QByteArray& content);
// None when the file does not exist.
std::optional<QByteArray> readPrivateFile(const QString& path);
void removePrivateFile(const QString& path);
// Creates the folder owner-only (0700) when missing.
void ensurePrivateFolder(const QString& path);

// The key stored at `path`, created with `size` random bytes on first use.
QByteArray loadOrCreateKey(const QString& path, int size = 32);

}  // namespace cloud::embedded
