// The messages page on a chat of 10,500 messages, offscreen at the default window size:
// the time to open the page until the newest messages are drawn, the time per older page
// (fetched, laid out and drawn), and the time per frame while scrolling through the loaded
// history. Each figure stands beside a baseline measured in the same run, with the ratio:
// opening a chat of 30 messages, fetching a page from the store alone, and scrolling a chat
// with only its live window loaded. Then, with 10,000 messages loaded, an older page and a
// new message (written, delivered, laid out and drawn), each beside the same on a page of
// the same chat's twin with only its 30 newest loaded.

#include "app/api/http_client.h"
#include "app/auth/auth_controller.h"
#include "app/chats/chats_controller.h"
#include "app/screens/shell/conversation_list.h"
#include "app/screens/shell/messages_page.h"
#include "app/theme/fonts.h"
#include "bench/side_by_side.h"
#include "platform/cloud/cloud_app.h"
#include "platform/i18n/translator.h"
#include "platform/system/assets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int bigChat = 10'500;
// How many messages the page holds for the last two measures; a first argument changes it
// (the page as it was before needed minutes to load 10,000).
constexpr int defaultLoadedMany = 10'000;
constexpr int smallChat = 30;
constexpr int sideRounds = 9;
constexpr int openRuns = 15;
constexpr int olderPages = 10;
constexpr int scrollFrames = 120;
constexpr int scrollStep = 40;
const QSize pageSize(920, 820);  // the window less the sidebar

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Runs the event loop until the task is done.
template <typename T>
void finish(QCoro::Task<T> task)
{
    bool done = false;
    [](QCoro::Task<T> task, bool* done) -> QCoro::Task<void> {
        co_await std::move(task);
        *done = true;
    }(std::move(task), &done);
    while (!done)
        QCoreApplication::processEvents();
}

void waitUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents();
}

// Lays the page out and draws it, as the next frame on screen would.
void drawFrame(QWidget* widget, QImage& target)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPainter painter(&target);
    widget->render(&painter);
}

struct Bench {
    QTemporaryDir folder;
    cloud::CloudApp* app = nullptr;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<ChatsRepository> repository;
    std::unique_ptr<ChatsController> chats;
    AuthController auth{nullptr};
    QImage frame{pageSize, QImage::Format_ARGB32_Premultiplied};

    Bench()
    {
        cloud::CloudOptions options;
        options.backend = QStringLiteral("embedded");
        options.dataFolder = folder.path();
        finish([](cloud::CloudOptions options, cloud::CloudApp** app) -> QCoro::Task<void> {
            *app = co_await cloud::CloudApp::initializeDefault(options);
        }(options, &app));
        http = std::make_unique<HttpClient>(HttpClient::Options{QUrl(QStringLiteral("http://127.0.0.1:9"))});
        repository = std::make_unique<ChatsRepository>(*http, app->documents(), app->files(), app->identity());
        auth.settle(AuthStatus::authenticated,
                    AppUser{QStringLiteral("me"), QStringLiteral("me@example.com"), QStringLiteral("Me"), {}, QStringLiteral("student")});
        chats = std::make_unique<ChatsController>(*repository);
    }

