#include "app/screens/home/mini_call_panel.h"
#include "app/screens/home/room_tile.h"
#include "app/theme/icons.h"
#include "app/widgets/press_scale.h"
#include "platform/i18n/translator.h"

#include <QLabel>
#include <QScrollArea>
#include <QtTest>

namespace {

using Look = MiniButtonFace::Look;

// A panel whose actions count their taps.
struct Panel {
    QMap<QString, int> taps;
    MiniCallPanel panel{{
        [this] { ++taps[QStringLiteral("mic")]; },
        [this] { ++taps[QStringLiteral("cam")]; },
        [this] { ++taps[QStringLiteral("annotate")]; },
        [this] { ++taps[QStringLiteral("stopShare")]; },
        [this] { ++taps[QStringLiteral("leave")]; },
        [this] { ++taps[QStringLiteral("collapse")]; },
    }};

    explicit Panel(const MiniCallPanel::State& state, QSize size = QSize(460, 200))
    {
        panel.resize(size);
        panel.setState(state);
        panel.show();
    }
    PressScale* control(const char* name) const { return panel.control(QString::fromLatin1(name)); }
    MiniButtonFace* face(const char* name) const { return static_cast<MiniButtonFace*>(control(name)->child()); }
    void tap(const char* name) const
    {
        PressScale* target = control(name);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    }
    // The visible controls from left to right.
    QStringList row() const
    {
        QList<PressScale*> shown;
        for (const char* name : {"mic", "cam", "annotate", "stopShare", "expand", "leave"}) {
            if (control(name)->isVisible())
                shown << control(name);
        }
        std::sort(shown.begin(), shown.end(), [](PressScale* a, PressScale* b) { return a->x() < b->x(); });
        QStringList names;
        for (PressScale* press : shown)
            names << press->objectName();
        return names;
    }
};

MiniCallPanel::State tutorState()
{
    MiniCallPanel::State state;
    state.tiles = {{QStringLiteral("You"), nullptr, true, true}, {QStringLiteral("Ana"), nullptr, false, false}};
    state.isTutor = true;
    return state;
}

}  // namespace

class TestMiniCallPanel : public QObject {
    Q_OBJECT

private slots:
    void controlsFollowCollapseAndRole_data()
    {
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<bool>("isTutor");
        QTest::addColumn<QStringList>("row");
        QTest::newRow("tutor expanded") << false << true << QStringList{"mic", "cam", "annotate", "stopShare", "leave"};
        QTest::newRow("tutor collapsed")
            << true << true << QStringList{"mic", "cam", "annotate", "stopShare", "expand", "leave"};
        QTest::newRow("student expanded") << false << false << QStringList{"mic", "cam", "stopShare", "leave"};
    }

    void controlsFollowCollapseAndRole()
    {
        QFETCH(bool, collapsed);
        QFETCH(bool, isTutor);
        QFETCH(QStringList, row);
        MiniCallPanel::State state = tutorState();
        state.collapsed = collapsed;
        state.isTutor = isTutor;
        Panel panel(state, QSize(460, collapsed ? 64 : 200));
        QCOMPARE(panel.row(), row);
        QCOMPARE(panel.panel.header()->isVisible(), !collapsed);
        QCOMPARE(panel.panel.tileStrip()->isVisible(), !collapsed);
        QCOMPARE(panel.control("collapse")->isVisible(), !collapsed);

        panel.tap(collapsed ? "expand" : "collapse");
        QCOMPARE(panel.taps.value(QStringLiteral("collapse")), 1);
    }

    void controlsShowTheirState()
    {
        MiniCallPanel::State state = tutorState();
        state.micOn = false;
        state.camOn = true;
        state.annotating = true;
        Panel panel(state);
        QCOMPARE(panel.face("mic")->glyph(), icons::micOff);
        QCOMPARE(panel.face("mic")->look(), Look::Inactive);
        QCOMPARE(panel.control("mic")->toolTip(), i18n::tr(QStringLiteral("lobby.micOn")));
        QCOMPARE(panel.face("cam")->glyph(), icons::video);
        QCOMPARE(panel.face("cam")->look(), Look::Active);
        QCOMPARE(panel.control("cam")->toolTip(), i18n::tr(QStringLiteral("lobby.camOff")));
        QCOMPARE(panel.face("annotate")->look(), Look::Active);
        QCOMPARE(panel.control("annotate")->toolTip(), i18n::tr(QStringLiteral("room.annotateStop")));
        QCOMPARE(panel.face("leave")->look(), Look::Fixed);
    }

    void busyShareIgnoresOnlyTheStopPill()
    {
        MiniCallPanel::State state = tutorState();
        state.shareBusy = true;
        Panel panel(state);
        QCOMPARE(panel.face("stopShare")->opacity(), 0.5);
        panel.tap("stopShare");
        panel.tap("mic");
        panel.tap("leave");
        QCOMPARE(panel.taps.value(QStringLiteral("stopShare")), 0);
        QCOMPARE(panel.taps.value(QStringLiteral("mic")), 1);
        // Leaving from the mini window needs no confirmation: one tap is the leave.
        QCOMPARE(panel.taps.value(QStringLiteral("leave")), 1);

        state.shareBusy = false;
        panel.panel.setState(state);
        QCOMPARE(panel.face("stopShare")->opacity(), 1.0);
        panel.tap("stopShare");
        QCOMPARE(panel.taps.value(QStringLiteral("stopShare")), 1);
    }

    // The header's text takes the room the layout gives it: whole in the mini window's
    // width, cut (with the whole text as its tooltip) only when the label is narrower.
    void sharingTextIsCutOnlyWhenTooNarrow()
    {
        const QString whole = i18n::tr("room.miniSharing");
        Panel wide(tutorState());
        auto* label = wide.panel.findChild<QLabel*>(QStringLiteral("sharingLabel"));
        QTRY_COMPARE(label->text(), whole);
        label->resize(40, label->height());
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QCOMPARE(label->toolTip(), whole);
    }

    void tilesFollowTheList()
    {
        Panel panel(tutorState());
        QCOMPARE(panel.panel.tileViews().size(), 2);
        auto* first = static_cast<room_stage::TileView*>(panel.panel.tileViews().constFirst());
        QCOMPARE(first->tile().name, QStringLiteral("You"));
        QVERIFY(first->tile().muted);

        MiniCallPanel::State empty = tutorState();
        empty.tiles.clear();
        panel.panel.setState(empty);
        QVERIFY(panel.panel.tileViews().isEmpty());
    }
};

QTEST_MAIN(TestMiniCallPanel)
#include "tst_mini_call_panel.moc"
