#include "localservice/demo_seed.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/paths.h"
#include "platform/system/clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <cmath>

namespace localservice {

namespace {

const QString accountsFile = QStringLiteral("accounts.json");
const QString documentsFile = QStringLiteral("documents.json");
const QStringList roles{QStringLiteral("student"), QStringLiteral("tutor")};

[[noreturn]] void fail(const QString& file, const QString& where, const QString& what)
{
    throw SeedError(QStringLiteral("seed file %1, %2: %3").arg(file, where, what).toStdString());
}

QJsonObject readObjectFile(const QString& folder, const QString& name)
{
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        fail(name, QStringLiteral("whole file"), QStringLiteral("cannot be read: ") + file.errorString());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        fail(name, QStringLiteral("offset %1").arg(error.offset), error.errorString());
    if (!document.isObject())
        fail(name, QStringLiteral("whole file"), QStringLiteral("is not a JSON object"));
    return document.object();
}

QJsonArray requiredArray(const QJsonObject& object, const QString& key, const QString& file, const QString& where)
{
    if (!object.value(key).isArray())
        fail(file, where, QStringLiteral("\"%1\" must be a list").arg(key));
    return object.value(key).toArray();
}

QString requiredText(const QJsonObject& object, const QString& key, const QString& file, const QString& where)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().trimmed().isEmpty())
        fail(file, where, QStringLiteral("\"%1\" must be a non-empty text").arg(key));
    return value.toString();
}

QString safeObjectName(const QString& name)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.\\- ]+"));
    const QString safe = QString(name).replace(unsafe, QStringLiteral("_")).trimmed();
    return safe.isEmpty() ? QStringLiteral("file") : safe.right(80);
}

// Turns seed values into document values; the same code checks the files at load time
// (with stand-in uids and attachments) and resolves them when they are applied.
class Resolver {
public:
    QHash<QString, DemoAccount> accounts;
    QHash<QString, QString> uids;
    QHash<QString, cloud::ValueMap> attachments;
    QDateTime now;

    cloud::Value value(const QJsonValue& value, const QString& where) const
    {
        switch (value.type()) {
        case QJsonValue::Null:
            return nullptr;
        case QJsonValue::Bool:
            return value.toBool();
        case QJsonValue::Double: {
            const double number = value.toDouble();
            if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0)
                return qint64(number);
            return number;
        }
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Array: {
            cloud::ValueList list;
            const QJsonArray array = value.toArray();
            for (qsizetype i = 0; i < array.size(); ++i)
                list.append(this->value(array.at(i), QStringLiteral("%1[%2]").arg(where).arg(i)));
            return list;
        }
        case QJsonValue::Object:
            return object(value.toObject(), where);
        default:
            fail(documentsFile, where, QStringLiteral("unsupported value"));
        }
    }

    QString segment(const QJsonValue& value, const QString& where) const
    {
        const cloud::Value resolved = this->value(value, where);
        if (!resolved.isString())
            fail(documentsFile, where, QStringLiteral("a path segment must be a text"));
        return resolved.toString();
    }

    QString accountKey(const QJsonValue& argument, const QString& where) const
    {
        if (!argument.isString() || !accounts.contains(argument.toString()))
            fail(documentsFile, where, QStringLiteral("names no demo account"));
        return argument.toString();
    }

