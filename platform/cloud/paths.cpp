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
    // Ids must not collide, not stay secret: the generator seeded once from the system
    // serves them. Drawing each from the system's entropy source (a processor instruction
    // that is slow and retried under load) made every add several times slower.
    quint32 words[20];
    QRandomGenerator::global()->fillRange(words);
    QString id(20, Qt::Uninitialized);
    for (int i = 0; i < 20; ++i)
        id[i] = QLatin1Char(alphabet[words[i] % (sizeof(alphabet) - 1)]);
    return id;
}

}  // namespace cloud
