#include "localservice/rules_reads.h"

#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/cloud/embedded/embedded_identity.h"

namespace localservice::rules {

namespace {

quint64 lengthBit(const QString& path)
{
    return quint64(1) << (path.size() % 64);
}

}  // namespace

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

bool RulesReads::Document::remembered(const void* condition, const std::shared_ptr<const Caller>& caller,
                                      qxp::function_ref<bool()> test) const
{
    for (const Answer& answer : std::as_const(answers)) {
        if (answer.condition == condition && answer.caller == caller)
            return answer.holds;
    }
    if (answers.size() >= maximumAnswers)
        answers.clear();
    const bool holds = test();
    answers.append(Answer{condition, caller, holds});
    return holds;
}

RulesReads::RulesReads(cloud::EmbeddedDocuments& store, const cloud::EmbeddedIdentity& identity)
    : store(store), identity(identity)
{
    // Both are told from inside the write, so an entry is stale before the write returns.
    writes = std::make_shared<const std::function<void(const QString&)>>(
        [this](const QString& path) { documentWritten(path); });
    store.watchWrites(writes);
    accountChanges = QObject::connect(&identity, &cloud::EmbeddedIdentity::accountChanged, [this](const QString& uid) {
        lastCaller.reset();
        forget(callers, uid);
    });
}

RulesReads::~RulesReads()
{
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
    if (lastCaller && uid == lastUid)
        return lastCaller;
    const auto kept = callers.constFind(uid);
    if (kept != callers.cend()) {
        lastUid = uid;
        lastCaller = *kept;
        return lastCaller;
    }
    if (callers.size() >= maximumEntries) {
        lastCaller.reset();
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
    lastUid = uid;
    lastCaller = entry;
    return entry;
}

void RulesReads::documentWritten(const QString& path)
{
    if (keptPathLengths & lengthBit(path))
        forget(documents, path);
}

std::shared_ptr<const RulesReads::Document> RulesReads::document(std::span<const QStringView> segments)
{
    // Most checks ask for the document the one before asked for (the chat of a message
    // and of its live query): that one is told by its segments alone.
    const auto sameSegment = [](QStringView segment, const QString& last) { return segment == last; };
    if (lastDocument && !lastDocument->stale
        && std::equal(segments.begin(), segments.end(), lastSegments.cbegin(), lastSegments.cend(), sameSegment))
        return lastDocument;
    lastDocument = findDocument(segments);
    lastSegments.clear();
    for (const QStringView segment : segments)
        lastSegments.append(segment.toString());
    return lastDocument;
}

std::shared_ptr<const RulesReads::Document> RulesReads::findDocument(std::span<const QStringView> segments)
{
    // Spelled out by hand into the kept text: no string is made for a document kept already.
    qsizetype size = qMax(qsizetype(segments.size()) - 1, qsizetype(0));
    for (const QStringView segment : segments)
        size += segment.size();
    pathText.resize(size);
    QChar* out = pathText.data();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            *out++ = u'/';
        out = std::copy(segments[i].cbegin(), segments[i].cend(), out);
    }
    if (const auto kept = documents.constFind(pathText); kept != documents.cend())
        return *kept;
    if (documents.size() >= maximumEntries) {
        forgetAll(documents);
        keptPathLengths = 0;
        groundsChanged();
    }
    QStringList path;
    path.reserve(qsizetype(segments.size()));
    for (const QStringView segment : segments)
        path.append(segment.toString());
    auto entry = std::make_shared<Document>();
    entry->fields = store.storedFields(path);
    documents.insert(pathText, entry);
    keptPathLengths |= lengthBit(pathText);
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
