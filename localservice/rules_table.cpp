#include "localservice/rules_table.h"

#include "localservice/rules_reads.h"
#include "localservice/rules_table_entries.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/cloud/embedded/write_application.h"
#include "platform/cloud/paths.h"

#include <QVarLengthArray>
#include <stdexcept>

namespace localservice {

namespace rules {

// What one check read: the caller's account and the documents its conditions looked at.
// A collection the conditions searched is not followed here, so a grant that searched one
// holds no longer than the check that made it.
class Grounds : public cloud::AccessGrounds {
public:
    std::shared_ptr<const RulesReads::Caller> caller;
    QVarLengthArray<std::shared_ptr<const RulesReads::Document>, 2> documents;
    bool searchedCollections = false;

    bool holds() const override
    {
        return !searchedCollections && caller && !caller->stale
               && std::none_of(documents.cbegin(), documents.cend(), [](const auto& document) { return document->stale; });
    }
};

}  // namespace rules

namespace {

using cloud::Value;
using cloud::ValueMap;
using namespace rules;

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
// looked up in turn (this runs with every request). They point into the pattern and the
// path, which outlive the check that matched them.
struct Bindings {
    QVarLengthArray<std::pair<const QString*, const QString*>, 4> segments;

    const QString* find(const QString& placeholder) const
    {
        for (const auto& [name, segment] : segments) {
            if (*name == placeholder)
                return segment;
        }
        return nullptr;
    }
};

// Whether the first `length` segments of the pattern match the path, whose segments
// `bindings` then holds by the pattern's placeholders.
bool match(const Pattern& pattern, qsizetype length, const QStringList& segments, Bindings& bindings)
{
    if (length != segments.size())
        return false;
    for (qsizetype i = 0; i < length; ++i) {
        if (!pattern.placeholders[i] && pattern.segments[i] != segments[i])
            return false;
    }
    bindings.segments.clear();
    for (qsizetype i = 0; i < length; ++i) {
        if (pattern.placeholders[i])
            bindings.segments.append({&pattern.segments[i], &segments[i]});
    }
    return true;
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

// The rule of a document path (nullptr when none), with the path's segments by the rule's
// placeholders in `bindings`.
const DocumentRule* documentRule(const Entries& table, const QStringList& path, Bindings& bindings)
{
    for (const qsizetype place : table.documentsOfSize(path.size())) {
        const DocumentRule& rule = table.documents.at(place);
        if (match(rule.pattern, rule.pattern.size(), path, bindings))
            return &rule;
    }
    return nullptr;
}

}  // namespace

RulesTable::RulesTable(cloud::EmbeddedDocuments& store, const cloud::EmbeddedIdentity& identity,
                       const QString& tablePath)
    : store(store)
    , table(std::make_unique<rules::Entries>(rules::readTable(tablePath)))
    , reads(std::make_unique<rules::RulesReads>(store, identity))
{
}

RulesTable::~RulesTable() = default;

namespace {

// The checks of one request: its caller and the store they read, noting what they read in
// `grounds` when given.
class Evaluation {
public:
    Evaluation(RulesReads& reads, cloud::EmbeddedDocuments& store, const QString& uid, Grounds* grounds)
        : reads(reads), store(store), grounds(grounds), caller(reads.caller(uid))
    {
        if (grounds)
            grounds->caller = caller;
    }

