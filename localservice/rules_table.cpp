#include "localservice/rules_table.h"

#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/cloud/embedded/embedded_identity.h"
#include "platform/cloud/embedded/write_application.h"
#include "platform/cloud/paths.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVarLengthArray>
#include <stdexcept>

namespace localservice {

namespace {

using cloud::Value;
using cloud::ValueMap;

// The caller as the identity service knows it; nobody when the uid has no enabled account.
struct Caller {
    QString uid;
    QString email;
    bool emailVerified = false;

    bool signedIn() const { return !uid.isEmpty(); }
};

// Where a condition's tests look when not at the document itself.
struct Lookup {
    // One document ("group_chats/{chatId}"), or the documents of a collection whose field
    // equals a value: any of them passing the tests will do.
    QStringList documentPath;
    QString collection;
    QString field;
    QString equals;
};

struct Condition {
    bool anyone = false;
    bool signedIn = false;
    // "{name}" compares with the path's segment of that name, else with that field.
    QString callerIs;
    QString callerIn;
    QString callerEmailIn;
    std::optional<Lookup> of;
};

struct FieldSpec {
    enum class Kind { Any, Text, Number, Caller, CallerEmailVerified, ServerTime, PathSegment, OneOf, Map, AddsCaller };
    Kind kind = Kind::Any;
    QString segment;
    QStringList choices;
    // A map's fields by name; "{caller}" stands for the caller's uid.
    std::shared_ptr<const QMap<QString, FieldSpec>> fields;
    QStringList required;
    bool otherFields = false;
};

struct WriteRule {
    QList<Condition> when;
    FieldSpec shape;
};

bool isPlaceholder(const QString& text)
{
    return text.size() > 2 && text.startsWith(u'{') && text.endsWith(u'}');
}

// A path with placeholders ("group_chats/{chatId}"), which segments are placeholders told
// once, as paths are matched with every request.
struct Pattern {
    QStringList segments;
    QList<bool> placeholders;

    Pattern() = default;
    explicit Pattern(QStringList path) : segments(std::move(path))
    {
        for (const QString& segment : std::as_const(segments))
            placeholders.append(isPlaceholder(segment));
    }
    qsizetype size() const { return segments.size(); }
};

struct DocumentRule {
    Pattern pattern;
    QList<Condition> read;
    std::optional<WriteRule> create;
    std::optional<WriteRule> update;
};

struct FileRule {
    Pattern pattern;
    QList<Condition> read;
    QList<Condition> write;
};

// A document as the writes before it in the same commit leave it: applied, or as a plain
// set wrote it (its server times still sentinels).
struct Staged {
    std::optional<ValueMap> fields;
    QList<QStringList> serverTimePaths;
    bool asWritten = false;
};

const QString callerKey = QStringLiteral("{caller}");

[[noreturn]] void refuse(const QString& what, cloud::CloudError::Kind kind = cloud::CloudError::Kind::Database)
{
    throw cloud::AccessDenied(kind, QStringLiteral("Permission denied: ") + what);
}

// A path's segments by the pattern's placeholders as written ("{chatId}"): a few at most,
// looked up in turn (this runs with every request).
struct Bindings {
    QVarLengthArray<std::pair<QString, QString>, 4> segments;

