// The code boxes of the sign-in sheets and the reset code's resend countdown.

#include "app/screens/auth/otp_boxes.h"
#include "app/screens/auth/resend_countdown.h"
#include "platform/system/clock.h"

#include <QApplication>
#include <QClipboard>
#include <QtTest>

namespace {

// Boxes in a shown window, recording what they report.
struct BoxesFixture {
    // Parent of the boxes, and so their owner; the plain pointer below is valid as long as the
    // window lives.
    QWidget window;
    OtpBoxes* boxes;
    QStringList changes;
    int completions = 0;

    BoxesFixture()
    {
        // The first callback receives the whole code after a change, the second is told that the
        // code became complete.
        boxes = new OtpBoxes([this](const QString& code) { changes << code; }, [this] { ++completions; }, &window);
        window.resize(400, 100);
        window.show();
        window.activateWindow();
        // Keyboard focus is only given within an active window, so the tests wait for activation
        // and then for the first box to take the focus by itself.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(boxes->box(0)->hasFocus());
    }

    // Returns -1 when no box has the focus, which is the state after typing completes the code.
    int focusedBox() const
    {
        for (int i = 0; i < OtpBoxes::boxCount; ++i) {
            if (boxes->box(i)->hasFocus())
                return i;
        }
        return -1;
    }

    // One key press per code point (QTest's key clicks take Latin-1 only).
    void type(const QString& text)
    {
        // Splitting into code points sends an emoji as one press although it takes two UTF-16
        // units. Each press goes to whichever widget has the focus at that moment, so the text
        // follows the boxes as they move it; some widget must have the focus.
        for (const uint point : text.toUcs4()) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUcs4(reinterpret_cast<const char32_t*>(&point), 1));
            QApplication::sendEvent(QApplication::focusWidget(), &press);
        }
    }
    // Puts one text in each box and sets the focus itself, so the outcome does not depend on the
    // automatic move forward.
    void fill(const QStringList& texts)
    {
        for (int i = 0; i < texts.size(); ++i) {
            boxes->box(i)->setFocus();
            type(texts[i]);
        }
    }
};

}  // namespace