private:
    cloud::Value object(const QJsonObject& object, const QString& where) const
    {
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key().startsWith(u'$') && !it.key().startsWith(QStringLiteral("$uid:"))) {
                if (object.size() != 1)
                    fail(documentsFile, where, QStringLiteral("a directive must be alone in its object"));
                return this->directive(it.key(), it.value(), where + QStringLiteral(".") + it.key());
            }
        }
        cloud::ValueMap map;
        for (auto it = object.begin(); it != object.end(); ++it) {
            QString key = it.key();
            if (key.startsWith(QStringLiteral("$uid:")))
                key = uids.value(accountKey(key.mid(5), where + QStringLiteral(".") + key));
            map.insert(key, value(it.value(), where + QStringLiteral(".") + it.key()));
        }
        return map;
    }

    cloud::Value directive(const QString& name, const QJsonValue& argument, const QString& where) const
    {
        if (name == QStringLiteral("$uid"))
            return uids.value(accountKey(argument, where));
        if (name == QStringLiteral("$email"))
            return accounts.value(accountKey(argument, where)).email.toLower();
        if (name == QStringLiteral("$name"))
            return accounts.value(accountKey(argument, where)).displayName;
        if (name == QStringLiteral("$time"))
            return cloud::Timestamp::fromDateTime(offset(argument, where));
        if (name == QStringLiteral("$date"))
            return offset(argument, where).date().toString(QStringLiteral("yyyy-MM-dd"));
        if (name == QStringLiteral("$clock"))
            return offset(argument, where).time().toString(QStringLiteral("HH:mm"));
        if (name == QStringLiteral("$attachment")) {
            if (!argument.isString() || !attachments.contains(argument.toString()))
                fail(documentsFile, where, QStringLiteral("names no attachment"));
            return attachments.value(argument.toString());
        }
        fail(documentsFile, where, QStringLiteral("unknown directive"));
    }

    QDateTime offset(const QJsonValue& argument, const QString& where) const
    {
        if (!argument.isObject())
            fail(documentsFile, where, QStringLiteral("must be an object with \"days\" and/or \"minutes\""));
        const QJsonObject parts = argument.toObject();
        QDateTime at = now;
        for (auto it = parts.begin(); it != parts.end(); ++it) {
            const double amount = it.value().toDouble(NAN);
            if (!it.value().isDouble() || std::trunc(amount) != amount || std::fabs(amount) > 100000)
                fail(documentsFile, where + QStringLiteral(".") + it.key(), QStringLiteral("must be a whole number"));
            if (it.key() == QStringLiteral("days"))
                at = at.addDays(qint64(amount));  // calendar days
            else if (it.key() == QStringLiteral("minutes"))
                at = at.addSecs(qint64(amount) * 60);
            else
                fail(documentsFile, where + QStringLiteral(".") + it.key(), QStringLiteral("unknown offset"));
        }
        return at;
    }
};

Resolver resolverFor(const QList<DemoAccount>& accounts)
{
    Resolver resolver;
    for (const DemoAccount& account : accounts)
        resolver.accounts.insert(account.key, account);
    // Lesson times are whole minutes.
    const QDateTime now = platform::clock().now();
    resolver.now = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()));
    return resolver;
}

QStringList documentPath(const QJsonObject& entry, const Resolver& resolver, const QString& where)
{
    const QJsonValue path = entry.value(QStringLiteral("path"));
    QStringList segments;
    if (path.isString()) {
        segments = path.toString().split(u'/');
    } else if (path.isArray()) {
        const QJsonArray parts = path.toArray();
        for (qsizetype i = 0; i < parts.size(); ++i)
            segments.append(resolver.segment(parts.at(i), QStringLiteral("%1.path[%2]").arg(where).arg(i)));
    } else {
        fail(documentsFile, where, QStringLiteral("\"path\" must be a text or a list"));
    }
    if (segments.size() < 2 || segments.size() % 2 != 0)
        fail(documentsFile, where, QStringLiteral("\"path\" must name a document (collection/id[/collection/id])"));
    for (const QString& segment : segments) {
        try {
            cloud::validatePathSegment(segment);
        } catch (const cloud::CloudError& error) {
            fail(documentsFile, where, error.message());
        }
    }
    return segments;
}

// Checks every document against the resolver; throws SeedError.
void check(const QJsonArray& documents, const Resolver& resolver)
{
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const QString where = QStringLiteral("documents[%1]").arg(i);
        if (!documents.at(i).isObject())
            fail(documentsFile, where, QStringLiteral("must be an object"));
        const QJsonObject entry = documents.at(i).toObject();
        documentPath(entry, resolver, where);
        if (!entry.value(QStringLiteral("data")).isObject())
            fail(documentsFile, where, QStringLiteral("\"data\" must be an object"));
        if (!resolver.value(entry.value(QStringLiteral("data")), where + QStringLiteral(".data")).isMap())
            fail(documentsFile, where, QStringLiteral("\"data\" must be a map, not a directive"));
    }
}