    // A chat of `count` messages from three people, two minutes apart, ending now.
    void putChat(const QString& id, int count, qint64 newestAt)
    {
        const cloud::CollectionReference all = app->documents().collection(QStringLiteral("group_chats"));
        finish(all.doc(id).set({{QStringLiteral("groupName"), id},
                                {QStringLiteral("memberUids"), cloud::ValueList{QStringLiteral("me"), QStringLiteral("b"), QStringLiteral("c")}},
                                {QStringLiteral("lastMessage"), cloud::ValueMap{{QStringLiteral("text"), QStringLiteral("last")},
                                                                                {QStringLiteral("senderUid"), QStringLiteral("b")},
                                                                                {QStringLiteral("at"), cloud::Timestamp(newestAt, 0)}}}}));
        const QStringList senders{QStringLiteral("me"), QStringLiteral("b"), QStringLiteral("c")};
        for (int start = 0; start < count; start += 500) {
            cloud::WriteBatch batch = app->documents().batch();
            for (int i = start; i < std::min(count, start + 500); ++i) {
                const QString sender = senders.at((i / 3) % 3);
                batch.set(all.doc(id).collection(QStringLiteral("messages")).doc(QStringLiteral("m%1").arg(i, 5, 10, QChar('0'))),
                          {{QStringLiteral("senderUid"), sender},
                           {QStringLiteral("senderName"), sender + QStringLiteral(" Beridze")},
                           {QStringLiteral("text"), QStringLiteral("Message %1 about the homework for the week, with a few words more "
                                                                   "so that some of them wrap onto a second line.")
                                                        .arg(i)},
                           {QStringLiteral("createdAt"), cloud::Timestamp(newestAt - qint64(count - i) * 120, 0)}});
            }
            finish(batch.commit());
        }
    }

    // One more message from "b" in the chat, written as the store's other writers do.
    void putMessage(const QString& chatId, const QString& id, qint64 at)
    {
        const cloud::CollectionReference messages =
            app->documents().collection(QStringLiteral("group_chats")).doc(chatId).collection(QStringLiteral("messages"));
        finish(messages.doc(id).set({{QStringLiteral("senderUid"), QStringLiteral("b")},
                                     {QStringLiteral("senderName"), QStringLiteral("b Beridze")},
                                     {QStringLiteral("text"), id},
                                     {QStringLiteral("createdAt"), cloud::Timestamp(at, 0)}}));
    }

    // A page showing the chat, opened and drawn with its newest messages.
    std::unique_ptr<MessagesPage> open(const QString& chatId, double* ms)
    {
        QElapsedTimer clock;
        clock.start();
        auto page = std::make_unique<MessagesPage>([](const QString&) { return QString(); }, *chats, auth);
        page->resize(pageSize);
        page->_select(chatId);
        waitUntil([&page] { return !page->liveMessages().isEmpty(); });
        drawFrame(page.get(), frame);
        *ms = clock.nsecsElapsed() / 1e6;
        return page;
    }
};

