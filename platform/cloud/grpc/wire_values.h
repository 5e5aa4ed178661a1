#pragma once

// Values, documents, field paths and resource names as the document database's wire
// protocol (google.firestore.v1) spells them, read and written for both the client and the
// local service's server. Readers take messages from the other side of a connection, so
// they check everything and throw MalformedMessage rather than trust it.

#include "platform/cloud/snapshots.h"
#include "platform/cloud/value.h"

#include <google/firestore/v1/document.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <cstddef>
#include <stdexcept>

namespace cloud::wire {

namespace v1 = google::firestore::v1;

// A message that does not say what the protocol allows (a wrong type, a name outside the
// project, nesting too deep ...). The client reports it as a database error, the server as
// an invalid argument.
class MalformedMessage : public std::runtime_error {
public:
    explicit MalformedMessage(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The database's own limits, which this service holds to as well: anything past them is
// refused as an invalid argument when a request is read, before any work is done for it.
// Maps and lists nest at most this deep, so that reading a hostile message cannot exhaust
// the stack; a field path names at most this many maps on its way to its field.
constexpr int maximumDepth = 20;
// A field path's text, in UTF-8.
constexpr std::size_t maximumFieldPathBytes = 1500;
// One document as written, and one request.
constexpr std::size_t maximumDocumentBytes = 1024 * 1024;
constexpr int maximumRequestBytes = 10 * 1024 * 1024;

v1::Value toWire(const Value& value);
// Written into `out` in place: a document's values are built where they stay, not copied in.
void toWire(const Value& value, v1::Value* out);
// Sentinels are not values; the write encoder turns them into field transforms.
void fieldsToWire(const ValueMap& fields, google::protobuf::Map<std::string, v1::Value>* out);
Value fromWire(const v1::Value& value, int depth = 0);
ValueMap fieldsFromWire(const google::protobuf::Map<std::string, v1::Value>& fields, int depth = 0);

google::protobuf::Timestamp timestampToWire(const Timestamp& time);
Timestamp timestampFromWire(const google::protobuf::Timestamp& time);

// "a.b" for plain names; a name that is not a plain identifier is quoted in back ticks
// ("`last reads`.`x.y`"), as the protocol asks.
std::string fieldPathToWire(const QStringList& names);
// Throws MalformedMessage for a path longer than maximumFieldPathBytes or one that goes
// deeper than maximumDepth.
QStringList fieldPathFromWire(const std::string& path);

// The resource names of one project's default database.
class DatabaseNames {
public:
    explicit DatabaseNames(QString projectId) : project(std::move(projectId)) {}

    QString projectId() const { return project; }
    // projects/{project}/databases/(default)
    std::string database() const;
    // .../documents[/path...]; the parent of a query is the documents root or a document.
    std::string documentName(const QStringList& path) const;
    // The path of a document name, checked to be in this project's database and to have
    // valid segments naming a document (odd = false) or a query parent (odd = true: the root
    // or a document).
    QStringList documentPath(const std::string& name) const;
    QStringList parentPath(const std::string& name) const;

private:
    QStringList pathOf(const std::string& name, bool allowRoot) const;

    QString project;
};

DocumentSnapshot snapshotFromWire(const DatabaseNames& names, const v1::Document& document);
v1::Document documentToWire(const DatabaseNames& names, const QStringList& path, const ValueMap& fields);
void documentToWire(std::string name, const ValueMap& fields, v1::Document* out);

// The documents directly in one collection, named and read by the prefix of their names, so
// that a long result is not split into paths and joined again one document at a time.
class CollectionDocuments {
public:
    CollectionDocuments(const DatabaseNames& names, const QStringList& collectionPath);

    std::string name(const QString& id) const;
    // Throws MalformedMessage for a document that is not directly in the collection.
    DocumentSnapshot read(const v1::Document& document) const;

private:
    std::string prefix;
    QString pathPrefix;
};

}  // namespace cloud::wire
