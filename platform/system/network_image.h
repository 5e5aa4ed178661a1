#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

namespace platform {

// Pictures from the network are outside input: only https and http addresses are fetched,
// at most this many bytes are read, and decoding may allocate at most this many megabytes.
inline constexpr qint64 networkImageMaxBytes = 10 * 1024 * 1024;
inline constexpr int networkImageAllocationLimitMb = 64;

// Fetches and decodes a picture. Any failure (refused address, transport error, status
// outside 200..299, too large, not a picture) gives nothing, so the caller keeps its fallback.
// Uses the thread's shared access manager unless one is given.
QCoro::Task<std::optional<QImage>> loadNetworkImage(QUrl address, QNetworkAccessManager* manager = nullptr);

}  // namespace platform