    const QString* find(const QString& placeholder) const
    {
        for (const auto& [name, segment] : segments) {
            if (name == placeholder)
                return &segment;
        }
        return nullptr;
    }
};

// The path's segments by the first `length` segments of the pattern; none when they do not
// match.
std::optional<Bindings> match(const Pattern& pattern, qsizetype length, const QStringList& segments)
{
    if (length != segments.size())
        return std::nullopt;
    for (qsizetype i = 0; i < length; ++i) {
        if (!pattern.placeholders[i] && pattern.segments[i] != segments[i])
            return std::nullopt;
    }
    Bindings bindings;
    for (qsizetype i = 0; i < length; ++i) {
        if (pattern.placeholders[i])
            bindings.segments.append({pattern.segments[i], segments[i]});
    }
    return bindings;
}

// A template's value: a placeholder's segment, or none when it names no segment.
std::optional<QString> resolve(const QString& text, const Bindings& bindings)
{
    if (!isPlaceholder(text))
        return text;
    const QString* segment = bindings.find(text);
    return segment ? std::optional(*segment) : std::nullopt;
}

bool listContains(const ValueMap* fields, const QString& field, const QString& element)
{
    if (!fields || element.isEmpty())
        return false;
    const auto value = fields->constFind(field);
    return value != fields->cend() && value->isList() && value->toList().contains(Value(element));
}

// --- reading the table ---

[[noreturn]] void malformed(const QString& where, const QString& why)
{
    throw std::runtime_error(QStringLiteral("the access rules table is malformed at %1: %2").arg(where, why).toStdString());
}

QStringList patternOf(const QJsonValue& value, const QString& where)
{
    const QStringList pattern = value.toString().split(u'/');
    for (const QString& segment : pattern) {
        if (segment.isEmpty())
            malformed(where, QStringLiteral("a path has an empty segment"));
    }
    return pattern;
}

Condition conditionOf(const QJsonValue& json, const QString& where)
{
    Condition condition;
    if (json.isString()) {
        condition.anyone = json.toString() == QLatin1String("anyone");
        condition.signedIn = json.toString() == QLatin1String("signedIn");
        if (!condition.anyone && !condition.signedIn)
            malformed(where, QStringLiteral("unknown condition \"%1\"").arg(json.toString()));
        return condition;
    }
    const QJsonObject object = json.toObject();
    for (auto i = object.begin(); i != object.end(); ++i) {
        if (i.key() == QLatin1String("caller"))
            condition.callerIs = i.value().toString();
        else if (i.key() == QLatin1String("callerIn"))
            condition.callerIn = i.value().toString();
        else if (i.key() == QLatin1String("callerEmailIn"))
            condition.callerEmailIn = i.value().toString();
        else if (i.key() == QLatin1String("of") && i.value().isString())
            condition.of = Lookup{patternOf(i.value(), where), {}, {}, {}};
        else if (i.key() == QLatin1String("of") && i.value().isObject()) {
            const QJsonObject lookup = i.value().toObject();
            condition.of = Lookup{{},
                                  lookup.value(QStringLiteral("collection")).toString(),
                                  lookup.value(QStringLiteral("where")).toString(),
                                  lookup.value(QStringLiteral("is")).toString()};
            if (condition.of->collection.isEmpty() || condition.of->field.isEmpty() || condition.of->equals.isEmpty())
                malformed(where, QStringLiteral("a lookup needs \"collection\", \"where\" and \"is\""));
        } else {
            malformed(where, QStringLiteral("unknown test \"%1\"").arg(i.key()));
        }
    }
    if (condition.callerIs.isEmpty() && condition.callerIn.isEmpty() && condition.callerEmailIn.isEmpty())
        malformed(where, QStringLiteral("a condition tests nothing"));
    return condition;
}

QList<Condition> conditionsOf(const QJsonValue& json, const QString& where)
{
    if (!json.isUndefined() && !json.isArray())
        malformed(where, QStringLiteral("conditions are a list"));
    QList<Condition> conditions;
    for (const QJsonValue& condition : json.toArray())
        conditions.append(conditionOf(condition, where));
    return conditions;
}

FieldSpec fieldSpecOf(const QJsonValue& json, const QString& where);

FieldSpec mapSpecOf(const QJsonObject& json, const QString& where)
{
    FieldSpec spec;
    spec.kind = FieldSpec::Kind::Map;
    QMap<QString, FieldSpec> fields;
    const QJsonObject named = json.value(QStringLiteral("fields")).toObject();
    for (auto i = named.begin(); i != named.end(); ++i)
        fields.insert(i.key(), fieldSpecOf(i.value(), where + u'.' + i.key()));
    spec.fields = std::make_shared<const QMap<QString, FieldSpec>>(std::move(fields));
    for (const QJsonValue& name : json.value(QStringLiteral("required")).toArray()) {
        if (!spec.fields->contains(name.toString()))
            malformed(where, QStringLiteral("the required field \"%1\" is not among the fields").arg(name.toString()));
        spec.required.append(name.toString());
    }
    const QJsonValue others = json.value(QStringLiteral("otherFields"));
    if (!others.isUndefined() && others != QJsonValue(QStringLiteral("any")))
        malformed(where, QStringLiteral("\"otherFields\" can only be \"any\""));
    spec.otherFields = !others.isUndefined();
    return spec;
}

FieldSpec fieldSpecOf(const QJsonValue& json, const QString& where)
{
    static const QHash<QString, FieldSpec::Kind> kinds{
        {QStringLiteral("any"), FieldSpec::Kind::Any},
        {QStringLiteral("text"), FieldSpec::Kind::Text},
        {QStringLiteral("number"), FieldSpec::Kind::Number},
        {QStringLiteral("caller"), FieldSpec::Kind::Caller},
        {QStringLiteral("callerEmailVerified"), FieldSpec::Kind::CallerEmailVerified},
        {QStringLiteral("serverTime"), FieldSpec::Kind::ServerTime},
        {QStringLiteral("addsCaller"), FieldSpec::Kind::AddsCaller},
    };
    FieldSpec spec;
    if (json.isString() && isPlaceholder(json.toString())) {
        spec.kind = FieldSpec::Kind::PathSegment;
        spec.segment = json.toString();
    } else if (json.isString()) {
        const auto kind = kinds.constFind(json.toString());
        if (kind == kinds.cend())
            malformed(where, QStringLiteral("unknown kind of value \"%1\"").arg(json.toString()));
        spec.kind = *kind;
    } else if (json.isObject() && json.toObject().contains(QStringLiteral("oneOf"))) {
        spec.kind = FieldSpec::Kind::OneOf;
        for (const QJsonValue& choice : json.toObject().value(QStringLiteral("oneOf")).toArray())
            spec.choices.append(choice.toString());
    } else if (json.isObject()) {
        spec = mapSpecOf(json.toObject(), where);
    } else {
        malformed(where, QStringLiteral("a field's value is a kind, a placeholder or an object"));
    }
    return spec;
}

std::optional<WriteRule> writeRuleOf(const QJsonValue& json, const QString& where)
{
    if (json.isUndefined())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    WriteRule rule{conditionsOf(object.value(QStringLiteral("when")), where), mapSpecOf(object, where)};
    if (rule.when.isEmpty())
        malformed(where, QStringLiteral("a write rule needs \"when\""));
    return rule;
}

}  // namespace

struct RulesTable::Table {
    QList<DocumentRule> documents;
    QList<FileRule> files;

