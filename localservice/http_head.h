#pragma once

#include <QByteArray>
#include <QHash>
#include <optional>

namespace localservice {

// The head of an HTTP/1.1 request: its request line and header fields.
struct HttpHead {
    QByteArray method;
    // The request target as sent ("/path?query"); only the origin form is taken.
    QByteArray target;
    // Field names in lower case; a field sent twice keeps its values joined by ", ".
    QHash<QByteArray, QByteArray> fields;

    QByteArray field(const QByteArray& lowerCaseName) const { return fields.value(lowerCaseName); }
    // The declared body length: 0 when none is declared, none when it is malformed or
    // declared twice differently.
    std::optional<qint64> contentLength() const;
};

// Where the head ends in `bytes` (just past its blank line), or -1 while it is incomplete.
qsizetype endOfHead(const QByteArray& bytes);
// The head in bytes[0, end), or none when it is not a well-formed HTTP/1.x request head.
std::optional<HttpHead> parseHead(const QByteArray& bytes);

}  // namespace localservice
