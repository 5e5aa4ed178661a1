/*
 * Drives the share picker and the whole-screen warning through real widgets and synthetic input,
 * while the source listing is replaced by one the test sets. A test starts the dialog's coroutine
 * in the background, waits until the dialog appears under the host widget, acts on it, then waits
 * for the result to arrive. A Lister has to exist before the picker is called, because its
 * constructor installs the replacement listing. The host is made anew for each test, and some
 * tests destroy it early to see that a pending call still ends.
 */
#include "app/room/screen_share_picker.h"
#include "app/screens/home/screen_share_picker_dialogs.h"
#include "app/widgets/hover_button.h"
#include "app/widgets/modal_dialog.h"
#include "app/widgets/press_scale.h"
#include "app/widgets/s_button.h"
#include "platform/i18n/translator.h"
#include "platform/rtc/rtc_error.h"

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QtTest>

using rtc::DesktopCapturerSource;
using Type = DesktopCapturerSource::Type;

namespace {

QImage picture()
{
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

DesktopCapturerSource source(const QString& id, const QString& name, Type type, bool withThumbnail = true)
{
    return {id, name, withThumbnail ? picture() : QImage(), type};
}

// Runs a task to its end in the background; the test reads the result once it is there.
template <typename T>
std::shared_ptr<std::optional<T>> start(QCoro::Task<T> task)
{
    // Caller and coroutine share the holder, so it stays valid whichever of them finishes first.
    // It is empty until the task ends.
    auto result = std::make_shared<std::optional<T>>();
    // The task and the holder are passed as parameters, not captured: parameters move into the
    // coroutine's frame, while the lambda object itself is gone after this statement.
    [](QCoro::Task<T> running, std::shared_ptr<std::optional<T>> into) -> QCoro::Task<void> {
        into->emplace(co_await std::move(running));
    }(std::move(task), result);
    return result;
}

// Serves the listing the test sets: sources, a refusal, or a wait until released.
class Lister : public QObject {
    Q_OBJECT
public:
    QList<DesktopCapturerSource> sources;
    bool refuses = false;
    bool holds = false;

    Lister()
    {
        // The installed function captures this, so the lister has to outlive a listing that is
        // still waiting.
        screen_share_picker::setSourceLister([this]() { return list(); });
    }
    // An empty function replaces the one that captured this, so later calls do not reach a
    // destroyed object.
    ~Lister() override { screen_share_picker::setSourceLister({}); }

Q_SIGNALS:
    void released();

private:
    QCoro::Task<QList<DesktopCapturerSource>> list()
    {
        if (holds) {
            // Only a signal emitted after this wait has begun ends it; an earlier one is missed.
            auto release = qCoro(this, &Lister::released);
            co_await std::move(release);
        }
        // The refusal and the sources are read after the wait, so a held listing answers with what
        // is set at its release.
        if (refuses)
            throw rtc::RtcError(QStringLiteral("refused"));
        co_return QList<DesktopCapturerSource>(sources);
    }
};

// Takes the first label found under the card as the title, which holds only while no other label
// precedes it in the widget tree. Without labels it gives an empty string, so the comparison fails
// instead of crashing.
QString cardTitle(const ModalDialog* dialog)
{
    const auto labels = dialog->card()->findChildren<QLabel*>();
    return labels.isEmpty() ? QString() : labels.constFirst()->text();
}

void tapButton(QWidget* button)
{
    // Buttons take their taps in the press wrapper inside them.
    if (auto* press = button->findChild<PressScale*>())
        button = press;
    // The centre is computed from the widget that finally gets the click, since positions are
    // local to it.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

}  // namespace

class TestScreenSharePicker : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> host;

    // Searches again at each call, so it turns null once the dialog is destroyed. It needs a live
    // host: tests that reset the host look only at the result afterwards.
    ModalDialog* dialog() const { return host->findChild<ModalDialog*>(); }
    screen_share_picker::SourcePickerDialog* picker() const
    {
        return host->findChild<screen_share_picker::SourcePickerDialog*>();
    }

private slots:
    void init()
    {
        host = std::make_unique<QWidget>();
        host->resize(1180, 820);
        host->show();
    }
    // Destroying the host takes a dialog left open by a failed test with it. After a test that
    // already reset the host this does nothing.
    void cleanup() { host.reset(); }

    void offersScreensAndOtherWindowsInSections()
    {
        Lister lister;
        // Screens and windows are interleaved to show that they are sorted into sections. The
        // padded own title is dropped, so four sources become two screen tiles and one window
        // tile, window:b2.
        lister.sources = {source("screen:0", "Screen 1", Type::Screen), source("window:a1", " Mivora ", Type::Window),
                          source("screen:1", "Screen 2", Type::Screen), source("window:b2", "Browser", Type::Window)};
        const auto picked = start(screen_share_picker::pickScreenShareSource(host.get()));
        QTRY_VERIFY(picker());
        QCOMPARE(picker()->screenTiles().size(), 2);
        QCOMPARE(picker()->screenTiles().constFirst()->source().id, QStringLiteral("screen:0"));
        QCOMPARE(picker()->windowTiles().size(), 1);
        picker()->windowTiles().constFirst()->tap();
        QTRY_VERIFY(picked->has_value());
        QCOMPARE(picked->value()->id, QStringLiteral("window:b2"));
        QTRY_VERIFY(!dialog());
    }

    void tilesStandInForMissingPicturesAndNames()
    {
        Lister lister;
        lister.sources = {source("screen:0", "", Type::Screen, false), source("window:b2", "Notes", Type::Window)};
        const auto picked = start(screen_share_picker::pickScreenShareSource(host.get()));
        QTRY_VERIFY(picker());
        const auto* screenTile = picker()->screenTiles().constFirst();
        QVERIFY(screenTile->showsPlaceholder());
        QCOMPARE(screenTile->shownName(), i18n::tr(QStringLiteral("room.untitledSource")));
        QVERIFY(!picker()->windowTiles().constFirst()->showsPlaceholder());
        QCOMPARE(picker()->windowTiles().constFirst()->shownName(), QStringLiteral("Notes"));
        // Nothing is chosen here, so the dialog is finished by hand to let the background call end
        // within the test.
        dialog()->finish(ModalDialog::dismissed);
        QTRY_VERIFY(picked->has_value());
    }

    void closingWithoutAChoiceGivesNone_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close icon") << QStringLiteral("close");
        QTest::newRow("cancel") << QStringLiteral("cancel");
        QTest::newRow("outside") << QStringLiteral("outside");
        QTest::newRow("escape") << QStringLiteral("escape");
    }