    // The rule of a document path and the names of its segments.
    std::optional<std::pair<const DocumentRule*, Bindings>> documentRule(const QStringList& path) const
    {
        for (const DocumentRule& rule : documents) {
            if (auto bindings = match(rule.pattern, rule.pattern.size(), path))
                return std::pair{&rule, std::move(*bindings)};
        }
        return std::nullopt;
    }
};

RulesTable::RulesTable(cloud::EmbeddedDocuments& store, const cloud::EmbeddedIdentity& identity,
                       const QString& tablePath)
    : store(store), identity(identity), table(std::make_unique<Table>())
{
    QFile file(tablePath);
    if (!file.open(QIODevice::ReadOnly))
        malformed(tablePath, QStringLiteral("it cannot be read"));
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(file.readAll(), &error).object();
    if (error.error != QJsonParseError::NoError)
        malformed(tablePath, error.errorString());
    for (const QJsonValue& entry : json.value(QStringLiteral("documents")).toArray()) {
        const QJsonObject rule = entry.toObject();
        const QString where = rule.value(QStringLiteral("path")).toString();
        DocumentRule parsed{Pattern(patternOf(rule.value(QStringLiteral("path")), where)),
                            conditionsOf(rule.value(QStringLiteral("read")), where),
                            writeRuleOf(rule.value(QStringLiteral("create")), where + QStringLiteral(" create")),
                            writeRuleOf(rule.value(QStringLiteral("update")), where + QStringLiteral(" update"))};
        if (parsed.pattern.size() % 2 != 0)
            malformed(where, QStringLiteral("a document path has an even number of segments"));
        table->documents.append(std::move(parsed));
    }
    for (const QJsonValue& entry : json.value(QStringLiteral("files")).toArray()) {
        const QJsonObject rule = entry.toObject();
        const QString where = rule.value(QStringLiteral("path")).toString();
        table->files.append(FileRule{Pattern(patternOf(rule.value(QStringLiteral("path")), where)),
                                     conditionsOf(rule.value(QStringLiteral("read")), where),
                                     conditionsOf(rule.value(QStringLiteral("write")), where)});
    }
    if (table->documents.isEmpty())
        malformed(tablePath, QStringLiteral("it has no document rules"));
}

RulesTable::~RulesTable() = default;

namespace {

// The checks of one request: its caller and the store they read.
class Evaluation {
public:
    Evaluation(cloud::EmbeddedDocuments& store, const cloud::EmbeddedIdentity& identity, const QString& uid)
        : store(store)
    {
        if (uid.isEmpty())
            return;
        const auto account = identity.account(uid);
        if (!account || account->disabled)
            return;
        caller = Caller{account->uid, account->email, account->emailVerified};
    }