    // The document at the path the segments spell out, as kept by the reads.
    std::shared_ptr<const RulesReads::Document> document(std::span<const QStringView> path)
    {
        std::shared_ptr<const RulesReads::Document> found = reads.document(path);
        if (grounds)
            grounds->documents.append(found);
        return found;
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
        if (!caller->signedIn())
            return false;
        if (condition.signedIn)
            return true;
        if (!condition.of)
            return testsHold(condition, bindings, resource);
        const Lookup& lookup = *condition.of;
        if (lookup.documentPath.size() > 0) {
            QVarLengthArray<QStringView, 4> path;
            for (qsizetype i = 0; i < lookup.documentPath.size(); ++i) {
                const QString& segment = lookup.documentPath.segments[i];
                const QString* value = lookup.documentPath.placeholders[i] ? bindings.find(segment) : &segment;
                if (!value)
                    return false;
                path.append(*value);
            }
            const std::shared_ptr<const RulesReads::Document> found = document(path);
            if (!found->fields)
                return false;
            auto test = [&] { return testsHold(condition, bindings, &*found->fields); };
            // A test that compares with the path's own segments is not the document's alone.
            return isPlaceholder(condition.callerIs) ? test() : found->remembered(&condition, caller, test);
        }
        const std::optional<QString> value = resolve(lookup.equals, bindings);
        if (!value)
            return false;
        if (grounds)
            grounds->searchedCollections = true;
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
        if (!caller->signedIn())
            return false;
        const auto filtered = [&query](const QString& field, cloud::Query::Operator op, const QString& value) {
            return !value.isEmpty()
                   && std::any_of(query.filters().cbegin(), query.filters().cend(), [&](const cloud::Query::Filter& f) {
                          return f.fieldPath == field && f.op == op && f.value == Value(value);
                      });
        };
        if (!condition.callerIs.isEmpty()) {
            if (isPlaceholder(condition.callerIs)) {
                if (resolve(condition.callerIs, bindings) != caller->uid)
                    return false;
            } else if (!filtered(condition.callerIs, cloud::Query::Operator::Equal, caller->uid)) {
                return false;
            }
        }
        if (!condition.callerIn.isEmpty()
            && !filtered(condition.callerIn, cloud::Query::Operator::ArrayContains, caller->uid))
            return false;
        if (!condition.callerEmailIn.isEmpty()
            && !filtered(condition.callerEmailIn, cloud::Query::Operator::ArrayContains, caller->email))
            return false;
        return true;
    }

    // Whether the write changes only what the shape allows, to values it allows.
    void checkShape(const FieldShape& expected, const ValueMap* before, const ValueMap& after, const QStringList& at,
                    const Bindings& bindings, const QList<QStringList>& serverTimePaths)
    {
        // Required fields the loops below checked already, as the last one would.
        qsizetype requiredChecked = 0;
        const auto changed = [&](const QString& name, const Value* old, const Value* now) {
            if (old && now && *old == *now)
                return;
            const FieldShape* field = fieldOf(expected, name);
            if (!field) {
                if (expected.otherFields)
                    return;
                refuse(QStringLiteral("the field \"%1\" may not be written").arg((at + QStringList{name}).join(u'.')));
            }
            checkValue(*field, old, now, at, name, bindings, serverTimePaths);
            if (field->required && now)
                ++requiredChecked;
        };
        for (auto i = after.cbegin(); i != after.cend(); ++i)
            changed(i.key(), before ? findIn(*before, i.key()) : nullptr, &i.value());
        if (before) {
            for (auto i = before->cbegin(); i != before->cend(); ++i) {
                if (!after.contains(i.key()))
                    changed(i.key(), &i.value(), nullptr);
            }
        }
        if (requiredChecked == expected.requiredFields.size())
            return;
        for (const QString& name : expected.requiredFields) {
            const Value* now = findIn(after, name);
            if (!now)
                refuse(QStringLiteral("the field \"%1\" is required").arg((at + QStringList{name}).join(u'.')));
            // Reading the table made sure that every required field is described.
            checkValue(*expected.field(name), before ? findIn(*before, name) : nullptr, now, at, name, bindings,
                       serverTimePaths);
        }
    }

private:
    static const Value* findIn(const ValueMap& map, const QString& name)
    {
        const auto found = map.constFind(name);
        return found == map.cend() ? nullptr : &*found;
    }

    const FieldShape* fieldOf(const FieldShape& expected, const QString& name) const
    {
        if (const FieldShape* named = expected.field(name))
            return named;
        return name == caller->uid ? expected.field(callerKey) : nullptr;
    }

