#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace localservice::rules {

// The access rules table as read from its file (see RulesTable for what it means).

inline bool isPlaceholder(const QString& text)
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

// Where a condition's tests look when not at the document itself.
struct Lookup {
    // One document ("group_chats/{chatId}"), or the documents of a collection whose field
    // equals a value: any of them passing the tests will do.
    Pattern documentPath;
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

struct FieldShape {
    enum class Kind { Any, Text, Number, Caller, CallerEmailVerified, ServerTime, PathSegment, OneOf, Map, AddsCaller };
    Kind kind = Kind::Any;
    QString segment;
    QStringList choices;
    // A map's fields by name, few enough to be found by a look along them (each write
    // looks up each of its fields); "{caller}" stands for the caller's uid.
    std::shared_ptr<const std::vector<std::pair<QString, FieldShape>>> fields;
    QStringList requiredFields;
    // Whether the map this field is in requires it.
    bool required = false;
    bool otherFields = false;

    const FieldShape* field(QStringView name) const
    {
        for (const auto& [fieldName, shape] : *fields) {
            if (fieldName == name)
                return &shape;
        }
        return nullptr;
    }
};

struct WriteRule {
    QList<Condition> when;
    FieldShape shape;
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

struct Entries {
    QList<DocumentRule> documents;
    QList<FileRule> files;
    // Which document rules (their places in `documents`, in the table's order) have paths
    // of each number of segments: a request's path is matched against those of its own
    // length only.
    std::vector<std::vector<qsizetype>> documentsBySize;

    const std::vector<qsizetype>& documentsOfSize(qsizetype size) const
    {
        static const std::vector<qsizetype> none;
        return size >= 0 && size < qsizetype(documentsBySize.size()) ? documentsBySize[size] : none;
    }
};

// Reads the table; throws std::runtime_error naming the place in it when it is malformed.
Entries readTable(const QString& path);

}  // namespace localservice::rules