    bool anyHolds(const QList<Condition>& conditions, const Bindings& bindings, const ValueMap* resource)
    {
        return std::any_of(conditions.cbegin(), conditions.cend(),
                           [&](const Condition& condition) { return holds(condition, bindings, resource); });
    }

    bool holds(const Condition& condition, const Bindings& bindings, const ValueMap* resource)
    {
        if (condition.anyone)
            return true;
        if (!caller.signedIn())
            return false;
        if (condition.signedIn)
            return true;
        if (!condition.of)
            return testsHold(condition, bindings, resource);
        const Lookup& lookup = *condition.of;
        if (!lookup.documentPath.isEmpty()) {
            QStringList path;
            path.reserve(lookup.documentPath.size());
            for (const QString& segment : lookup.documentPath) {
                const std::optional<QString> value = resolve(segment, bindings);
                if (!value)
                    return false;
                path.append(*value);
            }
            const std::optional<ValueMap> found = store.storedFields(path);
            return found && testsHold(condition, bindings, &*found);
        }
        const std::optional<QString> value = resolve(lookup.equals, bindings);
        if (!value)
            return false;
        const cloud::QuerySnapshot found =
            store.storedResult(store.collection(lookup.collection).whereEqualTo(lookup.field, *value));
        return std::any_of(found.docs.cbegin(), found.docs.cend(), [&](const cloud::DocumentSnapshot& document) {
            return testsHold(condition, bindings, &document.data);
        });
    }