    void closingWithoutAChoiceGivesNone()
    {
        QFETCH(QString, how);
        Lister lister;
        lister.sources = {source("screen:0", "Screen 1", Type::Screen)};
        const auto picked = start(screen_share_picker::pickScreenShareSource(host.get()));
        QTRY_VERIFY(picker());
        // The outside case clicks five pixels from the dialog's corner, which has to miss the
        // card; Escape goes to the dialog itself.
        if (how == QLatin1String("close"))
            tapButton(picker()->findChild<HoverButton*>(QStringLiteral("close")));
        else if (how == QLatin1String("cancel"))
            tapButton(picker()->findChild<SButton*>(QStringLiteral("cancel")));
        else if (how == QLatin1String("outside"))
            QTest::mouseClick(dialog(), Qt::LeftButton, {}, QPoint(5, 5));
        else
            QTest::keyClick(dialog(), Qt::Key_Escape);
        QTRY_VERIFY(picked->has_value());
        // Two levels are checked: the outer optional says the call has ended, the inner one that
        // no source was chosen.
        QVERIFY(!picked->value());
    }

    void nothingToOfferOrRefusedExplains_data()
    {
        QTest::addColumn<bool>("refuses");
        QTest::addColumn<QString>("titleKey");
        QTest::newRow("only the own window") << false << QStringLiteral("room.noSourcesTitle");
        QTest::newRow("listing refused") << true << QStringLiteral("room.tccTitle");
    }