int requiredWhole(const QJsonObject& object, const QString& key, int low, int high, const QString& where)
{
    const double number = object.value(key).toDouble(NAN);
    if (!object.value(key).isDouble() || std::trunc(number) != number || number < low || number > high)
        fail(documentsFile, where, QStringLiteral("\"%1\" must be a whole number from %2 to %3").arg(key).arg(low).arg(high));
    return int(number);
}

// One message of a conversation: who sent what, and when.
struct ConversationMessage {
    QString id;
    QJsonObject line;
    QDateTime at;
};

// Lays a conversation out over its days; checks its shape on the way (throws SeedError).
QList<ConversationMessage> layOut(const QJsonObject& conversation, const Resolver& resolver, const QString& where)
{
    resolver.segment(conversation.value(QStringLiteral("chat")), where + QStringLiteral(".chat"));
    const int fromDay = requiredWhole(conversation, QStringLiteral("fromDay"), -3650, 3650, where);
    const int toDay = requiredWhole(conversation, QStringLiteral("toDay"), fromDay, 3650, where);
    const int perDay = requiredWhole(conversation, QStringLiteral("perDay"), 1, 1000, where);
    const int step = requiredWhole(conversation, QStringLiteral("stepMinutes"), 1, 1440, where);
    const QTime start = QTime::fromString(requiredText(conversation, QStringLiteral("startClock"), documentsFile, where),
                                          QStringLiteral("HH:mm"));
    if (!start.isValid())
        fail(documentsFile, where, QStringLiteral("\"startClock\" must be HH:mm"));
    const QJsonArray lines = requiredArray(conversation, QStringLiteral("lines"), documentsFile, where);
    if (lines.isEmpty())
        fail(documentsFile, where, QStringLiteral("\"lines\" must not be empty"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString lineWhere = QStringLiteral("%1.lines[%2]").arg(where).arg(i);
        const QJsonObject line = lines.at(i).toObject();
        resolver.accountKey(line.value(QStringLiteral("sender")), lineWhere + QStringLiteral(".sender"));
        if (!line.value(QStringLiteral("text")).isString())
            fail(documentsFile, lineWhere, QStringLiteral("\"text\" must be a text"));
        const QJsonValue attachment = line.value(QStringLiteral("attachment"));
        if (!attachment.isUndefined() && (!attachment.isString() || !resolver.attachments.contains(attachment.toString())))
            fail(documentsFile, lineWhere, QStringLiteral("\"attachment\" names no attachment"));
    }
    QList<ConversationMessage> messages;
    qsizetype next = 0;
    for (int day = fromDay; day <= toDay; ++day) {
        const QDate date = resolver.now.date().addDays(day);  // calendar days
        for (int i = 0; i < perDay; ++i) {
            const QString id = QStringLiteral("d%1-%2").arg(day - fromDay, 3, 10, QLatin1Char('0')).arg(i, 4, 10, QLatin1Char('0'));
            messages.append({id, lines.at(next++ % lines.size()).toObject(),
                             QDateTime(date, start).addSecs(qint64(i) * step * 60)});
        }
    }
    return messages;
}

}  // namespace