    bool testsHold(const Condition& condition, const Bindings& bindings, const ValueMap* document) const
    {
        if (!condition.callerIs.isEmpty()) {
            if (isPlaceholder(condition.callerIs)) {
                if (resolve(condition.callerIs, bindings) != caller->uid)
                    return false;
            } else if (!document || document->value(condition.callerIs) != Value(caller->uid)) {
                return false;
            }
        }
        if (!condition.callerIn.isEmpty() && !listContains(document, condition.callerIn, caller->uid))
            return false;
        if (!condition.callerEmailIn.isEmpty() && !listContains(document, condition.callerEmailIn, caller->email))
            return false;
        return true;
    }

    // The new value (none: removed) of the field `name` of the map at `parent`.
    void checkValue(const FieldShape& expected, const Value* old, const Value* now, const QStringList& parent,
                    const QString& name, const Bindings& bindings, const QList<QStringList>& serverTimePaths)
    {
        const auto at = [&] { return parent + QStringList{name}; };
        const auto fail = [&at](const QString& why) {
            refuse(QStringLiteral("the field \"%1\" %2").arg(at().join(u'.'), why));
        };
        if (expected.kind == FieldShape::Kind::Any)
            return;
        if (!now)
            fail(QStringLiteral("may not be removed"));
        switch (expected.kind) {
        case FieldShape::Kind::Any:
            break;
        case FieldShape::Kind::Text:
            if (!now->isString())
                fail(QStringLiteral("must be a text"));
            break;
        case FieldShape::Kind::Number:
            if (!now->isNumber())
                fail(QStringLiteral("must be a number"));
            break;
        case FieldShape::Kind::Caller:
            if (!now->isString() || now->toString() != caller->uid)
                fail(QStringLiteral("must be the caller's uid"));
            break;
        case FieldShape::Kind::CallerEmailVerified:
            if (*now != Value(caller->emailVerified))
                fail(QStringLiteral("must agree with the account"));
            break;
        case FieldShape::Kind::ServerTime:
            if (now->type() != Value::Type::ServerTimestamp && !serverTimePaths.contains(at()))
                fail(QStringLiteral("must be the server's time"));
            break;
        case FieldShape::Kind::PathSegment:
            if (!bindings.find(expected.segment) || *now != Value(*bindings.find(expected.segment)))
                fail(QStringLiteral("must name its document"));
            break;
        case FieldShape::Kind::OneOf:
            if (!now->isString() || !expected.choices.contains(now->toString()))
                fail(QStringLiteral("has a value that is not offered"));
            break;
        case FieldShape::Kind::Map: {
            if (!now->isMap())
                fail(QStringLiteral("must be a map"));
            const ValueMap oldMap = old && old->isMap() ? old->toMap() : ValueMap();
            checkShape(expected, old && old->isMap() ? &oldMap : nullptr, now->toMap(), at(), bindings, serverTimePaths);
            break;
        }
        case FieldShape::Kind::AddsCaller: {
            const cloud::ValueList previous = old ? old->toList() : cloud::ValueList();
            if (!now->isList())
                fail(QStringLiteral("must be a list"));
            const cloud::ValueList next = now->toList();
            const bool keepsAll = std::all_of(previous.cbegin(), previous.cend(),
                                              [&next](const Value& element) { return next.contains(element); });
            const bool addsOnlyCaller = std::all_of(next.cbegin(), next.cend(), [&](const Value& element) {
                return previous.contains(element) || element == Value(caller->uid);
            });
            if (!keepsAll || !addsOnlyCaller)
                fail(QStringLiteral("may only gain the caller's uid"));
            break;
        }
        }
    }

