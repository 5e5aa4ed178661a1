#pragma once

#include <QByteArray>

namespace cloud::embedded {

// The embedded identity's cryptography, over libgcrypt. Debian's toolkit loads that library
// already (its service bus library needs it), so it costs a start nothing, where OpenSSL's
// libcrypto would be one library more to load and bind before the window's first frame.

// Bytes from a cryptographically strong random generator.
QByteArray secureRandomBytes(int size);
// PBKDF2-HMAC-SHA256 of `secret` with `salt`, `size` bytes long. Throws std::runtime_error
// when it cannot be derived.
QByteArray pbkdf2Sha256(const QByteArray& secret, const QByteArray& salt, int iterations, int size);
// Whether two secrets (hashes, codes, tokens) are equal, comparing every byte whatever the
// first difference, so the answer's timing tells a guesser nothing about how close it came.
bool equalInConstantTime(const QByteArray& first, const QByteArray& second);

}  // namespace cloud::embedded
