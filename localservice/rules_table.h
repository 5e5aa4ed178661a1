#pragma once

#include "platform/cloud/access_rules.h"

#include <memory>

namespace cloud {
class EmbeddedDocuments;
class EmbeddedIdentity;
}  // namespace cloud

namespace localservice {

namespace rules {
struct Entries;
class Grounds;
class RulesReads;
}  // namespace rules

// The access rules of this service's stores, read from one table (access_rules.json, built
// in as ":/access_rules.json"): for every collection of the document store and folder of
// the file store, who may read, create and update, and which fields a write may change
// with what values. Anything the table does not allow is refused, deletes included.
// Callers are looked up in the identity service: a uid without an enabled account is
// nobody. Documents the rules depend on are read from the store as it is at the check
// (kept from one check to the next until the store changes them).
class RulesTable : public cloud::AccessRules {
public:
    // Throws std::runtime_error naming the place in the table when it is malformed.
    RulesTable(cloud::EmbeddedDocuments& store, const cloud::EmbeddedIdentity& identity,
               const QString& tablePath = QStringLiteral(":/access_rules.json"));
    ~RulesTable() override;

    void checkGet(const QString& uid, const QStringList& documentPath) override;
    void checkQuery(const QString& uid, const cloud::Query& query) override;
    void checkCommit(const QString& uid, const QList<cloud::Write>& writes) override;
    void checkFileRead(const QString& uid, const QString& objectPath) override;
    void checkFileWrite(const QString& uid, const QString& objectPath) override;
    std::shared_ptr<const cloud::AccessGrounds> checkListen(const QString& uid, const QStringList& documentPath) override;
    std::shared_ptr<const cloud::AccessGrounds> checkListen(const QString& uid, const cloud::Query& query) override;
    void watchGrounds(std::weak_ptr<const std::function<void()>> changed) override;

private:
    void checkFile(bool write, const QString& uid, const QString& objectPath);
    void checkGet(const QString& uid, const QStringList& documentPath, rules::Grounds* grounds);
    void checkQuery(const QString& uid, const cloud::Query& query, rules::Grounds* grounds);

    cloud::EmbeddedDocuments& store;
    std::unique_ptr<rules::Entries> table;
    std::unique_ptr<rules::RulesReads> reads;
};

}  // namespace localservice
