#pragma once

#include <QString>
#include <optional>

namespace localservice {

// What a service remembers in its data folder from one start to the next (where it was
// served): one short line of text per record, replaced atomically.

// The record's text; none when it is missing or cannot be read.
std::optional<QString> readFolderRecord(const QString& path);
// Throws std::runtime_error naming the file when it cannot be written.
void writeFolderRecord(const QString& path, const QString& text);

}  // namespace localservice
