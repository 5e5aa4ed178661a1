#include "platform/cloud/paths.h"

#include "platform/cloud/cloud_error.h"

#include <QRandomGenerator>

namespace cloud {

void validatePathSegment(const QString& segment)
{
    const bool reserved = segment.size() >= 4 && segment.startsWith(u"__") && segment.endsWith(u"__");
    if (segment.isEmpty() || segment.contains(u'/') || segment == u"." || segment == u".." || reserved)
        throw CloudError(CloudError::Kind::InvalidArgument,
                         QStringLiteral("Invalid path segment \"%1\"").arg(segment));
}

QStringList splitFieldPath(const QString& fieldPath)
{
    // Most paths name a field of the document itself: kept whole, shared with the caller's.
    if (!fieldPath.isEmpty() && !fieldPath.contains(u'.'))
        return {fieldPath};
    const QStringList names = fieldPath.split(u'.');
    for (const QString& name : names) {
        if (name.isEmpty())
            throw CloudError(CloudError::Kind::InvalidArgument,
                             QStringLiteral("Invalid field path \"%1\"").arg(fieldPath));
    }
    return names;
}

QString autoId()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr quint64 letters = sizeof(alphabet) - 1;
    // Ids must not collide, not stay secret: the generator seeded once from the system
    // serves them. Drawing each from the system's entropy source (a processor instruction
    // that is slow and retried under load) made every add several times slower. Each
    // 64-bit draw gives ten letters (62^10 < 2^64), so an id takes two draws.
    quint64 words[2];
    QRandomGenerator::global()->fillRange(words);
    QString id(20, Qt::Uninitialized);
    QChar* out = id.data();
    for (quint64 word : words) {
        for (int i = 0; i < 10; ++i, word /= letters)
            *out++ = QLatin1Char(alphabet[word % letters]);
    }
    return id;
}

}  // namespace cloud