DemoSeed DemoSeed::load(const QString& folder)
{
    DemoSeed seed;
    seed.folder = folder;

    const QJsonArray accounts =
        requiredArray(readObjectFile(folder, accountsFile), QStringLiteral("accounts"), accountsFile, QStringLiteral("top"));
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const QString where = QStringLiteral("accounts[%1]").arg(i);
        const QJsonObject entry = accounts.at(i).toObject();
        DemoAccount account{requiredText(entry, QStringLiteral("key"), accountsFile, where),
                            requiredText(entry, QStringLiteral("email"), accountsFile, where),
                            requiredText(entry, QStringLiteral("password"), accountsFile, where),
                            requiredText(entry, QStringLiteral("displayName"), accountsFile, where),
                            requiredText(entry, QStringLiteral("role"), accountsFile, where)};
        if (!roles.contains(account.role))
            fail(accountsFile, where, QStringLiteral("\"role\" must be \"student\" or \"tutor\""));
        for (const DemoAccount& other : std::as_const(seed.demoAccounts)) {
            if (other.key == account.key || other.email.compare(account.email, Qt::CaseInsensitive) == 0)
                fail(accountsFile, where, QStringLiteral("repeats the key or e-mail of another account"));
        }
        seed.demoAccounts.append(account);
    }

    const QJsonObject content = readObjectFile(folder, documentsFile);
    seed.attachments = requiredArray(content, QStringLiteral("attachments"), documentsFile, QStringLiteral("top"));
    seed.documents = requiredArray(content, QStringLiteral("documents"), documentsFile, QStringLiteral("top"));

    Resolver resolver = resolverFor(seed.demoAccounts);
    for (const DemoAccount& account : std::as_const(seed.demoAccounts))
        resolver.uids.insert(account.key, QStringLiteral("uid-") + account.key);
    for (qsizetype i = 0; i < seed.attachments.size(); ++i) {
        const QString where = QStringLiteral("attachments[%1]").arg(i);
        const QJsonObject entry = seed.attachments.at(i).toObject();
        for (const QString key : {QStringLiteral("name"), QStringLiteral("contentType"), QStringLiteral("chat")})
            requiredText(entry, key, documentsFile, where);
        resolver.accountKey(entry.value(QStringLiteral("sender")), where + QStringLiteral(".sender"));
        resolver.segment(entry.value(QStringLiteral("chat")), where + QStringLiteral(".chat"));
        if (!QFile::exists(QDir(folder).filePath(requiredText(entry, QStringLiteral("file"), documentsFile, where))))
            fail(documentsFile, where, QStringLiteral("\"file\" does not exist beside the seed files"));
        resolver.attachments.insert(requiredText(entry, QStringLiteral("key"), documentsFile, where), {});
    }
    check(seed.documents, resolver);
    if (content.contains(QStringLiteral("conversations")))
        seed.conversations = requiredArray(content, QStringLiteral("conversations"), documentsFile, QStringLiteral("top"));
    for (qsizetype i = 0; i < seed.conversations.size(); ++i)
        layOut(seed.conversations.at(i).toObject(), resolver, QStringLiteral("conversations[%1]").arg(i));
    return seed;
}