class TestCodeEntry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typingMovesForwardAndCompletesOnce()
    {
        BoxesFixture f;
        QList<int> focus;
        for (const QString& digit : {"1", "2", "3", "4"}) {
            f.type(digit);
            focus << f.focusedBox();
        }
        QCOMPARE(f.changes, (QStringList{"1", "12", "123", "1234"}));
        QCOMPARE(focus, (QList<int>{1, 2, 3, -1}));  // the last character takes the focus away
        QCOMPARE(f.completions, 1);
        QVERIFY(f.boxes->isComplete());
    }

    void deletingMovesBackWithoutCompleting()
    {
        BoxesFixture f;
        f.type("1234");
        // Forgets the four reports from typing, so only the deletion's report is left. The
        // completion count is kept and must stay at 1.
        f.changes.clear();
        f.boxes->box(2)->setFocus();
        // Puts the cursor behind the character so that Backspace has something to delete: 1234
        // loses its 3 and becomes 124.
        QTest::keyClick(f.boxes->box(2), Qt::Key_End);
        QTest::keyClick(f.boxes->box(2), Qt::Key_Backspace);
        QCOMPARE(f.changes, QStringList{"124"});
        QCOMPARE(f.focusedBox(), 1);
        QCOMPARE(f.completions, 1);
        QVERIFY(!f.boxes->isComplete());

        // A delete in an empty first box changes nothing and reports nothing.
        BoxesFixture empty;
        QTest::keyClick(empty.boxes->box(0), Qt::Key_Backspace);
        QVERIFY(empty.changes.isEmpty());
        QCOMPARE(empty.focusedBox(), 0);
    }

    void fillingTheLastEmptyBoxCompletes()
    {
        BoxesFixture f;
        f.boxes->box(3)->setFocus();
        f.type("4");
        QCOMPARE(f.focusedBox(), 3);  // the last box has no next one
        f.boxes->box(0)->setFocus();
        f.type("123");
        // The code joins the boxes in their order and skips empty ones, so 4 in the last box
        // followed by 1 in the first reads 14.
        QCOMPARE(f.changes, (QStringList{"4", "14", "124", "1234"}));
        QCOMPARE(f.completions, 1);
        QCOMPARE(f.focusedBox(), -1);  // straight out of the boxes, not into box 3
    }

    // One code point per box, whatever it is: the code is complete when four boxes hold one.
    void eachBoxHoldsOneCodePoint_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("complete");
        QTest::newRow("letters count like digits") << QStringList{"a", "B", "3", "z"} << "aB3z" << true;
        QTest::newRow("an emoji is one character") << QStringList{"1", "😀", "3", "4"} << "1😀34" << true;
        // Six UTF-16 units but three code points; counting units would wrongly call this complete.
        QTest::newRow("three emoji are three") << QStringList{"😀", "😀", "😀"} << "😀😀😀" << false;
    }
    void eachBoxHoldsOneCodePoint()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, code);
        QFETCH(bool, complete);
        BoxesFixture f;
        f.fill(typed);
        QCOMPARE(f.boxes->code(), code);
        QCOMPARE(f.boxes->isComplete(), complete);
        QCOMPARE(f.completions, complete ? 1 : 0);
        QCOMPARE(codePointCount(f.boxes->code()), typed.size());
    }

    void typingBesideACharacterReplacesIt()
    {
        BoxesFixture f;
        f.type("12");
        f.boxes->box(0)->setFocus();
        // With the cursor behind the 1, the 7 has to replace it rather than be refused by a full
        // box: 12 becomes 72.
        QTest::keyClick(f.boxes->box(0), Qt::Key_End);
        f.type("7");
        QCOMPARE(f.boxes->code(), QStringLiteral("72"));
    }

    // A paste is not spread over the boxes and nothing in it is filtered: the box keeps the
    // first code point, whatever it is, and the focus moves on as after typing.
    void pasteFillsOnlyItsOwnBox_data()
    {
        QTest::addColumn<int>("into");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("focused");
        QTest::newRow("whole code") << 0 << "1234" << "1" << 1;
        QTest::newRow("leading space kept") << 0 << " 12" << " " << 1;
        // The first box stays empty, so the code is just the a held by the second box.
        QTest::newRow("letters kept") << 1 << "ab" << "a" << 2;
        QTest::newRow("a character beyond UTF-16's first plane") << 0 << QString::fromUtf8("\U0001D7D9\U0001D7DA")
                                                                 << QString::fromUtf8("\U0001D7D9") << 1;
        // The last box has no next one, and with the others empty the code is incomplete, so the
        // focus stays.
        QTest::newRow("into the last box") << 3 << "98" << "9" << 3;
    }
    void pasteFillsOnlyItsOwnBox()
    {
        QFETCH(int, into);
        QFETCH(QString, pasted);
        QFETCH(QString, code);
        QFETCH(int, focused);
        BoxesFixture f;
        QApplication::clipboard()->setText(pasted);
        f.boxes->box(into)->setFocus();
        f.boxes->box(into)->paste();
        QCOMPARE(f.boxes->code(), code);
        QCOMPARE(f.boxes->box(into)->text(), code);
        QCOMPARE(f.focusedBox(), focused);
        QCOMPARE(f.completions, 0);
        // One report for the whole paste, not one for each pasted character.
        QCOMPARE(f.changes, QStringList{code});
    }

    // The countdown reads the program's clock, so a test moves time by hand.
    void countdownLabels_data()
    {
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("label");
        QTest::newRow("just sent") << 0 << 120 << "2:00";
        QTest::newRow("a second later") << 1000 << 119 << "1:59";
        // At 1400 ms there are 118.6 seconds left, shown as 119: a started second counts until it
        // is over.
        QTest::newRow("part of a second still waits") << 1400 << 119 << "1:59";
        QTest::newRow("65 left") << 55000 << 65 << "1:05";
        QTest::newRow("9 left") << 111000 << 9 << "0:09";
        QTest::newRow("done") << 120000 << 0 << "0:00";
        // Far beyond the 120 seconds the count stays at zero instead of going negative.
        QTest::newRow("long after") << 600000 << 0 << "0:00";
    }
    void countdownLabels()
    {
        QFETCH(int, elapsedMs);
        QFETCH(int, left);
        QFETCH(QString, label);
        platform::ManualClock clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
        // Installed before start(), which takes its starting time from the program's clock.
        platform::setClock(&clock);
        ResendCountdown countdown;
        countdown.start();
        clock.advance(elapsedMs);
        // Updates the count by hand, so the test does not wait for a real timer.
        countdown.tick();
        // The clock is a local object, and a failed comparison returns from the function at once,
        // so it is detached before the comparisons.
        platform::setClock(nullptr);
        QCOMPARE(countdown.secondsLeft(), left);
        QCOMPARE(ResendCountdown::label(countdown.secondsLeft()), label);
    }

    void countdownRestartsAndStopsAtZero()
    {
        platform::ManualClock clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
        platform::setClock(&clock);
        ResendCountdown countdown;
        QSignalSpy changes(&countdown, &ResendCountdown::changed);
        countdown.start();
        clock.advance(50000);
        countdown.tick();
        QCOMPARE(countdown.secondsLeft(), 70);
        countdown.start();  // a new send starts over
        QCOMPARE(countdown.secondsLeft(), 120);
        // Measured from the second start: 121 seconds is one more than the full count, which ends
        // at zero.
        clock.advance(121000);
        countdown.tick();
        QCOMPARE(countdown.secondsLeft(), 0);
        // Two starts and two ticks, with one signal for each.
        QCOMPARE(changes.size(), 4);
        platform::setClock(nullptr);
    }
};

// The boxes are widgets, so these tests need the full QApplication that QTEST_MAIN creates.
QTEST_MAIN(TestCodeEntry)
#include "tst_code_entry.moc"
