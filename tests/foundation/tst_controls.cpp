/*
 * Drives the shared widgets and system helpers from outside and judges them by grabbed pixels,
 * scroll bar values, tap counts and finished loads. Where a test has rows, a _data function
 * declares typed columns and QFETCH reads them by the same name and type in its partner. Fonts are
 * loaded once before the first test. The clock, the URL opener and the application's style are
 * shared by the whole process, so a test that replaces one relies on cleanup(), an explicit reset
 * or ThemedApplication to undo it. Results that arrive through timers or the event loop are
 * awaited with the QTRY macros, while plain checks pin down what must hold at once.
 */
#include "app/theme/app_theme.h"
#include "app/theme/fonts.h"
#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/asset_picture.h"
#include "app/widgets/capped_scroll_area.h"
#include "app/widgets/fade_switcher.h"
#include "app/widgets/initials_avatar.h"
#include "app/widgets/press_scale.h"
#include "app/widgets/s_button.h"
#include "app/widgets/s_field.h"
#include "platform/system/clock.h"
#include "platform/system/network_image.h"
#include "platform/system/url_launcher.h"
#include "scripted_http_server.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Renders the widget with its children into an image, so hidden widgets can be sampled too. The
// point indexes image pixels, which equal widget coordinates at a device pixel ratio of 1.
QColor pixelAt(QWidget* widget, QPoint point) { return widget->grab().toImage().pixelColor(point); }

// Allows 3 steps per channel for rounding in blending: 127 and 130 match, 127 and 131 do not.
// Alpha is not compared.
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
}

// Half of `colour` over white, the way a half-opaque control shows on a white page.
QColor halfOverWhite(const QColor& colour)
{
    // Integer division rounds down: a channel of 0 becomes 127 and 255 stays 255. The lost half is
    // well within what near() accepts.
    return QColor((colour.red() + 255) / 2, (colour.green() + 255) / 2, (colour.blue() + 255) / 2);
}

// Encodes a real picture in memory, so a scripted answer can carry a body that decodes.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save() writes to the device it is given, so the buffer has to be open for writing
    // first.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A white page holding one button, so half opacity shows as a paler colour.
struct ButtonOnPage {
    // Owns the button through Qt's parent link, so the raw pointer below stays valid as long as
    // the page does.
    QWidget page;
    SButton* button;
    explicit ButtonOnPage(const QString& variant)
    {
        // The page paints its own Window colour, so whatever shows through the button is known to
        // be white.
        page.setAutoFillBackground(true);
        QPalette colours = page.palette();
        colours.setColor(QPalette::Window, Qt::white);
        page.setPalette(colours);
        button = new SButton(QStringLiteral("Continue"), &page);
        button->setVariant(variant);
        // There is no layout here, so both sizes are set by hand. The page ends up exactly as
        // large as the button, and page and button coordinates are the same.
        button->resize(button->sizeHint());
        page.resize(button->size());
    }
    PressScale* pressArea() const { return button->findChild<PressScale*>(); }
    // Samples 6 px from the left edge at half height. It grabs the page and not the button,
    // because a dimmed fill only turns paler when blended with the white behind it.
    QColor fill() { return pixelAt(&page, QPoint(6, button->height() / 2)); }
};

// The program's own theme on the test application for one test, and the plain one back after.
struct ThemedApplication {
    // Members are initialised before the constructor's body runs, so these three hold the state
    // from before the theme is applied.
    const QString styleName = qApp->style()->name();
    const QPalette colours = QApplication::palette();
    const QFont font = QApplication::font();
    ThemedApplication() { theme::applyApplicationTheme(*qApp); }
    // The style goes back first because changing it can reset the palette; the saved colours and
    // font are then laid over it. QApplication takes ownership of the created style.
    ~ThemedApplication()
    {
        QApplication::setStyle(QStyleFactory::create(styleName));
        QApplication::setPalette(colours);
        QApplication::setFont(font);
    }
};

}  // namespace