    // Whether every document the query can give passes the condition, as its filters
    // alone prove (a query is never allowed for what it happens to find).
    bool provenBy(const Condition& condition, const Bindings& bindings, const cloud::Query& query)
    {
        if (condition.anyone || condition.signedIn || condition.of)
            return holds(condition, bindings, nullptr);
        if (!caller.signedIn())
            return false;
        const auto filtered = [&query](const QString& field, cloud::Query::Operator op, const QString& value) {
            return !value.isEmpty()
                   && std::any_of(query.filters().cbegin(), query.filters().cend(), [&](const cloud::Query::Filter& f) {
                          return f.fieldPath == field && f.op == op && f.value == Value(value);
                      });
        };
        if (!condition.callerIs.isEmpty()) {
            if (isPlaceholder(condition.callerIs)) {
                if (resolve(condition.callerIs, bindings) != caller.uid)
                    return false;
            } else if (!filtered(condition.callerIs, cloud::Query::Operator::Equal, caller.uid)) {
                return false;
            }
        }
        if (!condition.callerIn.isEmpty()
            && !filtered(condition.callerIn, cloud::Query::Operator::ArrayContains, caller.uid))
            return false;
        if (!condition.callerEmailIn.isEmpty()
            && !filtered(condition.callerEmailIn, cloud::Query::Operator::ArrayContains, caller.email))
            return false;
        return true;
    }

    // Whether the write changes only what the shape allows, to values it allows.
    void checkShape(const FieldSpec& spec, const ValueMap* before, const ValueMap& after, const QStringList& at,
                    const Bindings& bindings, const QList<QStringList>& serverTimePaths)
    {
        const auto changed = [&](const QString& name, const Value* old, const Value* now) {
            if (old && now && *old == *now)
                return;
            const FieldSpec* field = fieldOf(spec, name);
            if (!field) {
                if (spec.otherFields)
                    return;
                refuse(QStringLiteral("the field \"%1\" may not be written").arg((at + QStringList{name}).join(u'.')));
            }
            checkValue(*field, old, now, at, name, bindings, serverTimePaths);
        };
        for (auto i = after.cbegin(); i != after.cend(); ++i)
            changed(i.key(), before ? findIn(*before, i.key()) : nullptr, &i.value());
        if (before) {
            for (auto i = before->cbegin(); i != before->cend(); ++i) {
                if (!after.contains(i.key()))
                    changed(i.key(), &i.value(), nullptr);
            }
        }
        for (const QString& name : spec.required) {
            const Value* now = findIn(after, name);
            if (!now)
                refuse(QStringLiteral("the field \"%1\" is required").arg((at + QStringList{name}).join(u'.')));
            checkValue(spec.fields->value(name), before ? findIn(*before, name) : nullptr, now, at, name, bindings,
                       serverTimePaths);
        }
    }

private:
    static const Value* findIn(const ValueMap& map, const QString& name)
    {
        const auto found = map.constFind(name);
        return found == map.cend() ? nullptr : &*found;
    }

    const FieldSpec* fieldOf(const FieldSpec& spec, const QString& name) const
    {
        if (const auto named = spec.fields->constFind(name); named != spec.fields->cend())
            return &*named;
        if (name == caller.uid) {
            if (const auto own = spec.fields->constFind(callerKey); own != spec.fields->cend())
                return &*own;
        }
        return nullptr;
    }

    bool testsHold(const Condition& condition, const Bindings& bindings, const ValueMap* document) const
    {
        if (!condition.callerIs.isEmpty()) {
            if (isPlaceholder(condition.callerIs)) {
                if (resolve(condition.callerIs, bindings) != caller.uid)
                    return false;
            } else if (!document || document->value(condition.callerIs) != Value(caller.uid)) {
                return false;
            }
        }
        if (!condition.callerIn.isEmpty() && !listContains(document, condition.callerIn, caller.uid))
            return false;
        if (!condition.callerEmailIn.isEmpty() && !listContains(document, condition.callerEmailIn, caller.email))
            return false;
        return true;
    }

