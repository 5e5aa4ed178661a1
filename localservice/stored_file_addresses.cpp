#include "localservice/stored_file_addresses.h"

#include "localservice/folder_record.h"
#include "platform/cloud/documents.h"
#include "platform/cloud/embedded/embedded_files.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <coroutine>
#include <memory>
#include <utility>

namespace localservice {

namespace {

// The rewrite goes a chat at a time, with the event loop free in between, so that a large
// folder never holds up the program's screens. Resumes on the loop's next turn, or at once
// when `owner` goes first: a loop that has stopped never turns again, and a rewrite left
// waiting for it would never be freed. Gives whether the rewrite is still wanted.
class NextTurn {
public:
    explicit NextTurn(const QObject* owner) : owner(owner) {}

    bool await_ready() const { return false; }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        state->waiter = waiter;
        const auto end = [state = state](bool wanted) {
            if (std::exchange(state->ended, true))
                return;
            QObject::disconnect(state->ownerGone);
            state->wanted = wanted;
            state->waiter.resume();
        };
        if (!owner) {
            QTimer::singleShot(0, [end] { end(true); });
            return;
        }
        state->ownerGone = QObject::connect(owner, &QObject::destroyed, [end] { end(false); });
        QTimer::singleShot(0, owner, [end] { end(true); });
    }

    bool await_resume() const { return state->wanted; }

private:
    struct State {
        std::coroutine_handle<> waiter;
        QMetaObject::Connection ownerGone;
        bool ended = false;
        bool wanted = false;
    };

    const QObject* owner;
    std::shared_ptr<State> state = std::make_shared<State>();
};

}  // namespace

StoredFileAddresses::StoredFileAddresses(const QString& dataFolder)
    : recordPath(QDir(dataFolder).filePath(QStringLiteral("localservice/files-base")))
    , rewriteRecordPath(QDir(dataFolder).filePath(QStringLiteral("localservice/files-rewrite")))
{
    if (const std::optional<QString> record = readFolderRecord(recordPath))
        rememberedBase = QUrl(*record, QUrl::StrictMode);
}

std::optional<quint16> StoredFileAddresses::previousPort(const QString& host) const
{
    const QUrl& base = rememberedBase;
    if (!base.isValid() || base.host() != host || base.port() <= 0)
        return std::nullopt;
    return quint16(base.port());
}

void StoredFileAddresses::remember(const QUrl& base) const
{
    writeFolderRecord(recordPath, base.toString(QUrl::FullyEncoded));
}

QCoro::Task<int> StoredFileAddresses::refresh(cloud::Documents& documents, cloud::EmbeddedFiles& files, QUrl base,
                                              const QObject* owner) const
{
    if (rememberedBase == base && !QFile::exists(rewriteRecordPath))
        co_return 0;
    // A run cut short leaves messages at this base beside others at the remembered one; the
    // record makes the next start finish the work even when it gets the remembered port back.
    writeFolderRecord(rewriteRecordPath, base.toString(QUrl::FullyEncoded));
    int rewritten = 0;
    NextTurn firstTurn(owner);
    const bool started = co_await firstTurn;
    if (!started)
        co_return rewritten;
    const cloud::CollectionReference chats = documents.collection(QStringLiteral("group_chats"));
    const cloud::QuerySnapshot chatList = co_await chats.get();
    for (const cloud::DocumentSnapshot& chat : chatList.docs) {
        NextTurn turn(owner);
        const bool wanted = co_await turn;
        if (!wanted)
            co_return rewritten;
        const cloud::CollectionReference messages = chats.doc(chat.id).collection(QStringLiteral("messages"));
        const cloud::QuerySnapshot messageList = co_await messages.get();
        for (const cloud::DocumentSnapshot& message : messageList.docs) {
            cloud::ValueMap attachment = message.data.value(QStringLiteral("attachment")).toMap();
            // Read leniently: addresses were once stored decoded, with spaces in file names.
            const QUrl stored(attachment.value(QStringLiteral("url")).toString());
            const std::optional<QString> objectPath = cloud::servedObjectPath(stored, base);
            if (!objectPath || !files.read(*objectPath))
                continue;
            const QUrl current = co_await files.downloadUrl(*objectPath);
            if (current == stored)
                continue;
            attachment.insert(QStringLiteral("url"), current.toString(QUrl::FullyEncoded));
            cloud::ValueMap change;
            change.insert(QStringLiteral("attachment"), attachment);
            co_await messages.doc(message.id).update(change);
            ++rewritten;
        }
    }
    remember(base);
    QFile::remove(rewriteRecordPath);
    co_return rewritten;
}

}  // namespace localservice