// Qt Test runs the private slots in order on this one object, so anything a test leaves in shared
// state reaches the next one.
class TestControls : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests. If a font fails to load, Qt Test runs none of them, since text
    // sizes and family checks would mean nothing; the message lists every problem.
    void initTestCase()
    {
        const QStringList problems = fonts::loadFonts();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

    // Runs after every row, also when a failed check has left the test early, so the pointer to a
    // test's local clock is not carried into the next row.
    void cleanup() { platform::setClock(nullptr); }

    // A picture decoded ahead is the picture decoded where it is drawn; one that cannot be
    // read is null either way.
    void picturesDecodedAheadAreTheSame_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("a picture") << "images/splash-eyes.png";
        QTest::newRow("no such file") << "images/missing.png";
    }
    void picturesDecodedAheadAreTheSame()
    {
        QFETCH(QString, path);
        const QImage direct = AssetPicture(path).pixmap().toImage();
        // The expectation comes from the path itself: only the row whose path contains "missing"
        // must give a null image. This keeps the comparisons below from passing on two nulls for
        // the real picture.
        QCOMPARE(direct.isNull(), path.contains(QStringLiteral("missing")));
        // The path is listed twice so that a duplicate request is covered as well.
        AssetPicture::decodeAhead({path, path});
        const QImage ahead = AssetPicture(path).pixmap().toImage();
        QCOMPARE(ahead, direct);
        QCOMPARE(AssetPicture(path).pixmap().toImage(), direct);  // once taken, decoded again
    }

    void stylesResolveToTheBundledFamilies()
    {
        // QFontInfo tells which family the font system really matched, not the one asked for, so a
        // bundled family that is not registered shows up here under a substitute's name.
        QCOMPARE(QFontInfo(T::sans(14).font).family(), fonts::sansFamily);
        QCOMPARE(QFontInfo(T::display(700, 24).font).family(), fonts::sansFamily);
        QCOMPARE(QFontInfo(T::ui(14).font).family(), fonts::uiFamily);
        QCOMPARE(QFontInfo(icons::iconFont(16)).family(), fonts::iconFamily);
        // The first family is the wanted one; mid(1) drops it, and the rest must be the fallback
        // list in the same order.
        QCOMPARE(T::sans(14).font.families().mid(1), T::_fallbackFamilies());
        QVERIFY(QFontDatabase::families().contains(fonts::georgianFamily));
        QVERIFY(QFontDatabase::families().contains(fonts::emojiFamily));
    }

    // A change of screen leaves the focus with nothing rather than on whichever control of
    // the new screen Qt finds next: the first Tab then starts at its first control.
    void aNewScreenStartsWithoutFocus()
    {
        QWidget window;
        auto* switcher = new FadeSwitcher(&window);
        auto* old = new QWidget;
        auto* oldButton = new QPushButton(QStringLiteral("old"), old);
        switcher->setCurrent(old, false);
        window.resize(400, 300);
        switcher->resize(window.size());
        window.show();
        // A widget only has the focus while its window is active, so without this wait the check
        // of the old button could fail for the wrong reason.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Puts the focus on the old screen first, so that finding it nowhere afterwards is the
        // work of the switch.
        oldButton->setFocus(Qt::TabFocusReason);
        QVERIFY(oldButton->hasFocus());

        auto* next = new QWidget;
        auto* column = new QVBoxLayout(next);
        column->addWidget(new QPushButton(QStringLiteral("first")));
        column->addWidget(new QPushButton(QStringLiteral("second")));
        // The switch fades, yet the next check runs before any event is handled: the focus must be
        // gone by the time setCurrent() returns.
        switcher->setCurrent(next, true);
        QCOMPARE(QApplication::focusWidget(), nullptr);
    }

    void aFocusedFieldScrollsIntoView_data()
    {
        QTest::addColumn<int>("fieldTop");  // in a column 2,000 px high, seen 200 px at a time
        QTest::addColumn<bool>("atTheMark");
        QTest::newRow("far below the view: brought up to the mark") << 900 << true;
        QTest::newRow("just below the view") << 190 << true;
        // Suppose a field 40 px high in a 200 px view: the mark is (200 - 40) * 0.15 = 24. A top
        // at 10 would need the bar at -14, so it stays at its start; a top at 1950 would need
        // 1926, past the end at 2000 - 200 = 1800.
        QTest::newRow("near the top: the bar's start") << 10 << false;
        QTest::newRow("near the end: the bar's end") << 1950 << false;
    }

    // A field that takes the keyboard's focus inside a scroll area is brought into view a
    // moment later, its top at 15 % of the free height where the bar can go that far.
    void aFocusedFieldScrollsIntoView()
    {
        QFETCH(int, fieldTop);
        QFETCH(bool, atTheMark);
        QScrollArea area;
        auto* column = new QWidget;
        column->resize(300, 2000);
        auto* field = new SField(column);
        field->setGeometry(10, fieldTop, 280, field->height());
        area.setWidget(column);
        // A horizontal bar would take height from the viewport and so change the free height that
        // the mark is computed from.
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.resize(320, 200);
        area.show();
        QVERIFY(QTest::qWaitForWindowActive(&area));
        field->input()->setFocus(Qt::TabFocusReason);

        const int freeHeight = area.viewport()->height() - field->height();
        // A lambda, because the position has to be measured again at every poll while the column
        // scrolls. 0 is the top edge of the view.
        const auto fieldTopInView = [&] { return field->mapTo(area.viewport(), QPoint()).y(); };
        QScrollBar* bar = area.verticalScrollBar();
        // The mark can fall between pixels while the bar moves in whole ones, hence the half pixel
        // of tolerance. Off the mark, the row's position tells which end to expect: 10 is above
        // half the view and means the start, 1950 means the end.
        if (atTheMark)
            QTRY_VERIFY(qAbs(fieldTopInView() - freeHeight * SField::scrollAlignment) <= 0.5);
        else if (fieldTop < area.viewport()->height() / 2)
            QTRY_COMPARE(bar->value(), bar->minimum());
        else
            QTRY_COMPARE(bar->value(), bar->maximum());
        // Whichever way the bar went, the whole field has to be inside the view.
        QVERIFY(fieldTopInView() >= 0);
        QVERIFY(fieldTopInView() + field->height() <= area.viewport()->height());
    }

    void badFontFilesAreNamed()
    {
        // One expected file name exists here but holds plain text, and the others do not exist.
        // Each bundled file must therefore give exactly one message, of one kind or the other.
        QTemporaryDir folder;
        QFile broken(folder.filePath(QStringLiteral("lucide.ttf")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a font");
        // Closing writes the buffered bytes out before the loader opens the file.
        broken.close();

        const QStringList problems = fonts::loadFonts(folder.path());
        QCOMPARE(problems.size(), fonts::bundledFontFiles().size());
        QVERIFY(problems.contains(QStringLiteral("Font file could not be read: %1").arg(broken.fileName())));
        QVERIFY(problems.contains(QStringLiteral("Font file missing: %1").arg(folder.filePath("Inter-Bold.ttf"))));
    }

    void pressStaysVisibleAtLeast100ms_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<bool>("releaseInside");
        QTest::addColumn<int>("pendingMs");  // -1: springs back at once
        QTest::addColumn<bool>("tapped");
        // Let go after 30 ms, so 100 - 30 = 70 ms of the minimum are still to be shown.
        QTest::newRow("quick tap") << 30 << true << 70 << true;
        // The boundary: at 100 ms nothing is left, and the answer is -1, not 0.
        QTest::newRow("exactly 100 ms") << 100 << true << -1 << true;
        QTest::newRow("long press") << 400 << true << -1 << true;
        // The minimum applies to taps only: a release outside springs back at once, although just
        // 30 ms have passed.
        QTest::newRow("cancelled quick press") << 30 << false << -1 << false;
    }

    void pressStaysVisibleAtLeast100ms()
    {
        QFETCH(int, holdMs);
        QFETCH(bool, releaseInside);
        QFETCH(int, pendingMs);
        QFETCH(bool, tapped);

        // The hold is measured on this clock, which moves only through advance(). Real time spent
        // waiting for the shrink below must not count, or 70 ms would not come out exactly.
        platform::ManualClock clock(QDateTime(QDate(2025, 3, 1), QTime(10, 0)));
        platform::setClock(&clock);
        int taps = 0;
        PressScale area(new QWidget);
        area.resize(100, 40);
        area.setOnTap([&taps] { ++taps; });

        QTest::mousePress(&area, Qt::LeftButton, {}, QPoint(50, 20));
        QVERIFY(area.isPressed());
        // Waits until the area has fully shrunk, so the final return to 1.0 is a real movement.
        QTRY_COMPARE(area.currentScale(), PressScale::pressedScale);
        clock.advance(holdMs);
        // The area is 100 by 40, so x = 500 lies outside it and cancels the tap.
        QTest::mouseRelease(&area, Qt::LeftButton, {}, releaseInside ? QPoint(50, 20) : QPoint(500, 20));

        QCOMPARE(taps, tapped ? 1 : 0);
        QCOMPARE(area.pendingReleaseMs(), pendingMs);
        // The area may look pressed after the release only while a delayed release is pending: yes
        // with 70, no with -1.
        QCOMPARE(area.isPressed(), pendingMs > 0);
        // The manual clock is not moved again, so the delayed release has to fire in real time.
        QTRY_VERIFY(!area.isPressed());
        QTRY_COMPARE(area.currentScale(), 1.0);
    }

    void pressScaleWithoutOnTapIsInert()
    {
        PressScale area(new QWidget);
        area.resize(100, 40);
        QTest::mousePress(&area, Qt::LeftButton, {}, QPoint(50, 20));
        // Checked between press and release, the moment when an area with a handler reports itself
        // pressed.
        QVERIFY(!area.isPressed());
        QCOMPARE(area.currentScale(), 1.0);
        QTest::mouseRelease(&area, Qt::LeftButton, {}, QPoint(50, 20));
    }

    void buttonStates_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("takesTaps");
        QTest::addColumn<bool>("dimmed");
        QTest::newRow("enabled") << true << false << true << false;
        QTest::newRow("disabled") << false << false << false << true;
        // Loading refuses taps but keeps the full colour, which is why taking taps and being
        // dimmed are separate columns.
        QTest::newRow("loading") << true << true << false << false;
    }

    void buttonStates()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, loading);
        QFETCH(bool, takesTaps);
        QFETCH(bool, dimmed);

        ButtonOnPage shown(QStringLiteral("primary"));
        // Measured before any state is set: a button that starts loading must not push its
        // neighbours around.
        const QSize idleSize = shown.button->sizeHint();
        int taps = 0;
        shown.button->setOnTap([&taps] { ++taps; });
        shown.button->setEnabled(enabled);
        shown.button->setLoading(loading);

        QCOMPARE(shown.button->sizeHint(), idleSize);
        const QColor fill = shown.fill();
        // A disabled button is half opaque, so its brand colour is expected halfway to white on
        // this page.
        QVERIFY2(near(fill, dimmed ? halfOverWhite(palette::brand) : palette::brand), qPrintable(fill.name()));

        PressScale* area = shown.pressArea();
        // Taps are taken by the PressScale inside the button, so the click is sent straight to it.
        QTest::mouseClick(area, Qt::LeftButton, {}, area->rect().center());
        QCOMPARE(taps, takesTaps ? 1 : 0);
        QCOMPARE(area->isInert(), !takesTaps);
    }

    void unknownVariantLooksPrimary()
    {
        ButtonOnPage primary(QStringLiteral("primary"));
        ButtonOnPage unknown(QStringLiteral("fancy"));
        ButtonOnPage outline(QStringLiteral("outline"));
        // Compares whole pictures, so a difference in label, border or fill would count. The
        // outline check that follows proves that such a comparison can tell variants apart.
        QCOMPARE(unknown.page.grab().toImage(), primary.page.grab().toImage());
        QVERIFY(outline.page.grab().toImage() != primary.page.grab().toImage());
        QVERIFY(near(outline.fill(), Qt::white));
    }

    void cappedScrollAreaIsAsHighAsItsContent_data()
    {
        QTest::addColumn<int>("paragraphs");
        QTest::addColumn<bool>("capped");
        QTest::newRow("short text") << 1 << false;
        QTest::newRow("long text") << 30 << true;
    }
    void cappedScrollAreaIsAsHighAsItsContent()
    {
        QFETCH(int, paragraphs);
        QFETCH(bool, capped);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        for (int i = 0; i < paragraphs; ++i) {
            auto* text = new QLabel(QStringLiteral("A paragraph of the terms that wraps onto a second line here."));
            text->setWordWrap(true);
            column->addWidget(text);
        }
        // The stretch takes up spare height, so the labels are not spread out when the content is
        // taller than its text.
        column->addStretch();
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        auto* area = new CappedScrollArea(content, 200);
        layout->addWidget(area);
        // Takes the rest of the 600 px page, leaving the area at the height it asks for itself.
        layout->addStretch();
        page.resize(300, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // Wrapped text needs more height the narrower it is, so the need is computed at the width
        // the area really received, which is known only after the page has been laid out.
        const int needed = content->heightForWidth(area->width());
        QCOMPARE(area->height(), capped ? 200 : needed);
        // A maximum of 0 means there is nothing to scroll: short text must fit completely, not
        // just nearly.
        QCOMPARE(area->verticalScrollBar()->maximum() > 0, capped);
    }

    void avatarPhoto_data()
    {
        QTest::addColumn<QString>("path");  // empty: an address that is not http(s)
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("showsPhoto");
        const QByteArray png = pngBytes();
        QTest::newRow("picture") << "/p.png" << 200 << png << true;
        // The body is a good picture, so only the status can be the reason for showing none.
        QTest::newRow("not found") << "/p.png" << 404 << png << false;
        QTest::newRow("not a picture") << "/p.png" << 200 << QByteArray("<html>hi</html>") << false;
        // A valid picture followed by 11 * 1024 * 1024 zero bytes: its start would decode, so the
        // size has to be what rejects it.
        QTest::newRow("over 10 MB") << "/p.png" << 200 << png + QByteArray(11 * 1024 * 1024, '\0') << false;
        QTest::newRow("file address") << QString() << 0 << QByteArray() << false;
    }

    void avatarPhoto()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, showsPhoto);

        ScriptedHttpServer server;
        server.answerWith({status, body});
        // Both avatars come from the same recipe, so the photo is the only thing in which their
        // pictures can differ.
        const auto makeAvatar = [] {
            auto* avatar = new InitialsAvatar;
            avatar->setDiameter(40);
            avatar->setInitials(QStringLiteral("NB"));
            return avatar;
        };
        std::unique_ptr<InitialsAvatar> plain(makeAvatar());
        std::unique_ptr<InitialsAvatar> avatar(makeAvatar());
        // Connected before the address is set, so a signal sent at once for a refused address is
        // counted too.
        QSignalSpy settled(avatar.get(), &InitialsAvatar::photoSettled);
        avatar->setPhotoUrl(path.isEmpty() ? QStringLiteral("file:///etc/hostname") : server.origin() + path);
        // Success and failure alike must be announced, and exactly once.
        QTRY_COMPARE(settled.size(), 1);

        QCOMPARE(settled.first().first().toBool(), showsPhoto);
        QCOMPARE(avatar->showsPhoto(), showsPhoto);
        // Without a photo the avatar must match, pixel for pixel, one that was never given an
        // address.
        QCOMPARE(avatar->grab().toImage() == plain->grab().toImage(), !showsPhoto);
    }

    // A picture still loading when its network manager goes (the shared one goes with the
    // application) ends with no picture instead of waiting for good.
    void photoLoadEndsWithItsNetwork()
    {
        ScriptedHttpServer server;
        server.answerWith({200, pngBytes(), {}, 60'000});
        // Made on the heap because the test destroys it in the middle of the load.
        auto* network = new QNetworkAccessManager;
        QCoro::Task<std::optional<QImage>> load = platform::loadNetworkImage(QUrl(server.origin() + "/p.png"), network);
        // The request has reached the server, so the load is truly under way when the manager is
        // deleted. Without this wait, a load that never started could pass.
        QTRY_COMPARE(server.requests.size(), 1);
        QVERIFY(!load.isReady());
        delete network;
        QTRY_VERIFY(load.isReady());
        // The task has already finished, so this only takes out its result. An empty optional
        // means no picture.
        QVERIFY(!QCoro::waitFor(std::move(load)).has_value());
    }

    void externalAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("external");
        QTest::addColumn<bool>("fromDocument");
        QTest::newRow("https") << "https://mivora.ge/pricing" << true << true;
        // Plain http may be opened as an outside link but not as a document. The two loopback rows
        // are the exception: there a document may use http as well.
        QTest::newRow("http") << "http://mivora.ge/" << true << false;
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/files/a.pdf" << true << true;
        QTest::newRow("http localhost") << "http://localhost/files/a.pdf" << true << true;
        QTest::newRow("webcam settings") << "ms-settings:privacy-webcam" << true << false;
        QTest::newRow("microphone settings") << "ms-settings:privacy-microphone" << true << false;
        QTest::newRow("other settings page") << "ms-settings:windowsupdate" << false << false;
        // The settings pages are matched whole, so one added query is enough to refuse a page that
        // is otherwise allowed.
        QTest::newRow("settings with extras") << "ms-settings:privacy-webcam?x=1" << false << false;
        QTest::newRow("file") << "file:///etc/passwd" << false << false;
        QTest::newRow("script") << "javascript:alert(1)" << false << false;
        // The third slash leaves the host empty; an https scheme alone is not enough.
        QTest::newRow("no host") << "https:///path" << false << false;
    }

    void externalAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, external);
        QFETCH(bool, fromDocument);

        QList<QUrl> opened;
        // Records the address and reports success, so no browser is started by the test.
        platform::setUrlOpener([&opened](const QUrl& url) {
            opened << url;
            return true;
        });
        const bool openedExternal = platform::openExternalUrl(QUrl(address));
        const bool openedDocument = platform::openDocumentUrl(QUrl(address));
        // Done before the checks, because a failed check returns at once and would leave an opener
        // that refers to the local list.
        platform::setUrlOpener({});

        QCOMPARE(openedExternal, external);
        QCOMPARE(openedDocument, fromDocument);
        // Counts the calls that got through: 2 for https, 1 for plain http, 0 for file. A refused
        // address must not even reach the opener.
        QCOMPARE(opened.size(), int(external) + int(fromDocument));
    }

    // A label restyled after it was first shown (a roster row given a new entry) keeps its
    // colour and font when it is polished again.
    void restyledWidgetsKeepTheirLook_data()
    {
        QTest::addColumn<bool>("newParent");
        QTest::newRow("moved to a new parent") << true;
        QTest::newRow("a style sheet set on its container") << false;
    }

    void restyledWidgetsKeepTheirLook()
    {
        QFETCH(bool, newParent);
        // Declared before the page, so the page is destroyed first and the plain style comes back
        // after it.
        const ThemedApplication themed;
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        auto* label = new QLabel(QStringLiteral("Ana"));
        layout->addWidget(label);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // Applied after the label was shown and so already polished once; the second polish below
        // is the one that could undo it.
        T::ui(17, 600, palette::white).applyTo(label);
        if (newParent) {
            auto* card = new QWidget;
            layout->addWidget(card);
            label->setParent(card);
            // Changing the parent hides a widget, so it has to be shown again.
            label->show();
        } else {
            // The rule matches no widget here. Setting a style sheet is enough to make Qt polish
            // the children again.
            page.setStyleSheet(QStringLiteral("#card { border: none; }"));
        }
        label->ensurePolished();

        QCOMPARE(label->palette().color(QPalette::WindowText), palette::white);
        QCOMPARE(label->font().pixelSize(), 17);
    }

    // The theme's scroll bars: slim, a transparent track, a translucent handle that shows on
    // light and dark pages, and a click on the track pages (there are no arrow buttons).
    void slimScrollBars_data()
    {
        QTest::addColumn<QColor>("page");
        QTest::addColumn<QColor>("handle");
        QTest::newRow("light page") << palette::white << palette::ink;
        QTest::newRow("dark lesson screen") << QColor(0x0B0B0C) << palette::white;
    }

    void slimScrollBars()
    {
        QFETCH(QColor, page);
        QFETCH(QColor, handle);
        const ThemedApplication themed;
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette colours = window.palette();
        colours.setColor(QPalette::Window, page);
        window.setPalette(colours);
        auto* bar = new QScrollBar(Qt::Vertical, &window);
        // The handle's share is 100 / (900 + 100), a tenth of the track. On a bar 200 px long
        // without arrows that is 20 px, so at the bottom it covers about 180 to 199: row 182 hits
        // the handle and row 50 the bare track.
        bar->setRange(0, 900);
        bar->setPageStep(100);
        bar->setValue(900);  // the handle at the bottom, away from where the pointer rests
        bar->resize(bar->sizeHint().width(), 200);
        window.resize(bar->size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(bar->width(), 10);
        const QImage picture = window.grab().toImage();
        const qreal alpha = 56 / 255.0;
        // Ordinary source-over blending per channel. White over a page channel of 11 gives about
        // 0.22 * 255 + 0.78 * 11, or 65.
        const auto blend = [&](qreal over, qreal under) { return alpha * over + (1 - alpha) * under; };
        const QColor shown = QColor::fromRgbF(blend(handle.redF(), page.redF()), blend(handle.greenF(), page.greenF()),
                                              blend(handle.blueF(), page.blueF()));
        QVERIFY2(near(picture.pixelColor(5, 182), shown), qPrintable(picture.pixelColor(5, 182).name()));
        // At the left edge beside the handle and on the track above it, the page's colour must
        // come through unchanged.
        QCOMPARE(picture.pixelColor(0, 182), page);
        QCOMPARE(picture.pixelColor(5, 50), page);

        // The click lands above the handle, so it moves the bar up by one page step, 900 - 100 =
        // 800. An arrow button there would move it by a single step instead.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(5, 10));
        QCOMPARE(bar->value(), 800);
    }
};

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
