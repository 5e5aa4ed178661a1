#pragma once

#include "app/desktop_app.h"
#include "app/routing.h"
#include "app/room/joined_room.h"
#include "platform/rtc/track_publication.h"

#include <QPointer>
#include <QWidget>

class AnnotationOverlayScreen;
class MiniCallPanel;
class QLabel;
class QStackedLayout;
class RoomSession;

namespace room_chat {
class ChatPanel;
}
namespace room_controls {
class CallControl;
class LeavePill;
class RoundBtn;
}  // namespace room_controls
namespace room_leave {
class LeaveConfirm;
}
namespace room_stage {
class RoomStage;
struct RoomView;
}  // namespace room_stage

// The live lesson. From the moment it is built it owns the connected room, its event
// listener and the lesson's logger, creates the lesson's session over them, and shows the
// video, the chat and the raised hands with the call controls. When it goes it releases all
// of them, in order, each step running even when an earlier one failed.
class RoomScreen : public QWidget {
    Q_OBJECT

public:
    struct State {
        bool leaving = false;
        rtc::LocalTrackPublicationPtr screenShare;
        bool shareBusy = false;
        bool miniMode = false;
        bool miniCollapsed = false;
        bool galleryView = false;
        bool chatOpen = false;
        int chatSeen = 0;
        bool confirmLeave = false;
        bool annotating = false;
        bool overlayMode = false;
        bool sharingWholeScreen = false;
        // The shared source went away while a share operation ran: the share stops after it.
        bool shareSourceEnded = false;
    };

    RoomScreen(const MivoraDesktopApp& app, GoFn go, JoinedRoom joinedRoom, const QString& title, bool isTutor,
               QWidget* parent = nullptr);
    ~RoomScreen() override;

    const State& state() const { return _state; }
    const RoomSession& session() const { return *_session; }
    RoomSession& session() { return *_session; }
    room_stage::RoomStage* stage() const { return stageView; }
    room_chat::ChatPanel* chatPanel() const { return chat; }
    MiniCallPanel* miniCallPanel() const { return miniPanel; }
    // Only while the window is the annotation overlay.
    AnnotationOverlayScreen* annotationOverlayScreen() const { return overlayScreen; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct ShareAttempt;

    void build();
    void redraw();
    void redrawHeader(const room_stage::RoomView& view);
    // Which page fills the window: the overlay screen, the mini panel or the call.
    void redrawWindowMode(const room_stage::RoomView& view);
    void redrawControls(const room_stage::RoomView& view, bool shareFeatured);
    room_stage::RoomView roomView() const;
    rtc::LocalParticipantPtr localParticipant() const;

    void _onRoomChanged();
    void _onSessionChanged();
    void sendChat();
    void setChatOpen(bool open);

    QCoro::Task<void> _toggleMic();
    QCoro::Task<void> _toggleCam();
    QCoro::Task<void> _toggleShare();
    void _onShareSourceEnded(const rtc::LocalTrackPublicationPtr& publication);
    QCoro::Task<void> _startShare(QPointer<RoomScreen> self, ShareAttempt& attempt);
    QCoro::Task<void> _stopShare(QPointer<RoomScreen> self, ShareAttempt& attempt);
    QCoro::Task<void> _toggleAnnotate();
    QCoro::Task<void> _toggleMiniCollapsed();
    QCoro::Task<void> _leave();
    // These run on after the screen is gone (a leave or a share in flight), so they take the
    // screen as a guard and touch it only while it is still there.
    static QCoro::Task<void> _recoverShare(QPointer<RoomScreen> self, ShareAttempt& attempt);
    static QCoro::Task<void> _exitOverlay(QPointer<RoomScreen> self);
    static QCoro::Task<void> _enterMini(QPointer<RoomScreen> self);
    static QCoro::Task<void> _exitMini(QPointer<RoomScreen> self);
    static QCoro::Task<void> _disposeAsync(JoinedRoom joined, QPointer<rtc::Room> room,
                                           QPointer<rtc::RoomListener> listener, QPointer<SessionLogger> logger);

    GoFn go;
    QPointer<rtc::Room> room;
    QPointer<rtc::RoomListener> listener;
    QPointer<SessionLogger> logger;
    const QString title;
    const bool isTutor;
    JoinedRoom joined;
    State _state;
    // The overlay mode the screen's own fill was last drawn for.
    bool paintedOverlayMode = false;
    RoomSession* _session;
    QMetaObject::Connection roomChanges;
    QMetaObject::Connection sessionChanges;

    QStackedLayout* pages = nullptr;
    QWidget* normalPage = nullptr;
    MiniCallPanel* miniPanel = nullptr;
    AnnotationOverlayScreen* overlayScreen = nullptr;
    QLabel* titleLabel = nullptr;
    QWidget* statusDot = nullptr;
    QLabel* statusLabel = nullptr;
    room_controls::RoundBtn* handButton = nullptr;
    room_controls::RoundBtn* chatButton = nullptr;
    room_controls::RoundBtn* viewButton = nullptr;
    room_stage::RoomStage* stageView = nullptr;
    room_chat::ChatPanel* chat = nullptr;
    room_controls::CallControl* micControl = nullptr;
    room_controls::CallControl* camControl = nullptr;
    room_controls::CallControl* shareControl = nullptr;
    room_controls::CallControl* annotateControl = nullptr;
    room_controls::CallControl* clearControl = nullptr;
    room_controls::LeavePill* leaveControl = nullptr;
    room_leave::LeaveConfirm* leaveConfirm = nullptr;
};