void report(const char* what, double value, const char* baselineWhat, double baseline)
{
    std::printf("%-44s %8.2f ms   baseline (%s) %8.2f ms   ratio %.2f\n", what, value, baselineWhat, baseline,
                baseline > 0 ? value / baseline : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int loadedMany = argc > 1 ? std::clamp(QByteArray(argv[1]).toInt(), 60, bigChat - 300) : defaultLoadedMany;
    fonts::loadFonts(platform::assetsDir() + QStringLiteral("/fonts"));
    i18n::Translator::instance().init(platform::assetsDir() + QStringLiteral("/translations"), QLocale("en"));

    Bench bench;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    bench.putChat(QStringLiteral("big"), bigChat, now);
    bench.putChat(QStringLiteral("small"), smallChat, now - 10);
    bench.putChat(QStringLiteral("twin"), bigChat, now - 20);
    bench.chats->start(QStringLiteral("me"));
    waitUntil([&bench] { return !bench.chats->loading(); });

    QList<double> openBig;
    QList<double> openSmall;
    for (int run = 0; run < openRuns; ++run) {
        double ms = 0;
        bench.open(QStringLiteral("big"), &ms);
        openBig.append(ms);
        bench.open(QStringLiteral("small"), &ms);
        openSmall.append(ms);
    }

    // Older pages: the page's whole step beside the store's read of the same page.
    double ignored = 0;
    std::unique_ptr<MessagesPage> page = bench.open(QStringLiteral("big"), &ignored);
    QList<double> pageSteps;
    QList<double> storeReads;
    for (int i = 0; i < olderPages; ++i) {
        const cloud::Timestamp before = *page->_messages().first().createdAt;
        QElapsedTimer clock;
        clock.start();
        finish(bench.chats->fetchMessagesBefore(QStringLiteral("big"), before));
        storeReads.append(clock.nsecsElapsed() / 1e6);

        clock.restart();
        finish(page->_fetchOlder());
        drawFrame(page.get(), bench.frame);
        pageSteps.append(clock.nsecsElapsed() / 1e6);
    }

    // Frames while scrolling up through the loaded history, beside the same on a chat with
    // only its live window.
    const auto scrolling = [&bench](MessagesPage* shown) {
        QScrollBar* bar = shown->conversationList()->verticalScrollBar();
        QList<double> frames;
        for (int i = 0; i < scrollFrames; ++i) {
            const int top = bar->maximum();
            const int value = top - (i * scrollStep) % std::max(1, top);
            QElapsedTimer clock;
            clock.start();
            bar->setValue(value);
            drawFrame(shown, bench.frame);
            frames.append(clock.nsecsElapsed() / 1e6);
        }
        return frames;
    };
    // Scrolling must not load more pages while it is measured.
    while (page->hasMore() && page->_messages().size() < 330)
        finish(page->_fetchOlder());
    const QList<double> historyFrames = scrolling(page.get());
    std::unique_ptr<MessagesPage> small = bench.open(QStringLiteral("small"), &ignored);
    const QList<double> windowFrames = scrolling(small.get());

    std::printf("messages page on a chat of %d messages (%d loaded while scrolling), medians:\n", bigChat,
                int(page->_messages().size()));
    report("open the page", median(openBig), "a chat of 30", median(openSmall));
    report("load and draw an older page", median(pageSteps), "store read alone", median(storeReads));
    report("frame while scrolling the history", median(historyFrames), "live window only", median(windowFrames));

    // 10,000 loaded against a page of the twin chat with its live window alone; the twin's
    // page is opened afresh (not timed) before each of its samples, so it stays at 30.
    // Only the measured pages listen from here on.
    page.reset();
    small.reset();
    std::unique_ptr<MessagesPage> many = bench.open(QStringLiteral("big"), &ignored);
    while (many->hasMore() && many->_messages().size() < loadedMany)
        finish(many->_fetchOlder());
    drawFrame(many.get(), bench.frame);
    std::unique_ptr<MessagesPage> few;
    const auto timed = [](const std::function<void()>& work) {
        QElapsedTimer clock;
        clock.start();
        work();
        return clock.nsecsElapsed() / 1e6;
    };
    std::printf("\nwith %d messages loaded, against %d loaded (medians of %d, side by side):\n",
                int(many->_messages().size()), smallChat, sideRounds);
    const auto olderPageOf = [&bench](MessagesPage* shown) {
        finish(shown->_fetchOlder());
        drawFrame(shown, bench.frame);
    };
    bench::report("older page (fetched, laid out, drawn)",
                  bench::sideBySide(
                      sideRounds, [&] { return timed([&] { olderPageOf(many.get()); }); },
                      [&] {
                          few = bench.open(QStringLiteral("twin"), &ignored);
                          return timed([&] { olderPageOf(few.get()); });
                      }),
                  "ms", "the same with 30 loaded", "< 16 ms, within 1.5x");
    few = bench.open(QStringLiteral("twin"), &ignored);
    int written = 0;
    const auto newMessageIn = [&bench, &written, now](const QString& chatId, MessagesPage* shown) {
        const QString id = QStringLiteral("new%1").arg(++written, 4, 10, QChar('0'));
        bench.putMessage(chatId, id, now + written);
        waitUntil([shown, &id] { return shown->liveMessages().last().text == id; });
        drawFrame(shown, bench.frame);
    };
    bench::report("new message (written, delivered, laid out, drawn)",
                  bench::sideBySide(
                      sideRounds, [&] { return timed([&] { newMessageIn(QStringLiteral("big"), many.get()); }); },
                      [&] { return timed([&] { newMessageIn(QStringLiteral("twin"), few.get()); }); }),
                  "ms", "the same with 30 loaded", "< 16 ms, within 1.5x");
    return 0;
}
