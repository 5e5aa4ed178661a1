#include "localservice/http_head.h"

#include <QList>
#include <algorithm>

namespace localservice {

namespace {

bool isToken(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!plain)
            return false;
    }
    return true;
}

bool isDigits(const QByteArray& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<qint64> HttpHead::contentLength() const
{
    if (!fields.contains("content-length"))
        return 0;
    // A length sent twice arrives joined; equal copies are harmless, different ones are
    // the start of a smuggled request.
    std::optional<qint64> length;
    for (const QByteArray& part : field("content-length").split(',')) {
        const QByteArray digits = part.trimmed();
        if (!isDigits(digits) || digits.size() > 15)
            return std::nullopt;
        const qint64 value = digits.toLongLong();
        if (length && *length != value)
            return std::nullopt;
        length = value;
    }
    return length;
}

qsizetype endOfHead(const QByteArray& bytes)
{
    const qsizetype blank = bytes.indexOf("\r\n\r\n");
    return blank < 0 ? -1 : blank + 4;
}

std::optional<HttpHead> parseHead(const QByteArray& bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    HttpHead head;
    const QList<QByteArray> request = lines.first().trimmed().split(' ');
    if (request.size() != 3 || !isToken(request.at(0)) || !request.at(1).startsWith('/')
        || !request.at(2).startsWith("HTTP/1."))
        return std::nullopt;
    head.method = request.at(0);
    head.target = request.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        // No folded lines, no space before the colon: both are ways to smuggle fields.
        if (colon <= 0 || !isToken(line.left(colon)))
            return std::nullopt;
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        QByteArray& kept = head.fields[name];
        kept = kept.isEmpty() ? value : kept + ", " + value;
    }
    return head;
}

}  // namespace localservice
