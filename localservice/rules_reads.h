#pragma once

#include "platform/cloud/value.h"

#include <QHash>
#include <QMetaObject>
#include <QStringView>
#include <QVarLengthArray>
#include <QtCore/qxpfunctional.h>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace cloud {
class EmbeddedDocuments;
class EmbeddedIdentity;
}  // namespace cloud

namespace localservice::rules {

// What the access rules read of the store (the documents their conditions look at: a
// chat's members, the document a read asks for) and of the identity service (a caller's
// account), kept until either changes it: a chat's membership is read once, not with
// every message and every result of its listens. Each entry turns stale the moment its
// owner stores a change to it (both say so from inside the write, whoever wrote: the
// program, another one through the service, the service itself), and is read afresh the
// next time; grounds handed out hold on to the entries they rest on.
class RulesReads {
public:
    // The caller as the identity service knows it; nobody when the uid has no enabled
    // account.
    struct Caller {
        QString uid;
        QString email;
        bool emailVerified = false;
        bool stale = false;

        bool signedIn() const { return !uid.isEmpty(); }
    };
    struct Document {
        std::optional<cloud::ValueMap> fields;
        bool stale = false;

        // What a test of these fields gave for this caller, asked of `test` the first time
        // only: a chat's members are found in its list once per reader, not per message.
        // `condition` names the test; it must depend on nothing but the fields and the
        // caller.
        bool remembered(const void* condition, const std::shared_ptr<const Caller>& caller,
                        qxp::function_ref<bool()> test) const;

    private:
        struct Answer {
            const void* condition;
            // Held, so that a changed account (a new entry) never matches an old answer.
            std::shared_ptr<const Caller> caller;
            bool holds;
        };
        static constexpr qsizetype maximumAnswers = 16;
        mutable QVarLengthArray<Answer, 2> answers;
    };

    RulesReads(cloud::EmbeddedDocuments& store, const cloud::EmbeddedIdentity& identity);
    ~RulesReads();
    RulesReads(const RulesReads&) = delete;
    RulesReads& operator=(const RulesReads&) = delete;

    std::shared_ptr<const Caller> caller(const QString& uid);
    // The document at the path these segments spell out.
    std::shared_ptr<const Document> document(std::span<const QStringView> segments);

    // See cloud::AccessRules::watchGrounds.
    void watch(std::weak_ptr<const std::function<void()>> changed);

private:
    // A bound on each kind of entry; past it, all of that kind are dropped (and so turn
    // stale: nothing would tell their holders of a later change).
    static constexpr qsizetype maximumEntries = 4096;

    template <typename Entry>
    void forget(QHash<QString, std::shared_ptr<Entry>>& entries, const QString& key);
    template <typename Entry>
    static void forgetAll(QHash<QString, std::shared_ptr<Entry>>& entries);
    void groundsChanged();
    void documentWritten(const QString& path);
    std::shared_ptr<const Document> findDocument(std::span<const QStringView> segments);

    cloud::EmbeddedDocuments& store;
    const cloud::EmbeddedIdentity& identity;
    QHash<QString, std::shared_ptr<Caller>> callers;
    // The caller of the last check, most often the next one's too.
    QString lastUid;
    std::shared_ptr<const Caller> lastCaller;
    QHash<QString, std::shared_ptr<Document>> documents;
    // Which lengths (modulo 64) the kept documents' paths have: most documents written are
    // none of those kept, and this tells most of them apart without hashing their path.
    quint64 keptPathLengths = 0;
    // A document's path is spelled out here, so that finding a kept one makes no string.
    QString pathText;
    // The document of the last look-up, by its path's segments.
    QStringList lastSegments;
    std::shared_ptr<const Document> lastDocument;
    std::vector<std::weak_ptr<const std::function<void()>>> watchers;
    std::shared_ptr<const std::function<void(const QString&)>> writes;
    QMetaObject::Connection accountChanges;
};

}  // namespace localservice::rules