    void nothingToOfferOrRefusedExplains()
    {
        QFETCH(bool, refuses);
        QFETCH(QString, titleKey);
        Lister lister;
        lister.refuses = refuses;
        // Both rows set the same single window. In the first it is filtered out as the own window
        // and leaves nothing to offer; in the second the listing throws before the sources are
        // read.
        lister.sources = {source("window:a1", "Mivora", Type::Window)};
        const auto picked = start(screen_share_picker::pickScreenShareSource(host.get()));
        QTRY_VERIFY(dialog());
        QVERIFY(!picker());
        QCOMPARE(cardTitle(dialog()), i18n::tr(titleKey));
        // Whatever buttons the explanation has, the last one found must close it without a source.
        tapButton(dialog()->card()->findChildren<SButton*>().constLast());
        QTRY_VERIFY(picked->has_value());
        QVERIFY(!picked->value());
    }

    void screenGoneDuringTheListingShowsNothing()
    {
        Lister lister;
        lister.holds = true;
        lister.sources = {source("screen:0", "Screen 1", Type::Screen)};
        const auto picked = start(screen_share_picker::pickScreenShareSource(host.get()));
        // The order matters: the host goes while the listing is still held, and only then is the
        // listing released, so the picker resumes with no widget to open a dialog on.
        host.reset();
        Q_EMIT lister.released();
        QTRY_VERIFY(picked->has_value());
        QVERIFY(!picked->value());
    }

    void wholeScreenWarningAgreesOnlyToShareAnyway_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("agreed");
        QTest::newRow("share anyway") << QStringLiteral("action1") << true;
        QTest::newRow("pick another") << QStringLiteral("action0") << false;
        // An empty name stands for no button; the test then presses Escape.
        QTest::newRow("dismissed") << QString() << false;
    }

    void wholeScreenWarningAgreesOnlyToShareAnyway()
    {
        QFETCH(QString, how);
        QFETCH(bool, agreed);
        const auto answer = start(screen_share_picker::confirmScreenMayShowMivora(host.get()));
        QTRY_VERIFY(dialog());
        QCOMPARE(cardTitle(dialog()), i18n::tr(QStringLiteral("room.selfVisibleTitle")));
        if (how.isEmpty())
            QTest::keyClick(dialog(), Qt::Key_Escape);
        else
            tapButton(dialog()->card()->findChild<SButton*>(how));
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(answer->value(), agreed);
    }

    void dialogGoneWithItsScreenAnswersDismissed()
    {
        const auto answer = start(screen_share_picker::confirmScreenMayShowMivora(host.get()));
        QTRY_VERIFY(dialog());
        // The dialog is destroyed with its host and never finished by a user. The waiting
        // coroutine must still end, with the answer false, instead of hanging.
        host.reset();
        QTRY_VERIFY(answer->has_value());
        QVERIFY(!answer->value());
    }

    void ownWindowFilterKeepsOrderAndScreens()
    {
        // Only window:2 goes: its title equals the own name once surrounding whitespace is
        // trimmed. The screen stays despite its name, "Mivora Notes" is not an exact match, and
        // "mivora" differs in case.
        const QList<DesktopCapturerSource> kept = screen_share_picker::_withoutOwnWindows(
            {source("screen:0", "Mivora", Type::Screen), source("window:1", "Mivora Notes", Type::Window),
             source("window:2", "\tMivora\n", Type::Window), source("window:3", "mivora", Type::Window)});
        QStringList ids;
        for (const DesktopCapturerSource& each : kept)
            ids << each.id;
        QCOMPARE(ids, (QStringList{"screen:0", "window:1", "window:3"}));
    }
};

QTEST_MAIN(TestScreenSharePicker)
#include "tst_screen_share_picker.moc"
