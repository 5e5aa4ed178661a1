/*
 * Checks how a HoverButton turns mouse events into taps and picks its background colour. Clicks
 * are synthesised by QTest, while hover() and leave() send enter and leave events straight to the
 * widget, so neither depends on the real pointer. Actions are small lambdas that count their runs
 * or throw. The background test is a table: its _data slot supplies rows to the slot of the same
 * name.
 */
#include "app/theme/palette.h"
#include "app/widgets/hover_button.h"

#include <QEnterEvent>
#include <QLabel>
#include <QtTest>

namespace {

void hover(QWidget* widget)
{
    // Position (2, 2) is inside the button in both coordinate systems. sendEvent delivers
    // synchronously and does not take ownership, so the event can live on the stack.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(widget, &enter);
}

void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

const QColor base = QColor(Qt::white);
const QColor hoverColour = palette::lightFill;

}  // namespace

class TestShellControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tapsReachTheActionOverTheWholeBox()
    {
        int taps = 0;
        auto* label = new QLabel(QStringLiteral("Calendar"));
        HoverButton button(label);
        button.setPadding(QMargins(12, 8, 12, 8));
        button.setOnTap([&taps] { ++taps; });
        button.resize(200, 40);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));

        // The child never takes the mouse, so a click on its text lands on the button.
        const QPoint onLabel = label->geometry().center();
        QCOMPARE(button.childAt(onLabel), nullptr);
        QTest::mouseClick(&button, Qt::LeftButton, {}, onLabel);
        // (2, 2) lies in the 12 by 8 padding, outside the label, and still counts as the second
        // tap.
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(taps, 2);
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);

        // A press that ends outside the box is no tap.
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
        // x = 500 is far beyond the width of 200, so the count stays at 2.
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(500, 5));
        QCOMPARE(taps, 2);
    }

    void withoutAnActionItIgnoresTapsAndKeepsTheCursor()
    {
        HoverButton button(new QLabel(QStringLiteral("Disabled")));
        button.setOnTap([] {});
        // An empty action replaces the one just set, which must also undo the hand cursor.
        button.setOnTap({});
        button.resize(120, 40);
        QVERIFY(!button.isTappable());
        QCOMPARE(button.cursor().shape(), Qt::ArrowCursor);
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    }

    // The failure ends in the log, not in the event loop, and the button keeps working.
    void aThrowingActionStaysInside()
    {
        HoverButton button;
        int runs = 0;
        button.setOnTap([&runs] {
            ++runs;
            throw std::runtime_error("boom");
        });
        button.resize(40, 40);
        for (int tap = 1; tap <= 2; ++tap) {
            // Each call covers one message and fails the test if it does not come, so it is
            // repeated for each tap.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^A button's action failed: .*runtime_error")));
            QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
            QCOMPARE(runs, tap);
        }
    }

    void backgroundUnderThePointer_data()
    {
        QTest::addColumn<bool>("withHoverColour");
        QTest::addColumn<bool>("tappable");
        QTest::addColumn<QColor>("hovered");
        QTest::newRow("hover colour") << true << true << hoverColour;
        // Sidebar rows: no hover colour, so they keep their background.
        QTest::newRow("no hover colour") << false << true << base;
        // A hover colour alone changes nothing; the button also needs an action.
        QTest::newRow("inactive button") << true << false << base;
    }

    void backgroundUnderThePointer()
    {
        QFETCH(bool, withHoverColour);
        QFETCH(bool, tappable);
        QFETCH(QColor, hovered);
        HoverButton button;
        button.setColor(base);
        if (withHoverColour)
            button.setHoverColor(hoverColour);
        if (tappable)
            button.setOnTap([] {});
        button.resize(80, 40);

        hover(&button);
        QVERIFY(button.isHovered());
        QCOMPARE(button.targetBackground(), hovered);
        leave(&button);
        QVERIFY(!button.isHovered());
        QCOMPARE(button.targetBackground(), base);
    }
};

QTEST_MAIN(TestShellControls)
#include "tst_shell_controls.moc"
