// Prepares a data folder for the start-up bench: the demo data, laid down `scale` times
// over, and optionally a remembered sign-in, as a program's first start and a user's
// sign-in would leave it. Kept apart from the bench itself, whose child must load nothing
// of the module before the module's own start does.
//
//   bench_startup_seed FOLDER SCALE [signed-in]
//
// Each copy of the demo data after the first gives every group, lesson, chat (with its
// messages), notification and payment an id of its own (the references between them
// follow), so the same accounts see `scale` times the groups, lessons, chats and messages.

#include "localservice/demo_seed.h"
#include "localservice/local_service.h"
#include "localservice/stored_file_addresses.h"
#include "platform/cloud/cloud_app.h"
#include "platform/system/settings.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// The collections whose documents the copies repeat; the others are keyed by role or user,
// or are the service's own list (plans).
const QSet<QString> repeated = {QStringLiteral("groups"), QStringLiteral("group_lessons"),
                                QStringLiteral("group_chats"), QStringLiteral("notifications"),
                                QStringLiteral("payments")};

QJsonArray segmentsOf(const QJsonValue& path)
{
    if (path.isArray())
        return path.toArray();
    QJsonArray segments;
    for (const QString& segment : path.toString().split(u'/'))
        segments.append(segment);
    return segments;
}

QJsonValue renamed(const QJsonValue& value, const QSet<QString>& ids, const QString& suffix)
{
    if (value.isString())
        return ids.contains(value.toString()) ? QJsonValue(value.toString() + suffix) : value;
    if (value.isArray()) {
        QJsonArray list;
        for (const QJsonValue& item : value.toArray())
            list.append(renamed(item, ids, suffix));
        return list;
    }
    if (value.isObject()) {
        QJsonObject map;
        const QJsonObject object = value.toObject();
        for (auto field = object.begin(); field != object.end(); ++field)
            map.insert(field.key(), renamed(field.value(), ids, suffix));
        return map;
    }
    return value;
}

QJsonObject scaled(const QJsonObject& seed, int scale)
{
    QJsonArray documents = seed.value(QStringLiteral("documents")).toArray();
    QJsonArray conversations = seed.value(QStringLiteral("conversations")).toArray();
    QSet<QString> ids;
    QJsonArray copied;
    for (const QJsonValue& document : std::as_const(documents)) {
        const QJsonArray segments = segmentsOf(document.toObject().value(QStringLiteral("path")));
        if (!repeated.contains(segments.first().toString()))
            continue;
        copied.append(document);
        for (qsizetype i = 1; i < segments.size(); i += 2)
            ids.insert(segments.at(i).toString());
    }
    const QJsonArray copiedConversations = conversations;
    for (int copy = 1; copy < scale; ++copy) {
        const QString suffix = QStringLiteral("-x%1").arg(copy);
        for (const QJsonValue& document : copiedConversations)
            conversations.append(renamed(document, ids, suffix));
        for (const QJsonValue& document : std::as_const(copied)) {
            QJsonObject object = document.toObject();
            object.insert(QStringLiteral("path"), renamed(segmentsOf(object.value(QStringLiteral("path"))), ids, suffix));
            object.insert(QStringLiteral("data"), renamed(object.value(QStringLiteral("data")), ids, suffix));
            documents.append(object);
        }
    }
    QJsonObject result = seed;
    result.insert(QStringLiteral("documents"), documents);
    result.insert(QStringLiteral("conversations"), conversations);
    return result;
}

void copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir())
            copyTree(entry.filePath(), target);
        else
            QFile::copy(entry.filePath(), target);
    }
}

// The shipped seed, with its documents repeated `scale` times, in `folder`.
void writeScaledSeed(const QString& folder, int scale)
{
    copyTree(QStringLiteral(":/seed"), folder);
    QFile shipped(QStringLiteral(":/seed/documents.json"));
    if (!shipped.open(QIODevice::ReadOnly))
        throw std::runtime_error("the shipped seed cannot be read");
    const QJsonObject seed = QJsonDocument::fromJson(shipped.readAll()).object();
    const QString target = QDir(folder).filePath(QStringLiteral("documents.json"));
    QFile::remove(target);
    QFile written(target);
    if (!written.open(QIODevice::WriteOnly)
        || written.write(QJsonDocument(scaled(seed, scale)).toJson(QJsonDocument::Compact)) < 0)
        throw std::runtime_error("the scaled seed cannot be written");
}

QCoro::Task<int> prepare(QString folder, int scale, bool signedIn)
{
    QTemporaryDir seedFolder;
    writeScaledSeed(seedFolder.path(), scale);
    const localservice::DemoSeed seed = localservice::DemoSeed::load(seedFolder.path());

    platform::Settings::instance().load({QStringLiteral("bench_startup_seed"), QStringLiteral("--data"), folder});
    cloud::CloudOptions options = cloud::CloudOptions::fromSettings(platform::Settings::instance());
    cloud::EmbeddedIdentity::Options identity;
    identity.useKeychain = false;
    std::unique_ptr<cloud::CloudApp> app = co_await cloud::CloudApp::open(options, identity);
    {
        // The attachments need the service's download addresses; the folder remembers the
        // base it was seeded at, as a first start does.
        localservice::LocalService service(*app);
        const QUrl base = service.listen();
        co_await localservice::seedOnce(*app, seed);
        localservice::StoredFileAddresses(folder).remember(base);
    }
    if (signedIn) {
        const localservice::DemoAccount& tutor = *std::find_if(
            seed.accounts().begin(), seed.accounts().end(),
            [](const localservice::DemoAccount& account) { return account.role == QLatin1String("tutor"); });
        co_await app->identity().signInWithEmailAndPassword(tutor.email, tutor.password);
    }
    co_return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_startup_seed FOLDER SCALE [signed-in]\n");
        return 2;
    }
    try {
        return QCoro::waitFor(prepare(QString::fromLocal8Bit(argv[1]), std::max(1, atoi(argv[2])),
                                      argc >= 4 && qstrcmp(argv[3], "signed-in") == 0));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_startup_seed: %s\n", error.what());
        return 1;
    }
}
