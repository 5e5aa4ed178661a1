#include "app/screens/home/room_chat_panel.h"
#include "app/screens/home/room_screen_controls.h"
#include "app/widgets/hover_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QtTest>

namespace {

RoomChatLine line(const QString& id, const QString& text, QDateTime at = QDateTime::currentDateTime(), bool mine = false)
{
    return RoomChatLine{id, QStringLiteral("Ana"), text, at, mine};
}

}  // namespace

class TestRoomChatPanel : public QObject {
    Q_OBJECT

private slots:
    void emptyChatShowsItsNoteAndNoList()
    {
        room_chat::ChatPanel panel([] {}, [] {});
        panel.show();
        QVERIFY(panel.emptyNote()->isVisible());
        QVERIFY(!panel.list()->isVisible());

        panel.setLines({line(QStringLiteral("a-1"), QStringLiteral("hi"))});
        QVERIFY(!panel.emptyNote()->isVisible());
        QVERIFY(panel.list()->isVisible());
        panel.setLines({});
        QVERIFY(panel.emptyNote()->isVisible());
        QVERIFY(panel.items().isEmpty());
    }

    void linesKeepTheirOrderAndShowTextAsTyped()
    {
        room_chat::ChatPanel panel([] {}, [] {});
        const QList<RoomChatLine> first{line(QStringLiteral("a-1"), QStringLiteral("<i>one</i> & <a href=x>two</a>"))};
        panel.setLines(first);
        QWidget* kept = panel.items().constFirst();
        panel.setLines(first + QList{line(QStringLiteral("a-2"), QStringLiteral("three"))});
        QCOMPARE(panel.items().size(), 2);
        QCOMPARE(panel.items().constFirst(), kept);

        const QList<QLabel*> labels = kept->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.constFirst()->text(), QStringLiteral("<i>one</i> & <a href=x>two</a>"));
        QCOMPARE(labels.constFirst()->textFormat(), Qt::PlainText);

        // A list that no longer continues the shown one (the oldest lines went) is rebuilt.
        panel.setLines({line(QStringLiteral("a-2"), QStringLiteral("three"))});
        QCOMPARE(panel.items().size(), 1);
        QCOMPARE(panel.items().constFirst()->findChild<QLabel*>()->text(), QStringLiteral("three"));
    }

    void timesAreLocal24Hour_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("shown");
        QTest::newRow("morning") << QTime(9, 5) << "09:05";
        QTest::newRow("evening") << QTime(21, 30) << "21:30";
        QTest::newRow("midnight") << QTime(0, 0) << "00:00";
    }

    void timesAreLocal24Hour()
    {
        QFETCH(QTime, time);
        QFETCH(QString, shown);
        const QDateTime local(QDate(2025, 3, 30), time);
        QCOMPARE(room_chat::lineTime(local), shown);
        QCOMPARE(room_chat::lineTime(local.toUTC()), shown);
    }

    void enterAndTheSendButtonBothSend()
    {
        int sends = 0;
        int closes = 0;
        room_chat::ChatPanel panel([&] { ++sends; }, [&] { ++closes; });
        panel.show();
        QTest::keyClick(panel.composer(), Qt::Key_Return);
        QTest::mouseClick(panel.sendButton(), Qt::LeftButton, {}, panel.sendButton()->rect().center());
        QCOMPARE(sends, 2);
        QTest::mouseClick(panel.closeButton(), Qt::LeftButton, {}, panel.closeButton()->rect().center());
        QCOMPARE(closes, 1);
    }

    void badgeShowsAtMost99Plus_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << 0 << "";
        QTest::newRow("some") << 7 << "7";
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("100") << 100 << "99+";
        QTest::newRow("150") << 150 << "99+";
    }

    void badgeShowsAtMost99Plus()
    {
        QFETCH(int, count);
        QFETCH(QString, shown);
        room_controls::RoundBtn button;
        button.set(0xE117, QStringLiteral("chat"), std::nullopt, count);
        QCOMPARE(button.badgeText(), shown);
    }
};

QTEST_MAIN(TestRoomChatPanel)
#include "tst_room_chat_panel.moc"
