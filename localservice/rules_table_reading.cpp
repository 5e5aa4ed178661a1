/*
 * Turns the JSON access rules into the Entries that requests are matched against, giving up on the
 * whole table at the first fault it detects. readTable parses the file and passes each entry's
 * path, conditions and write rules to the converters above it. fieldShapeOf and mapShapeOf call
 * each other, so a map may hold further maps. The converters take `where`, a readable place that
 * grows on the way down, and malformed puts it in the exception. Entries is returned after
 * everything has been read, so a caller gets no half-read table.
 */
#include "localservice/rules_table_entries.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

namespace localservice::rules {

namespace {

// Callers rely on this not returning: fieldShapeOf, for one, dereferences its looked-up kind right
// after the check that calls it.
[[noreturn]] void malformed(const QString& where, const QString& why)
{
    throw std::runtime_error(QStringLiteral("the access rules table is malformed at %1: %2").arg(where, why).toStdString());
}

QStringList patternOf(const QJsonValue& value, const QString& where)
{
    // A missing or non-string path reads as an empty string, which splits into one empty segment
    // and so is refused below, as are a leading, trailing or doubled slash.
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
    // A bare word is a whole condition and cannot be combined with the tests of the object form.
    if (json.isString()) {
        condition.anyone = json.toString() == QLatin1String("anyone");
        condition.signedIn = json.toString() == QLatin1String("signedIn");
        if (!condition.anyone && !condition.signedIn)
            malformed(where, QStringLiteral("unknown condition \"%1\"").arg(json.toString()));
        return condition;
    }
    // Anything that is neither a string nor an object becomes an empty object here, and is refused
    // at the end for testing nothing.
    const QJsonObject object = json.toObject();
    for (auto i = object.begin(); i != object.end(); ++i) {
        // The tests of one object all land in the same Condition. An "of" that is neither a string
        // nor an object falls through to the last branch and is reported as an unknown test.
        if (i.key() == QLatin1String("caller"))
            condition.callerIs = i.value().toString();
        else if (i.key() == QLatin1String("callerIn"))
            condition.callerIn = i.value().toString();
        else if (i.key() == QLatin1String("callerEmailIn"))
            condition.callerEmailIn = i.value().toString();
        else if (i.key() == QLatin1String("of") && i.value().isString())
            condition.of = Lookup{Pattern(patternOf(i.value(), where)), {}, {}, {}};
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
    // "of" does not count as a test, because it says where to look and not what to compare. A test
    // given as an empty or non-string value counts as absent too.
    if (condition.callerIs.isEmpty() && condition.callerIn.isEmpty() && condition.callerEmailIn.isEmpty())
        malformed(where, QStringLiteral("a condition tests nothing"));
    return condition;
}

QList<Condition> conditionsOf(const QJsonValue& json, const QString& where)
{
    // An absent list is allowed and gives no conditions, while a single condition written without
    // its brackets is an error and not silently an empty list.
    if (!json.isUndefined() && !json.isArray())
        malformed(where, QStringLiteral("conditions are a list"));
    QList<Condition> conditions;
    for (const QJsonValue& condition : json.toArray())
        conditions.append(conditionOf(condition, where));
    return conditions;
}

FieldShape fieldShapeOf(const QJsonValue& json, const QString& where);

// Also used by writeRuleOf, since a write rule describes the document as a map, with "fields",
// "required" and "otherFields" beside its "when".
FieldShape mapShapeOf(const QJsonObject& json, const QString& where)
{
    FieldShape expected;
    expected.kind = FieldShape::Kind::Map;
    const QJsonObject named = json.value(QStringLiteral("fields")).toObject();
    const QJsonArray required = json.value(QStringLiteral("required")).toArray();
    std::vector<std::pair<QString, FieldShape>> fields;
    for (auto i = named.begin(); i != named.end(); ++i) {
        // The place grows with each level, so a bad field `b` inside `a` of a create rule is
        // reported at "<path> create.a.b".
        fields.emplace_back(i.key(), fieldShapeOf(i.value(), where + u'.' + i.key()));
        fields.back().second.required = required.contains(QJsonValue(i.key()));
    }
    // Set before the loop below, because field() dereferences this pointer.
    expected.fields = std::make_shared<const std::vector<std::pair<QString, FieldShape>>>(std::move(fields));
    for (const QJsonValue& name : required) {
        if (!expected.field(name.toString()))
            malformed(where, QStringLiteral("the required field \"%1\" is not among the fields").arg(name.toString()));
        // Being required is recorded twice: as a flag on the field's own shape and as a name in
        // the map's list. Both come from the same array, so keep them in step.
        expected.requiredFields.append(name.toString());
    }
    const QJsonValue others = json.value(QStringLiteral("otherFields"));
    if (!others.isUndefined() && others != QJsonValue(QStringLiteral("any")))
        malformed(where, QStringLiteral("\"otherFields\" can only be \"any\""));
    expected.otherFields = !others.isUndefined();
    return expected;
}

FieldShape fieldShapeOf(const QJsonValue& json, const QString& where)
{
    static const QHash<QString, FieldShape::Kind> kinds{
        {QStringLiteral("any"), FieldShape::Kind::Any},
        {QStringLiteral("text"), FieldShape::Kind::Text},
        {QStringLiteral("number"), FieldShape::Kind::Number},
        {QStringLiteral("caller"), FieldShape::Kind::Caller},
        {QStringLiteral("callerEmailVerified"), FieldShape::Kind::CallerEmailVerified},
        {QStringLiteral("serverTime"), FieldShape::Kind::ServerTime},
        {QStringLiteral("addsCaller"), FieldShape::Kind::AddsCaller},
    };
    FieldShape expected;
    // Placeholders are tested before the named kinds, which hold no braces. "{chatId}" becomes a
    // PathSegment whose segment keeps its braces, while "{}" is too short to be a placeholder and
    // is refused as an unknown kind.
    if (json.isString() && isPlaceholder(json.toString())) {
        expected.kind = FieldShape::Kind::PathSegment;
        expected.segment = json.toString();
    } else if (json.isString()) {
        const auto kind = kinds.constFind(json.toString());
        if (kind == kinds.cend())
            malformed(where, QStringLiteral("unknown kind of value \"%1\"").arg(json.toString()));
        // An object with "oneOf" is a choice even if it has map keys as well; those are then
        // ignored.
        expected.kind = *kind;
    } else if (json.isObject() && json.toObject().contains(QStringLiteral("oneOf"))) {
        expected.kind = FieldShape::Kind::OneOf;
        for (const QJsonValue& choice : json.toObject().value(QStringLiteral("oneOf")).toArray())
            expected.choices.append(choice.toString());
    } else if (json.isObject()) {
        expected = mapShapeOf(json.toObject(), where);
    } else {
        malformed(where, QStringLiteral("a field's value is a kind, a placeholder or an object"));
    }
    return expected;
}

std::optional<WriteRule> writeRuleOf(const QJsonValue& json, const QString& where)
{
    // An absent rule stays apart from a present one: without it the optional is empty, while an
    // empty object or a null is refused below for lacking "when".
    if (json.isUndefined())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    WriteRule rule{conditionsOf(object.value(QStringLiteral("when")), where), mapShapeOf(object, where)};
    if (rule.when.isEmpty())
        malformed(where, QStringLiteral("a write rule needs \"when\""));
    return rule;
}

}  // namespace

Entries readTable(const QString& path)
{
    Entries entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        malformed(path, QStringLiteral("it cannot be read"));
    QJsonParseError error;
    // A failed parse yields an empty object, so it is harmless to take the object before looking
    // at the error.
    const QJsonObject json = QJsonDocument::fromJson(file.readAll(), &error).object();
    if (error.error != QJsonParseError::NoError)
        malformed(path, error.errorString());
    for (const QJsonValue& entry : json.value(QStringLiteral("documents")).toArray()) {
        const QJsonObject rule = entry.toObject();
        const QString where = rule.value(QStringLiteral("path")).toString();
        DocumentRule parsed{Pattern(patternOf(rule.value(QStringLiteral("path")), where)),
                            conditionsOf(rule.value(QStringLiteral("read")), where),
                            writeRuleOf(rule.value(QStringLiteral("create")), where + QStringLiteral(" create")),
                            writeRuleOf(rule.value(QStringLiteral("update")), where + QStringLiteral(" update"))};
        // Collections and document ids alternate, so "group_chats/{chatId}" has two segments and a
        // path with an odd number would name a collection. File paths below have no such limit.
        if (parsed.pattern.size() % 2 != 0)
            malformed(where, QStringLiteral("a document path has an even number of segments"));
        entries.documents.append(std::move(parsed));
    }
    for (const QJsonValue& entry : json.value(QStringLiteral("files")).toArray()) {
        const QJsonObject rule = entry.toObject();
        const QString where = rule.value(QStringLiteral("path")).toString();
        entries.files.append(FileRule{Pattern(patternOf(rule.value(QStringLiteral("path")), where)),
                                      conditionsOf(rule.value(QStringLiteral("read")), where),
                                      conditionsOf(rule.value(QStringLiteral("write")), where)});
    }
    // Also catches a "documents" key that is missing or not a list, since that reads as an empty
    // array. Having no file rules is accepted.
    if (entries.documents.isEmpty())
        malformed(path, QStringLiteral("it has no document rules"));
    // Rules are filed by position, which stays valid when Entries is moved, and in ascending
    // order, which keeps the table's order within a size. With patterns of 2, 4 and 2 segments the
    // index grows to 3 and then 5 slots, slot 2 holding 0 and 2, slot 4 holding 1.
    for (qsizetype i = 0; i < entries.documents.size(); ++i) {
        const qsizetype size = entries.documents[i].pattern.size();
        if (size >= qsizetype(entries.documentsBySize.size()))
            entries.documentsBySize.resize(size + 1);
        entries.documentsBySize[size].push_back(i);
    }
    return entries;
}

}  // namespace localservice::rules
