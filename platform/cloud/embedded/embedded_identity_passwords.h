#pragma once

#include <QString>

namespace cloud::embedded {

// Iterations of PBKDF2-HMAC-SHA256 for new hashes (the current OWASP figure). Stored
// hashes carry their own count, so it can change without breaking old accounts.
constexpr int defaultPasswordIterations = 600000;

// A salted PBKDF2-HMAC-SHA256 hash of the password's UTF-8 bytes, encoded as
// "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>". CPU-heavy: call it off the
// event-loop thread.
QString hashPassword(const QString& password, int iterations = defaultPasswordIterations);
// Whether the password matches the encoded hash (compared in constant time); a
// malformed hash matches nothing.
bool verifyPassword(const QString& password, const QString& encodedHash);

}  // namespace cloud::embedded
