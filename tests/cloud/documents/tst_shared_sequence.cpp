#include "platform/cloud/shared_sequence.h"

#include <QRandomGenerator>
#include <QtTest>

using cloud::SharedSequence;

// The block tree that live query results are kept in, against a plain list doing the same
// edits: its blocks split, empty and are shared with copies that must never change.
class TestSharedSequence : public QObject {
    Q_OBJECT

private slots:
    void editsMatchAPlainListAndLeaveCopiesAlone_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("inserts");   // weights of the three edits
        QTest::addColumn<int>("removals");
        QTest::addColumn<int>("replacements");
        QTest::addColumn<QString>("where");  // "front", "back" or "anywhere"
        QTest::addColumn<bool>("shrinkAfterHalf");  // then only removals, down to nothing
        QTest::newRow("appending") << 3000 << 1 << 0 << 0 << "back" << false;
        QTest::newRow("prepending") << 3000 << 1 << 0 << 0 << "front" << false;
        QTest::newRow("inserting anywhere") << 3000 << 1 << 0 << 0 << "anywhere" << false;
        QTest::newRow("growing with removals and replacements") << 6000 << 3 << 2 << 1 << "anywhere" << false;
        QTest::newRow("emptied from anywhere") << 6000 << 1 << 0 << 0 << "anywhere" << true;
        QTest::newRow("emptied from the front") << 6000 << 1 << 0 << 0 << "front" << true;
        QTest::newRow("emptied from the back") << 6000 << 1 << 0 << 0 << "back" << true;
    }
    void editsMatchAPlainListAndLeaveCopiesAlone()
    {
        QFETCH(int, steps);
        QFETCH(int, inserts);
        QFETCH(int, removals);
        QFETCH(int, replacements);
        QFETCH(QString, where);
        QFETCH(bool, shrinkAfterHalf);

        QRandomGenerator random(11);
        SharedSequence<QString> sequence;
        QList<QString> model;
        QList<std::pair<SharedSequence<QString>, QList<QString>>> copies;
        const auto place = [&](qsizetype size) -> qsizetype {
            if (where == u"front")
                return 0;
            if (where == u"back")
                return size;
            return random.bounded(size + 1);
        };
        for (int step = 0; step < steps; ++step) {
            const int edit = random.bounded(inserts + removals + replacements);
            const bool shrinking = shrinkAfterHalf && step >= steps / 2;
            const QString element = QString::number(step);
            if (!shrinking && (model.isEmpty() || edit < inserts)) {
                const qsizetype at = place(model.size());
                sequence.insert(at, element);
                model.insert(at, element);
            } else if (shrinking || edit < inserts + removals) {
                const qsizetype at = std::min(place(model.size() - 1), model.size() - 1);
                sequence.removeAt(at);
                model.removeAt(at);
            } else {
                const qsizetype at = random.bounded(model.size());
                sequence.replace(at, element);
                model.replace(at, element);
            }
            if (step % 97 == 0)
                copies.append({sequence, model});
            QCOMPARE(sequence.size(), model.size());
        }
        QCOMPARE(sequence.isEmpty(), shrinkAfterHalf);

        QCOMPARE(sequence.toList(), model);
        QCOMPARE(QList<QString>(sequence.crbegin(), sequence.crend()), QList<QString>(model.crbegin(), model.crend()));
        for (qsizetype i = 0; i < model.size(); i += 7)
            QCOMPARE(sequence.at(i), model.at(i));
        QCOMPARE(sequence.value(model.size()), QString());
        for (const auto& [copy, expected] : std::as_const(copies))
            QCOMPARE(copy.toList(), expected);
        QVERIFY(sequence == SharedSequence<QString>(model));
    }
};

QTEST_GUILESS_MAIN(TestSharedSequence)
#include "tst_shared_sequence.moc"
