// Builds one translation file per language from the per-area files of the sources:
//   mivora-merge-translations OUT.json IN.json...
// Nested objects merge; a key defined twice is an error naming both files, so two areas
// can never silently overwrite each other's texts.

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <cstdio>

namespace {

bool merge(QJsonObject& into, const QJsonObject& from, const QString& prefix, QMap<QString, QString>& origin,
           const QString& file)
{
    for (auto it = from.begin(); it != from.end(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
        // A plural (an object with "one"/"other") is a leaf, like a text.
        const bool branch = it->isObject() && !it->toObject().contains(QStringLiteral("other"));
        if (branch && (!into.contains(it.key()) || into.value(it.key()).isObject())) {
            QJsonObject child = into.value(it.key()).toObject();
            if (!merge(child, it->toObject(), key, origin, file))
                return false;
            into.insert(it.key(), child);
            continue;
        }
        if (into.contains(it.key())) {
            std::fprintf(stderr, "translations: key %s is defined in %s and in %s\n", qPrintable(key),
                         qPrintable(origin.value(key, QStringLiteral("another file"))), qPrintable(file));
            return false;
        }
        into.insert(it.key(), it.value());
        origin.insert(key, file);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: mivora-merge-translations OUT.json IN.json...\n");
        return 2;
    }
    QJsonObject merged;
    QMap<QString, QString> origin;
    for (const QString& path : args.mid(1)) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "translations: cannot read %s\n", qPrintable(path));
            return 1;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &error);
        if (!doc.isObject()) {
            std::fprintf(stderr, "translations: %s is not a JSON object: %s\n", qPrintable(path),
                         qPrintable(error.errorString()));
            return 1;
        }
        if (!merge(merged, doc.object(), QString(), origin, path))
            return 1;
    }
    QFile out(args.first());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || out.write(QJsonDocument(merged).toJson(QJsonDocument::Indented)) < 0) {
        std::fprintf(stderr, "translations: cannot write %s\n", qPrintable(args.first()));
        return 1;
    }
    return 0;
}