QCoro::Task<void> DemoSeed::apply(cloud::CloudApp& app) const
{
    cloud::EmbeddedIdentity& identity = *app.embeddedIdentity();
    Resolver resolver = resolverFor(demoAccounts);
    for (const DemoAccount& account : demoAccounts) {
        QString uid;
        if (const auto existing = identity.accountByEmail(account.email))
            uid = existing->uid;
        else
            uid = co_await identity.createAccount(account.email, account.password, account.displayName, true);
        resolver.uids.insert(account.key, uid);
    }

    for (const QJsonValue& value : attachments) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(QStringLiteral("name")).toString();
        const QString contentType = entry.value(QStringLiteral("contentType")).toString();
        const QString objectPath = QStringLiteral("chat_attachments/%1/%2/%3-%4")
                                       .arg(entry.value(QStringLiteral("chat")).toString(),
                                            resolver.uids.value(entry.value(QStringLiteral("sender")).toString()))
                                       .arg(resolver.now.toMSecsSinceEpoch())
                                       .arg(safeObjectName(name));
        // The file store copies from a local file; the seed may live in resources.
        QFile source(QDir(folder).filePath(entry.value(QStringLiteral("file")).toString()));
        QTemporaryFile copy;
        if (!source.open(QIODevice::ReadOnly) || !copy.open() || copy.write(source.readAll()) != source.size()
            || !copy.flush())
            throw SeedError(("cannot copy the seed attachment " + source.fileName()).toStdString());
        co_await app.embeddedFiles()->putFile(objectPath, copy.fileName(), contentType);
        const QUrl url = co_await app.embeddedFiles()->downloadUrl(objectPath);
        resolver.attachments.insert(entry.value(QStringLiteral("key")).toString(),
                                    cloud::ValueMap{{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)},
                                                    {QStringLiteral("name"), name},
                                                    {QStringLiteral("contentType"), contentType},
                                                    {QStringLiteral("sizeBytes"), qint64(source.size())}});
    }

    cloud::WriteBatch batch = app.embeddedDocuments()->batch();
    for (const DemoAccount& account : demoAccounts) {
        const QString uid = resolver.uids.value(account.key);
        batch.set(app.embeddedDocuments()->collection(QStringLiteral("users")).doc(uid),
                  {{QStringLiteral("uid"), uid},
                   {QStringLiteral("email"), account.email.toLower()},
                   {QStringLiteral("displayName"), account.displayName},
                   {QStringLiteral("role"), account.role},
                   {QStringLiteral("emailVerified"), true},
                   {QStringLiteral("termsAcceptedAt"), cloud::Value::serverTimestamp()},
                   {QStringLiteral("createdAt"), cloud::Value::serverTimestamp()}});
    }
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const QString where = QStringLiteral("documents[%1]").arg(i);
        const QJsonObject entry = documents.at(i).toObject();
        const QStringList path = documentPath(entry, resolver, where);
        cloud::DocumentReference document = app.embeddedDocuments()->collection(path.first()).doc(path.at(1));
        for (qsizetype segment = 2; segment < path.size(); segment += 2)
            document = document.collection(path.at(segment)).doc(path.at(segment + 1));
        batch.set(document, resolver.value(entry.value(QStringLiteral("data")), where + QStringLiteral(".data")).toMap());
    }
    for (qsizetype i = 0; i < conversations.size(); ++i) {
        const QJsonObject conversation = conversations.at(i).toObject();
        const QString where = QStringLiteral("conversations[%1]").arg(i);
        const cloud::CollectionReference messages = app.embeddedDocuments()
                                                        ->collection(QStringLiteral("group_chats"))
                                                        .doc(resolver.segment(conversation.value(QStringLiteral("chat")), where))
                                                        .collection(QStringLiteral("messages"));
        for (const ConversationMessage& message : layOut(conversation, resolver, where)) {
            const QString sender = message.line.value(QStringLiteral("sender")).toString();
            cloud::ValueMap data{{QStringLiteral("senderUid"), resolver.uids.value(sender)},
                                 {QStringLiteral("senderName"), resolver.accounts.value(sender).displayName},
                                 {QStringLiteral("senderPhotoURL"), QString()},
                                 {QStringLiteral("text"), message.line.value(QStringLiteral("text")).toString()},
                                 {QStringLiteral("createdAt"), cloud::Timestamp::fromDateTime(message.at)}};
            const QString attachment = message.line.value(QStringLiteral("attachment")).toString();
            if (!attachment.isEmpty())
                data.insert(QStringLiteral("attachment"), resolver.attachments.value(attachment));
            batch.set(messages.doc(message.id), data);
        }
    }
    co_await batch.commit();
}

namespace {

QString seedMarker(const cloud::CloudApp& app)
{
    return QDir(app.options().dataFolder).filePath(QStringLiteral("localservice/seeded"));
}

}  // namespace

bool demoSeeded(const cloud::CloudApp& app)
{
    return QFile::exists(seedMarker(app));
}

QCoro::Task<bool> seedOnce(cloud::CloudApp& app, DemoSeed seed)
{
    if (demoSeeded(app))
        co_return false;
    co_await seed.apply(app);
    const QString marker = seedMarker(app);
    QDir().mkpath(QFileInfo(marker).path());
    QFile written(marker);
    if (!written.open(QIODevice::WriteOnly) || written.write(QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8()) < 0)
        throw SeedError(("cannot record the seeding in " + QDir::toNativeSeparators(marker)).toStdString());
    co_return true;
}

}  // namespace localservice
