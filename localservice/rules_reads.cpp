#include "localservice/rules_reads.h"

#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/cloud/embedded/embedded_identity.h"

namespace localservice::rules {

template <typename Entry>
void RulesReads::forget(QHash<QString, std::shared_ptr<Entry>>& entries, const QString& key)
{
    const auto kept = entries.find(key);
    if (kept == entries.end())
        return;
    (*kept)->stale = true;
    entries.erase(kept);
    groundsChanged();
}

template <typename Entry>
void RulesReads::forgetAll(QHash<QString, std::shared_ptr<Entry>>& entries)
{
    for (const auto& entry : std::as_const(entries))
        entry->stale = true;
    entries.clear();
}

RulesReads::RulesReads(cloud::EmbeddedDocuments& store, const cloud::EmbeddedIdentity& identity)
    : store(store), identity(identity)
{
    // Direct connections: an entry must be stale before the write that changed it returns.
    documentWrites = QObject::connect(&store, &cloud::EmbeddedDocuments::documentWritten,
                                      [this](const QString& path) { forget(documents, path); });
    accountChanges = QObject::connect(&identity, &cloud::EmbeddedIdentity::accountChanged,
                                      [this](const QString& uid) { forget(callers, uid); });
}

RulesReads::~RulesReads()
{
    QObject::disconnect(documentWrites);
    QObject::disconnect(accountChanges);
    // Grounds may outlive these reads; with no one left to tell them of a change, they
    // must not hold any more.
    forgetAll(callers);
    forgetAll(documents);
}

std::shared_ptr<const RulesReads::Caller> RulesReads::caller(const QString& uid)
{
    static const auto nobody = std::make_shared<const Caller>();
    if (uid.isEmpty())
        return nobody;
    if (const auto kept = callers.constFind(uid); kept != callers.cend())
        return *kept;
    if (callers.size() >= maximumEntries) {
        forgetAll(callers);
        groundsChanged();
    }
    auto entry = std::make_shared<Caller>();
    const auto account = identity.account(uid);
    if (account && !account->disabled) {
        entry->uid = account->uid;
        entry->email = account->email;
        entry->emailVerified = account->emailVerified;
    }
    callers.insert(uid, entry);
    return entry;
}

std::shared_ptr<const RulesReads::Document> RulesReads::document(std::span<const QStringView> segments)
{
    pathText.resize(0);
    for (const QStringView segment : segments) {
        if (!pathText.isEmpty())
            pathText.append(u'/');
        pathText.append(segment);
    }
    if (const auto kept = documents.constFind(pathText); kept != documents.cend())
        return *kept;
    if (documents.size() >= maximumEntries) {
        forgetAll(documents);
        groundsChanged();
    }
    QStringList path;
    path.reserve(qsizetype(segments.size()));
    for (const QStringView segment : segments)
        path.append(segment.toString());
    auto entry = std::make_shared<Document>();
    entry->fields = store.storedFields(path);
    documents.insert(pathText, entry);
    return entry;
}

void RulesReads::watch(std::weak_ptr<const std::function<void()>> changed)
{
    std::erase_if(watchers, [](const auto& watcher) { return watcher.expired(); });
    watchers.push_back(std::move(changed));
}

void RulesReads::groundsChanged()
{
    // By index: a watcher may start watching another listen meanwhile.
    for (std::size_t i = 0; i < watchers.size(); ++i) {
        if (const auto changed = watchers[i].lock())
            (*changed)();
    }
}

}  // namespace localservice::rules