    // The new value (none: removed) of the field `name` of the map at `parent`.
    void checkValue(const FieldSpec& spec, const Value* old, const Value* now, const QStringList& parent,
                    const QString& name, const Bindings& bindings, const QList<QStringList>& serverTimePaths)
    {
        const auto at = [&] { return parent + QStringList{name}; };
        const auto fail = [&at](const QString& why) {
            refuse(QStringLiteral("the field \"%1\" %2").arg(at().join(u'.'), why));
        };
        if (spec.kind == FieldSpec::Kind::Any)
            return;
        if (!now)
            fail(QStringLiteral("may not be removed"));
        switch (spec.kind) {
        case FieldSpec::Kind::Any:
            break;
        case FieldSpec::Kind::Text:
            if (!now->isString())
                fail(QStringLiteral("must be a text"));
            break;
        case FieldSpec::Kind::Number:
            if (!now->isNumber())
                fail(QStringLiteral("must be a number"));
            break;
        case FieldSpec::Kind::Caller:
            if (*now != Value(caller.uid))
                fail(QStringLiteral("must be the caller's uid"));
            break;
        case FieldSpec::Kind::CallerEmailVerified:
            if (*now != Value(caller.emailVerified))
                fail(QStringLiteral("must agree with the account"));
            break;
        case FieldSpec::Kind::ServerTime:
            if (now->type() != Value::Type::ServerTimestamp && !serverTimePaths.contains(at()))
                fail(QStringLiteral("must be the server's time"));
            break;
        case FieldSpec::Kind::PathSegment:
            if (!bindings.find(spec.segment) || *now != Value(*bindings.find(spec.segment)))
                fail(QStringLiteral("must name its document"));
            break;
        case FieldSpec::Kind::OneOf:
            if (!now->isString() || !spec.choices.contains(now->toString()))
                fail(QStringLiteral("has a value that is not offered"));
            break;
        case FieldSpec::Kind::Map: {
            if (!now->isMap())
                fail(QStringLiteral("must be a map"));
            const ValueMap oldMap = old && old->isMap() ? old->toMap() : ValueMap();
            checkShape(spec, old && old->isMap() ? &oldMap : nullptr, now->toMap(), at(), bindings, serverTimePaths);
            break;
        }
        case FieldSpec::Kind::AddsCaller: {
            const cloud::ValueList previous = old ? old->toList() : cloud::ValueList();
            if (!now->isList())
                fail(QStringLiteral("must be a list"));
            const cloud::ValueList next = now->toList();
            const bool keepsAll = std::all_of(previous.cbegin(), previous.cend(),
                                              [&next](const Value& element) { return next.contains(element); });
            const bool addsOnlyCaller = std::all_of(next.cbegin(), next.cend(), [&](const Value& element) {
                return previous.contains(element) || element == Value(caller.uid);
            });
            if (!keepsAll || !addsOnlyCaller)
                fail(QStringLiteral("may only gain the caller's uid"));
            break;
        }
        }
    }