    RulesReads& reads;
    cloud::EmbeddedDocuments& store;
    Grounds* grounds;
    std::shared_ptr<const RulesReads::Caller> caller;
};

}  // namespace

void RulesTable::checkGet(const QString& uid, const QStringList& documentPath)
{
    checkGet(uid, documentPath, nullptr);
}

void RulesTable::checkQuery(const QString& uid, const cloud::Query& query)
{
    checkQuery(uid, query, nullptr);
}

std::shared_ptr<const cloud::AccessGrounds> RulesTable::checkListen(const QString& uid, const QStringList& documentPath)
{
    auto grounds = std::make_shared<rules::Grounds>();
    checkGet(uid, documentPath, grounds.get());
    return grounds;
}

std::shared_ptr<const cloud::AccessGrounds> RulesTable::checkListen(const QString& uid, const cloud::Query& query)
{
    auto grounds = std::make_shared<rules::Grounds>();
    checkQuery(uid, query, grounds.get());
    return grounds;
}

void RulesTable::watchGrounds(std::weak_ptr<const std::function<void()>> changed)
{
    reads->watch(std::move(changed));
}

void RulesTable::checkGet(const QString& uid, const QStringList& documentPath, rules::Grounds* grounds)
{
    Evaluation evaluation(*reads, store, uid, grounds);
    Bindings bindings;
    const DocumentRule* rule = documentRule(*table, documentPath, bindings);
    if (!rule)
        refuse(documentPath.join(u'/'));
    QVarLengthArray<QStringView, 4> path(documentPath.cbegin(), documentPath.cend());
    const std::shared_ptr<const rules::RulesReads::Document> resource = evaluation.document(path);
    if (!evaluation.anyHolds(rule->read, bindings, resource->fields ? &*resource->fields : nullptr))
        refuse(QStringLiteral("reading ") + documentPath.join(u'/'));
}

void RulesTable::checkQuery(const QString& uid, const cloud::Query& query, rules::Grounds* grounds)
{
    Evaluation evaluation(*reads, store, uid, grounds);
    const QStringList collection = query.collectionPathSegments();
    Bindings bindings;
    for (const qsizetype place : table->documentsOfSize(collection.size() + 1)) {
        const DocumentRule& rule = table->documents.at(place);
        if (!match(rule.pattern, rule.pattern.size() - 1, collection, bindings))
            continue;
        const bool proven = std::any_of(rule.read.cbegin(), rule.read.cend(), [&](const Condition& condition) {
            return evaluation.provenBy(condition, bindings, query);
        });
        if (proven)
            return;
        break;
    }
    refuse(QStringLiteral("querying ") + collection.join(u'/'));
}

void RulesTable::checkCommit(const QString& uid, const QList<cloud::Write>& writes)
{
    Evaluation evaluation(*reads, store, uid, nullptr);
    // The time is only a stand-in: the checks look at which fields take the server's time,
    // never at its value.
    const cloud::Timestamp standIn;
    QVarLengthArray<std::pair<QStringList, Staged>, 2> staged;
    for (const cloud::Write& write : writes) {
        const QStringList path = write.document.pathSegments();
        Bindings bindings;
        const DocumentRule* rule = documentRule(*table, path, bindings);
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
        const std::optional<WriteRule>& writeRule = update ? rule->update : rule->create;
        if (!writeRule)
            refuse(operation + path.join(u'/'));
        if (write.kind == cloud::Write::Kind::Update && !before.fields) {
            // Nothing to update: the store refuses it as missing, unless the caller may not
            // even learn that.
            if (!evaluation.anyHolds(writeRule->when, bindings, nullptr))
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
        if (!evaluation.anyHolds(writeRule->when, bindings, before.fields ? &*before.fields : &*after.fields))
            refuse(operation + path.join(u'/'));
        evaluation.checkShape(writeRule->shape, before.fields ? &*before.fields : nullptr, *after.fields, {},
                              bindings, after.serverTimePaths);
        if (earlier != staged.end())
            earlier->second = std::move(after);
        else
            staged.append({path, std::move(after)});
    }
}

void RulesTable::checkFile(bool write, const QString& uid, const QString& objectPath)
{
    Evaluation evaluation(*reads, store, uid, nullptr);
    const QStringList segments = objectPath.split(u'/');
    for (const QString& segment : segments) {
        try {
            cloud::validatePathSegment(segment);
        } catch (const cloud::CloudError&) {
            refuse(QStringLiteral("the file path is invalid"), cloud::CloudError::Kind::FileStore);
        }
    }
    for (const FileRule& rule : std::as_const(table->files)) {
        Bindings bindings;
        if (match(rule.pattern, rule.pattern.size(), segments, bindings)
            && evaluation.anyHolds(write ? rule.write : rule.read, bindings, nullptr))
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
