#include "app/screens/shell/conversation_list.h"
#include "tests/support/english_at_fixed_time.h"

#include <QScrollBar>
#include <QtTest>

using namespace conversation;

namespace {

const QDateTime now(QDate(2025, 3, 14), QTime(15, 30));
const QString me = QStringLiteral("ana");

// Message `number` of a history, a minute after the one before, in runs of three per
// sender; every fifth is long enough to wrap and every seventh of mine carries a file.
ChatMessage messageNumber(int number)
{
    ChatMessage message;
    message.senderUid = (number / 3) % 2 ? me : QStringLiteral("ben");
    message.senderName = message.senderUid + QStringLiteral(" Surname");
    message.text = number % 5 ? QStringLiteral("message %1").arg(number)
                              : QStringLiteral("message %1 ").arg(number).repeated(12);
    if (number % 7 == 0 && message.senderUid == me)
        message.attachment = ChatAttachment{QStringLiteral("https://x/%1.pdf").arg(number), "notes.pdf", "application/pdf", 2048};
    message.createdAt = cloud::Timestamp::fromDateTime(now.addSecs(qint64(number - 100'000) * 60));
    return message;
}

QList<ChatMessage> history(int first, int last)
{
    QList<ChatMessage> messages;
    for (int number = first; number <= last; ++number)
        messages.append(messageNumber(number));
    return messages;
}

// Where every row belongs: one under the other at its height for the view's width, the
// last above the bottom margin of the column.
QList<QRect> expectedBoxes(const ConversationList& list)
{
    const QList<MessageRow*> rows = list.rows();
    const int width = list.viewport()->width();
    QList<QRect> boxes(rows.size());
    int bottom = list.widget()->height() - 16;
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const int height = rows[i]->heightForWidth(width);
        boxes[i] = QRect(0, bottom - height, width, height);
        bottom -= height;
    }
    return boxes;
}

// Every row that reaches into the view is shown in its place, and rows far from it are not
// shown.
QString rowsShownWrongly(const ConversationList& list)
{
    const QRect view(0, list.offset(), list.viewport()->width(), list.viewport()->height());
    const QRect farFromView = view.adjusted(0, -2 * view.height(), 0, 2 * view.height());
    const QList<MessageRow*> rows = list.rows();
    const QList<QRect> boxes = expectedBoxes(list);
    if (!boxes.isEmpty() && boxes.first().top() < 0)
        return QStringLiteral("the rows do not fit the column");
    for (int i = 0; i < rows.size(); ++i) {
        if (boxes[i].intersects(view) && rows[i]->isHidden())
            return QStringLiteral("row %1 in view is hidden").arg(i);
        if (!boxes[i].intersects(farFromView) && !rows[i]->isHidden())
            return QStringLiteral("row %1 far from the view is shown").arg(i);
        if (!rows[i]->isHidden() && rows[i]->geometry() != boxes[i])
            return QStringLiteral("row %1 is out of place").arg(i);
    }
    return {};
}

}  // namespace

class TestConversationList : public QObject {
    Q_OBJECT

    EnglishAtFixedTime fixedTime{now};
    std::unique_ptr<ConversationList> list;

    void showList(const QSize& size)
    {
        list = std::make_unique<ConversationList>([](const ChatAttachment&) {});
        list->resize(size);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    }

private Q_SLOTS:
    void cleanup() { list.reset(); }

    void changes_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("older page") << "older";
        QTest::newRow("new message") << "new";
        QTest::newRow("narrower view") << "narrower";
        QTest::newRow("taller view") << "taller";
        QTest::newRow("message edited in the middle") << "edited";
    }

    // Whatever changes, the rows stand one under the other at their measured heights, the
    // rows of unchanged messages are kept, and only the rows near the view are shown.
    void changes()
    {
        QFETCH(QString, change);
        showList(QSize(520, 400));
        list->setMessages(history(1000, 1299), me);
        QCoreApplication::processEvents();
        const QList<MessageRow*> before = list->rows();
        QCOMPARE(list->offset(), list->maxOffset());
        QCOMPARE(rowsShownWrongly(*list), QString());

        QList<MessageRow*> kept = before;
        if (change == "older") {
            list->setMessages(history(970, 1299), me);
            // The old first row has a new predecessor, so it is drawn anew.
            QCOMPARE(list->rows().mid(31), before.mid(1));
            kept = before.mid(1);
        } else if (change == "new") {
            list->setMessages(history(1000, 1300), me);
            QCOMPARE(list->rows().mid(0, 300), before);
        } else if (change == "narrower") {
            list->resize(360, 400);
        } else if (change == "taller") {
            list->resize(520, 700);
        } else {
            QList<ChatMessage> messages = history(1000, 1299);
            messages[150].text = QStringLiteral("changed");
            list->setMessages(messages, me);
            QVERIFY(list->rows().at(150) != before.at(150));
            QCOMPARE(list->rows().mid(0, 150), before.mid(0, 150));
            QCOMPARE(list->rows().mid(152), before.mid(152));
            kept = before.mid(0, 150);
        }
        QCoreApplication::processEvents();
        for (MessageRow* row : std::as_const(kept))
            QVERIFY(list->rows().contains(row));
        QCOMPARE(list->offset(), list->maxOffset());
        QCOMPARE(rowsShownWrongly(*list), QString());

        for (const int offset : {list->maxOffset() / 2, 0}) {
            list->verticalScrollBar()->setValue(offset);
            QCOMPARE(rowsShownWrongly(*list), QString());
        }
        QVERIFY(!list->rows().first()->isHidden());
        QCOMPARE(list->rows().first()->geometry().top(), 0);
        QVERIFY(list->rows().last()->isHidden());

        // A row far from the view is brought into it.
        MessageRow* nearEnd = list->rows().at(list->rows().size() - 5);
        list->ensureRowVisible(nearEnd, 20);
        QVERIFY(!nearEnd->isHidden());
        QCOMPARE(nearEnd->geometry().bottom() + 1 + 20, list->offset() + list->viewport()->height());
        QCOMPARE(rowsShownWrongly(*list), QString());
    }

    // A conversation shorter than the view sits at its bottom, and grows upwards.
    void shortConversationSitsAtTheBottom()
    {
        showList(QSize(520, 600));
        list->setMessages(history(1, 2), me);
        QCOMPARE(list->maxOffset(), 0);
        QCOMPARE(rowsShownWrongly(*list), QString());
        QCOMPARE(list->widget()->height(), list->viewport()->height());
        const int firstTop = list->rows().first()->geometry().top();
        list->setMessages(history(1, 3), me);
        QVERIFY(list->rows().first()->geometry().top() < firstTop);
        QCOMPARE(rowsShownWrongly(*list), QString());
        list->setMessages({}, me);
        QVERIFY(list->rows().isEmpty());
        QVERIFY(list->findChild<QWidget*>(QStringLiteral("noMessages"))->isVisible());
    }

    // The row holding the keyboard focus stays shown when the view scrolls away from it,
    // so the focus, and the view, stay where they are.
    void focusedRowStaysWhenScrolledAway()
    {
        showList(QSize(520, 400));
        list->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(list.get()));
        list->setMessages(history(1000, 1299), me);
        QCoreApplication::processEvents();
        MessageRow* withCard = nullptr;
        for (MessageRow* row : list->rows()) {
            if (row->card() && !row->isHidden())
                withCard = row;
        }
        QVERIFY(withCard);
        withCard->card()->setFocus();
        QVERIFY(withCard->card()->hasFocus());
        list->verticalScrollBar()->setValue(0);
        QCOMPARE(list->offset(), 0);
        QVERIFY(withCard->card()->hasFocus());
        QVERIFY(!withCard->isHidden());
    }
};

QTEST_MAIN(TestConversationList)
#include "tst_conversation_list.moc"