    cloud::EmbeddedDocuments& store;
    Caller caller;
};

}  // namespace

void RulesTable::checkGet(const QString& uid, const QStringList& documentPath)
{
    Evaluation evaluation(store, identity, uid);
    const auto rule = table->documentRule(documentPath);
    if (!rule)
        refuse(documentPath.join(u'/'));
    const std::optional<ValueMap> resource = store.storedFields(documentPath);
    if (!evaluation.anyHolds(rule->first->read, rule->second, resource ? &*resource : nullptr))
        refuse(QStringLiteral("reading ") + documentPath.join(u'/'));
}

void RulesTable::checkQuery(const QString& uid, const cloud::Query& query)
{
    Evaluation evaluation(store, identity, uid);
    const QStringList collection = query.collectionPathSegments();
    for (const DocumentRule& rule : std::as_const(table->documents)) {
        const std::optional<Bindings> bindings = match(rule.pattern, rule.pattern.size() - 1, collection);
        if (!bindings)
            continue;
        const bool proven = std::any_of(rule.read.cbegin(), rule.read.cend(), [&](const Condition& condition) {
            return evaluation.provenBy(condition, *bindings, query);
        });
        if (proven)
            return;
        break;
    }
    refuse(QStringLiteral("querying ") + collection.join(u'/'));
}

void RulesTable::checkCommit(const QString& uid, const QList<cloud::Write>& writes)
{
    Evaluation evaluation(store, identity, uid);
    // The time is only a stand-in: the checks look at which fields take the server's time,
    // never at its value.
    const cloud::Timestamp standIn;
    QVarLengthArray<std::pair<QStringList, Staged>, 2> staged;
    for (const cloud::Write& write : writes) {
        const QStringList path = write.document.pathSegments();
        const auto rule = table->documentRule(path);
        if (!rule)
            refuse(QStringLiteral("writing ") + path.join(u'/'));
        const auto earlier = std::find_if(staged.begin(), staged.end(), [&path](const auto& entry) { return entry.first == path; });
        Staged before = earlier != staged.end() ? earlier->second : Staged{store.storedFields(path), {}, false};
        if (before.asWritten) {
            const cloud::AppliedWrite applied = cloud::applySet(std::nullopt, *before.fields, false, standIn);
            before = Staged{applied.fields, applied.serverTimestampPaths, false};
        }
        const bool update = before.fields || write.kind == cloud::Write::Kind::Update;
        const QString operation = update ? QStringLiteral("updating ") : QStringLiteral("creating ");
        const std::optional<WriteRule>& writeRule = update ? rule->first->update : rule->first->create;
        if (!writeRule)
            refuse(operation + path.join(u'/'));
        if (write.kind == cloud::Write::Kind::Update && !before.fields) {
            // Nothing to update: the store refuses it as missing, unless the caller may not
            // even learn that.
            if (!evaluation.anyHolds(writeRule->when, rule->second, nullptr))
                refuse(operation + path.join(u'/'));
            continue;
        }
        // A plain set is checked as written, with its server times as sentinels: it replaces
        // the document, so nothing of it needs applying.
        Staged after{write.data, {}, true};
        if (write.kind == cloud::Write::Kind::Update || write.merge) {
            cloud::AppliedWrite applied = write.kind == cloud::Write::Kind::Update
                                              ? cloud::applyUpdate(*before.fields, write.data, standIn)
                                              : cloud::applySet(before.fields, write.data, true, standIn);
            after = Staged{std::move(applied.fields), before.serverTimePaths + applied.serverTimestampPaths, false};
        }
        if (!evaluation.anyHolds(writeRule->when, rule->second, before.fields ? &*before.fields : &*after.fields))
            refuse(operation + path.join(u'/'));
        evaluation.checkShape(writeRule->shape, before.fields ? &*before.fields : nullptr, *after.fields, {},
                              rule->second, after.serverTimePaths);
        if (earlier != staged.end())
            earlier->second = std::move(after);
        else
            staged.append({path, std::move(after)});
    }
}

void RulesTable::checkFile(bool write, const QString& uid, const QString& objectPath)
{
    Evaluation evaluation(store, identity, uid);
    const QStringList segments = objectPath.split(u'/');
    for (const QString& segment : segments) {
        try {
            cloud::validatePathSegment(segment);
        } catch (const cloud::CloudError&) {
            refuse(QStringLiteral("the file path is invalid"), cloud::CloudError::Kind::FileStore);
        }
    }
    for (const FileRule& rule : std::as_const(table->files)) {
        const std::optional<Bindings> bindings = match(rule.pattern, rule.pattern.size(), segments);
        if (bindings && evaluation.anyHolds(write ? rule.write : rule.read, *bindings, nullptr))
            return;
    }
    refuse((write ? QStringLiteral("uploading ") : QStringLiteral("reading ")) + objectPath,
           cloud::CloudError::Kind::FileStore);
}

void RulesTable::checkFileRead(const QString& uid, const QString& objectPath)
{
    checkFile(false, uid, objectPath);
}

void RulesTable::checkFileWrite(const QString& uid, const QString& objectPath)
{
    checkFile(true, uid, objectPath);
}

}  // namespace localservice
