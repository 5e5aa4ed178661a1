#include "app/screens/home/room_screen.h"

#include "app/common/dropped_failures.h"
#include "app/room/room_session.h"
#include "app/room/screen_share_picker.h"
#include "app/screens/home/annotation_overlay_screen.h"
#include "app/screens/home/mini_call_panel.h"
#include "app/screens/home/room_chat_panel.h"
#include "app/screens/home/room_leave_confirm.h"
#include "app/screens/home/room_screen_controls.h"
#include "app/screens/home/room_screen_externals.h"
#include "app/screens/home/room_stage.h"
#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/insets.h"
#include "app/widgets/keyboard_navigation.h"
#include "platform/i18n/translator.h"
#include "platform/rtc/room.h"
#include "platform/rtc/room_listener.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using room_screen::externals;

namespace {

constexpr char32_t speakerViewGlyph = 0xE167;
constexpr char32_t galleryViewGlyph = 0xE0E9;
constexpr char32_t shareGlyph = 0xE14F;

const QColor screenFill = QColor::fromRgb(0x0E0F11);
const QColor connectedGreen = QColor::fromRgb(0x4ADE80);
const QColor unsettledAmber = QColor::fromRgb(0xB07A1E);
const QColor handLit = QColor::fromRgb(0xD9A03A);
const QColor chatLit = QColor::fromRgb(0xD6D9DD);
const auto strokeColour = QStringLiteral("#F5C542");
constexpr double strokeWidth = 0.004;
constexpr int chatWidth = 320;
constexpr int maxBadge = 999;

QString connectionKey(rtc::ConnectionState state)
{
    switch (state) {
    case rtc::ConnectionState::Connected:
        return QStringLiteral("room.connected");
    case rtc::ConnectionState::Connecting:
        return QStringLiteral("room.connecting");
    case rtc::ConnectionState::Reconnecting:
        return QStringLiteral("room.reconnecting");
    case rtc::ConnectionState::Disconnected:
        break;
    }
    return QStringLiteral("room.disconnected");
}

// One line of text that ends in an ellipsis when it does not fit.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

    void setFullText(const QString& text)
    {
        full = text;
        setToolTip(QString());
        fit();
    }
    QString fullText() const { return full; }

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit() { setText(fontMetrics().elidedText(full, Qt::ElideRight, width())); }

    QString full;
};

class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
    void setColour(const QColor& colour)
    {
        if (std::exchange(fill, colour) != colour)
            update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(rect());
    }

private:
    QColor fill = unsettledAmber;
};

}  // namespace

// What a share start has made so far, so that every way out can undo it.
struct RoomScreen::ShareAttempt {
    rtc::LocalParticipantPtr local;
    std::shared_ptr<rtc::Track> track;
    // What is on the air: the start's new publication, or the one a stop takes down.
    rtc::LocalTrackPublicationPtr publication;
};

RoomScreen::RoomScreen(const MivoraDesktopApp&, GoFn go, JoinedRoom joinedRoom, const QString& title, bool isTutor,
                       QWidget* parent)
    : QWidget(parent)
    , go(std::move(go))
    , room(joinedRoom.room())
    , listener(joinedRoom.listener())
    , logger(joinedRoom.logger())
    , title(title)
    , isTutor(isTutor)
    , joined(std::move(joinedRoom))
    , _session(new RoomSession(isTutor, listener, room, this))
{
    sessionChanges = connect(_session, &RoomSession::changed, this, &RoomScreen::_onSessionChanged);
    if (room)
        roomChanges = connect(room, &rtc::Room::changed, this, &RoomScreen::_onRoomChanged);
    if (listener) {
        const QPointer<RoomScreen> self(this);
        const auto onTrackChange = [self](const rtc::RoomEvent&) {
            if (self)
                self->_onRoomChanged();
        };
        listener->on(rtc::RoomEventKind::TrackSubscribed, onTrackChange);
        listener->on(rtc::RoomEventKind::TrackUnsubscribed, onTrackChange);
    }
    externals().setKeepAwake(true);
    build();
    redraw();
}

RoomScreen::~RoomScreen()
{
    externals().setKeepAwake(false);
    disconnect(roomChanges);
    disconnect(sessionChanges);
    _session->dispose();
    // The release outlives the screen: it holds its own references and never touches the screen.
    dropped::detach(_disposeAsync(std::exchange(joined, {}), room, listener, logger), "Releasing the room");
}

void RoomScreen::build()
{
    pages = new QStackedLayout(this);
    normalPage = new QWidget(this);
    pages->addWidget(normalPage);
    auto* column = new QVBoxLayout(normalPage);
    column->setContentsMargins(20, 14 + common::chromeTopInset(this), 20, 14 + common::bottomInset(this));
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* titleText = new ElidedLabel(this);
    titleText->setObjectName(QStringLiteral("roomTitle"));
    titleText->setTextFormat(Qt::PlainText);
    T::ui(17, 600, palette::white).applyTo(titleText);
    titleText->setFullText(title);
    titleLabel = titleText;
    titles->addWidget(titleLabel);
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    statusDot = new StatusDot(this);
    status->addWidget(statusDot);
    statusLabel = new QLabel(this);
    statusLabel->setTextFormat(Qt::PlainText);
    T::ui(12, 500, QColor(255, 255, 255, 160)).applyTo(statusLabel);
    status->addWidget(statusLabel);
    status->addStretch();
    titles->addLayout(status);
    header->addLayout(titles, 1);

    const QPointer<RoomScreen> self(this);
    handButton = new room_controls::RoundBtn(this);
    handButton->setObjectName(QStringLiteral("hand"));
    handButton->setOnTap([self] {
        if (self)
            dropped::detach(self->_session->setHand(!self->_session->handRaised()), "Raising or lowering the hand");
    });
    chatButton = new room_controls::RoundBtn(this);
    chatButton->setObjectName(QStringLiteral("chat"));
    chatButton->setOnTap([self] {
        if (self)
            self->setChatOpen(!self->_state.chatOpen);
    });
    viewButton = new room_controls::RoundBtn(this);
    viewButton->setObjectName(QStringLiteral("view"));
    viewButton->setOnTap([self] {
        if (!self)
            return;
        self->_state.galleryView = !self->_state.galleryView;
        self->redraw();
    });
    header->addWidget(handButton);
    header->addWidget(chatButton);
    header->addWidget(viewButton);
    column->addLayout(header);

    auto* body = new QHBoxLayout;
    body->setSpacing(14);
    AnnotationOverlay::Actions strokes;
    strokes.onBegin = [self](StrokePoint point) {
        if (self)
            self->_session->beginStroke(strokeColour, point, strokeWidth);
    };
    strokes.onExtend = [self](StrokePoint point) {
        if (self)
            self->_session->extendStroke(point);
    };
    strokes.onEnd = [self] {
        if (self)
            dropped::detach(self->_session->endStroke(), "Ending a stroke");
    };
    stageView = new room_stage::RoomStage(std::move(strokes), this);
    body->addWidget(stageView, 1);
    chat = new room_chat::ChatPanel([self] { if (self) self->sendChat(); },
                                    [self] { if (self) self->setChatOpen(false); }, this);
    chat->setFixedWidth(chatWidth);
    body->addWidget(chat);
    column->addLayout(body, 1);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(6);
    const auto control = [&](const char* name, auto action) {
        auto* made = new room_controls::CallControl(this);
        made->setObjectName(QString::fromLatin1(name));
        made->setOnTap([self, action] {
            if (self)
                dropped::detach((self->*action)(), "A call control's action");
        });
        controls->addWidget(made);
        return made;
    };
    controls->addStretch();
    micControl = control("mic", &RoomScreen::_toggleMic);
    camControl = control("cam", &RoomScreen::_toggleCam);
    shareControl = control("share", &RoomScreen::_toggleShare);
    annotateControl = control("annotate", &RoomScreen::_toggleAnnotate);
    clearControl = new room_controls::CallControl(this);
    clearControl->setObjectName(QStringLiteral("clear"));
    clearControl->setOnTap([self] {
        if (self)
            dropped::detach(self->_session->clearAnnotations(), "Clearing the annotations");
    });
    controls->addWidget(clearControl);
    controls->addStretch();
    leaveControl = new room_controls::LeavePill(this);
    leaveControl->setObjectName(QStringLiteral("leave"));
    leaveControl->setOnTap([self] {
        if (!self)
            return;
        self->_state.confirmLeave = true;
        self->redraw();
    });
    controls->addWidget(leaveControl, 0, Qt::AlignVCenter);
    column->addLayout(controls);

    MiniCallPanel::Actions mini;
    const auto run = [self](QCoro::Task<void> (RoomScreen::*action)()) {
        return [self, action] {
            if (self)
                dropped::detach((self->*action)(), "A mini panel control's action");
        };
    };
    mini.onToggleMic = run(&RoomScreen::_toggleMic);
    mini.onToggleCam = run(&RoomScreen::_toggleCam);
    mini.onAnnotate = run(&RoomScreen::_toggleAnnotate);
    mini.onStopShare = run(&RoomScreen::_toggleShare);
    mini.onLeave = run(&RoomScreen::_leave);
    mini.onToggleCollapse = run(&RoomScreen::_toggleMiniCollapsed);
    miniPanel = new MiniCallPanel(std::move(mini), this);
    pages->addWidget(miniPanel);

    const auto stay = [self] {
        if (!self)
            return;
        self->_state.confirmLeave = false;
        self->redraw();
    };
    leaveConfirm = new room_leave::LeaveConfirm(
        stay,
        [self] {
            if (!self)
                return;
            self->_state.confirmLeave = false;
            self->redraw();
            dropped::detach(self->_leave(), "Leaving the room");
        },
        this);
    keyboard::addLayer(leaveConfirm, stay);  // Esc stays
}

void RoomScreen::paintEvent(QPaintEvent*)
{
    // Over a shared display the window shows only the strokes and the toolbar.
    if (!_state.overlayMode)
        QPainter(this).fillRect(rect(), screenFill);
}

void RoomScreen::resizeEvent(QResizeEvent*)
{
    leaveConfirm->setGeometry(rect());
}

rtc::LocalParticipantPtr RoomScreen::localParticipant() const
{
    return room ? room->localParticipant() : nullptr;
}

room_stage::RoomView RoomScreen::roomView() const
{
    return room ? room_stage::roomViewOf(*room) : room_stage::RoomView{};
}

void RoomScreen::redraw()
{
    const room_stage::RoomView view = roomView();
    const room_stage::SpeakerFeature feature = room_stage::speakerFeature(view);
    redrawHeader(view);

    room_stage::StageState stage;
    stage.gallery = _state.galleryView;
    stage.tiles = room_stage::tileList(view, _session->raisedHands(), isTutor);
    stage.feature = feature;
    stage.waitingText = i18n::tr(room_stage::waitingKey(view, isTutor));
    stage.drawingEnabled = _state.annotating && isTutor && feature.isShare;
    stage.strokes = _session->strokes();
    stageView->setState(stage);

    chat->setVisible(_state.chatOpen);
    if (_state.chatOpen)
        chat->setLines(_session->chat());
    redrawControls(view, feature.isShare);
    leaveConfirm->setVisible(_state.confirmLeave && !_state.miniMode && !_state.overlayMode);
    if (leaveConfirm->isVisible())
        leaveConfirm->raise();
    redrawWindowMode(view);
    // Each part above draws itself again when what it shows changed; the screen's own fill
    // changes only with the overlay mode.
    if (std::exchange(paintedOverlayMode, _state.overlayMode) != _state.overlayMode)
        update();
}

void RoomScreen::redrawWindowMode(const room_stage::RoomView& view)
{
    if (!_state.overlayMode && overlayScreen) {
        // The overlay screen lives only while the window is the overlay.
        pages->removeWidget(overlayScreen);
        overlayScreen->deleteLater();
        overlayScreen = nullptr;
    }
    if (_state.overlayMode) {
        if (!overlayScreen) {
            const QPointer<RoomScreen> self(this);
            overlayScreen = new AnnotationOverlayScreen(
                _session, [self] { if (self) dropped::detach(self->_toggleAnnotate(), "Switching the annotation"); },
                [self] { if (self) dropped::detach(self->_toggleShare(), "Switching the screen share"); }, this);
            pages->addWidget(overlayScreen);
        }
        pages->setCurrentWidget(overlayScreen);
        return;
    }
    if (!_state.miniMode) {
        pages->setCurrentWidget(normalPage);
        return;
    }
    MiniCallPanel::State mini;
    mini.tiles = miniTiles(view);
    mini.micOn = view.local && room_stage::microphoneOn(*view.local);
    mini.camOn = view.local && room_stage::cameraOn(*view.local);
    mini.collapsed = _state.miniCollapsed;
    mini.shareBusy = _state.shareBusy;
    mini.isTutor = isTutor;
    mini.annotating = _state.annotating;
    miniPanel->setState(mini);
    pages->setCurrentWidget(miniPanel);
}

void RoomScreen::redrawHeader(const room_stage::RoomView& view)
{
    const rtc::ConnectionState connection = room ? room->connectionState() : rtc::ConnectionState::Disconnected;
    static_cast<StatusDot*>(statusDot)
        ->setColour(connection == rtc::ConnectionState::Connected ? connectedGreen : unsettledAmber);
    statusLabel->setText(i18n::tr(connectionKey(connection)));

    const bool ownHandUp = view.local && _session->raisedHands().contains(view.local->identity);
    handButton->set(icons::hand, i18n::tr(ownHandUp ? "room.lowerHand" : "room.raiseHand"),
                    _session->handRaised() ? std::optional(handLit) : std::nullopt);
    const int unread = _state.chatOpen ? 0 : std::clamp(_session->chatReceivedCount() - _state.chatSeen, 0, maxBadge);
    chatButton->set(icons::messageSquare, i18n::tr("room.chat"), _state.chatOpen ? std::optional(chatLit) : std::nullopt, unread);
    viewButton->set(_state.galleryView ? speakerViewGlyph : galleryViewGlyph,
                    i18n::tr(_state.galleryView ? "room.speakerView" : "room.galleryView"), std::nullopt);
}

void RoomScreen::redrawControls(const room_stage::RoomView& view, bool shareFeatured)
{
    // The labels name what a tap does, as the lobby's do.
    const bool micOn = view.local && room_stage::microphoneOn(*view.local);
    const bool camOn = view.local && room_stage::cameraOn(*view.local);
    micControl->set(micOn ? icons::mic : icons::micOff, i18n::tr(micOn ? "lobby.micOff" : "lobby.micOn"), micOn);
    camControl->set(camOn ? icons::video : icons::videoOff, i18n::tr(camOn ? "lobby.camOff" : "lobby.camOn"), camOn);

    const bool sharing = _state.screenShare != nullptr;
    shareControl->setVisible(isTutor);
    shareControl->set(sharing ? icons::screenShareOff : shareGlyph, i18n::tr(sharing ? "room.stopShare" : "room.shareScreen"),
                      sharing);
    const bool canAnnotate = isTutor && shareFeatured;
    annotateControl->setVisible(canAnnotate);
    annotateControl->set(icons::pencil, i18n::tr(_state.annotating ? "room.annotateStop" : "room.annotate"),
                         _state.annotating);
    clearControl->setVisible(canAnnotate && !_session->strokes().isEmpty());
    clearControl->set(icons::eraser, i18n::tr("room.annotateClear"), false);
}

void RoomScreen::_onRoomChanged()
{
    redraw();
}

void RoomScreen::_onSessionChanged()
{
    redraw();
    if (_state.chatOpen)
        QTimer::singleShot(0, chat, &room_chat::ChatPanel::scrollToEnd);
}

void RoomScreen::sendChat()
{
    const QString text = chat->composer()->text();
    chat->composer()->clear();
    dropped::detach(_session->sendChat(text), "Sending a chat message");
}

void RoomScreen::setChatOpen(bool open)
{
    _state.chatSeen = _session->chatReceivedCount();
    _state.chatOpen = open;
    redraw();
    if (open) {
        // Opened to write in: the message box takes the keys at once.
        chat->composer()->setFocus(Qt::OtherFocusReason);
        QTimer::singleShot(0, chat, &room_chat::ChatPanel::scrollToEnd);
    }
}

QCoro::Task<void> RoomScreen::_toggleMic()
{
    const rtc::LocalParticipantPtr local = localParticipant();
    if (!local)
        co_return;
    const QPointer<RoomScreen> self(this);
    const bool target = !local->isMicrophoneEnabled();
    // A microphone that cannot be switched leaves the control as it was; the redraw shows that.
    try {
        co_await local->setMicrophoneEnabled(target);
    } catch (...) {
        dropped::logFailure("Switching the microphone");
    }
    if (self)
        _onRoomChanged();
}

QCoro::Task<void> RoomScreen::_toggleCam()
{
    const rtc::LocalParticipantPtr local = localParticipant();
    if (!local)
        co_return;
    const QPointer<RoomScreen> self(this);
    const bool target = !local->isCameraEnabled();
    try {
        co_await local->setCameraEnabled(target);
    } catch (...) {
        dropped::logFailure("Switching the camera");
    }
    if (self)
        _onRoomChanged();
}

QCoro::Task<void> RoomScreen::_toggleShare()
{
    if (_state.shareBusy || !localParticipant())
        co_return;
    const QPointer<RoomScreen> self(this);
    _state.shareBusy = true;
    redraw();
    ShareAttempt attempt;
    bool failed = false;
    try {
        if (!_state.screenShare)
            co_await _startShare(self, attempt);
        else
            co_await _stopShare(self, attempt);
    } catch (...) {
        dropped::logFailure("Starting or stopping the screen share");
        failed = true;
    }
    if (failed) {
        // The recovery's own failure is contained too: a tap has no one to report it to.
        try {
            co_await _recoverShare(self, attempt);
        } catch (...) {
            dropped::logFailure("Recovering from a failed screen share");
        }
    }
    if (self) {
        self->_state.shareBusy = false;
        self->redraw();
        if (std::exchange(self->_state.shareSourceEnded, false) && self->_state.screenShare)
            dropped::detach(self->_toggleShare(), "Stopping a share whose source ended");
    }
}

void RoomScreen::_onShareSourceEnded(const rtc::LocalTrackPublicationPtr& publication)
{
    // The share ends as the tutor's own stop ends it: off the air, controls back, the
    // mini window left.
    if (!publication || publication != _state.screenShare)
        return;
    if (_state.shareBusy)
        _state.shareSourceEnded = true;
    else
        dropped::detach(_toggleShare(), "Stopping a share whose source ended");
}

QCoro::Task<void> RoomScreen::_startShare(QPointer<RoomScreen> self, ShareAttempt& attempt)
{
    const std::optional<rtc::DesktopCapturerSource> source = co_await externals().pickShareSource(this);
    if (!source || !self)
        co_return;
    const CaptureExclusionStatus exclusion = co_await externals().setExcluded(true);
    const bool wholeScreen = screen_share_picker::isWholeScreenSource(*source);
    if (wholeScreen && exclusion != CaptureExclusionStatus::applied) {
        // Asking needs the screen; when it is gone the share ends here, exclusion off again.
        bool agreed = false;
        if (self)
            agreed = co_await externals().confirmScreenMayShowMivora(self);
        if (!agreed || !self) {
            co_await externals().setExcluded(false);
            co_return;
        }
    }
    const rtc::LocalVideoTrackPtr track = co_await externals().createShareTrack(*source);
    attempt.track = track;
    attempt.local = self ? self->localParticipant() : nullptr;
    if (!attempt.local)
        throw std::runtime_error("the room has no local participant any more");
    const rtc::LocalParticipantPtr local = attempt.local;
    attempt.publication = co_await local->publishVideoTrack(track);
    if (!self) {
        co_await local->unpublishTrack(attempt.publication->sid());
        co_await externals().setExcluded(false);
        co_return;
    }
    _state.screenShare = attempt.publication;
    _state.sharingWholeScreen = wholeScreen;
    QObject::connect(track.get(), &rtc::LocalVideoTrack::ended, this,
                     [this, publication = std::weak_ptr(attempt.publication)] { _onShareSourceEnded(publication.lock()); });
    co_await _enterMini(self);
}

QCoro::Task<void> RoomScreen::_stopShare(QPointer<RoomScreen> self, ShareAttempt& attempt)
{
    attempt.publication = std::exchange(_state.screenShare, nullptr);
    attempt.track = attempt.publication->track();
    attempt.local = localParticipant();
    _state.annotating = false;
    _state.sharingWholeScreen = false;
    co_await _exitOverlay(self);
    if (attempt.local)
        co_await attempt.local->unpublishTrack(attempt.publication->sid());
    co_await _exitMini(self);
    co_await externals().setExcluded(false);
}

QCoro::Task<void> RoomScreen::_recoverShare(QPointer<RoomScreen> self, ShareAttempt& attempt)
{
    // Off the air first: controls that say "not sharing" must never sit over a screen that is
    // still sent to everyone.
    if (attempt.local && attempt.publication)
        co_await dropped::ignoringFailure(attempt.local->unpublishTrack(attempt.publication->sid()), "Taking the share off the air");
    if (attempt.track)
        co_await dropped::ignoringFailure(attempt.track->stop(), "Stopping the share track");
    if (self) {
        self->_state.screenShare = nullptr;
        self->_state.annotating = false;
        self->_state.sharingWholeScreen = false;
    }
    co_await _exitOverlay(self);
    co_await _exitMini(self);
    co_await externals().setExcluded(false);
}

QCoro::Task<void> RoomScreen::_toggleAnnotate()
{
    const QPointer<RoomScreen> self(this);
    if (_state.overlayMode) {
        co_await _exitOverlay(self);
        if (!self)
            co_return;
        self->_state.annotating = false;
        self->redraw();
        if (self->_state.screenShare)
            co_await _enterMini(self);
        co_return;
    }
    if (_state.annotating) {
        _state.annotating = false;
        redraw();
        co_return;
    }
    if (_state.sharingWholeScreen) {
        co_await _exitMini(self);
        const bool overlay = co_await externals().enterAnnotationWindow();
        if (overlay) {
            co_await externals().setClickThrough(false);
            if (self)
                co_await self->_session->setAnnotationsInStream(true);
            co_await externals().setExcluded(false);
            if (!self) {
                co_await externals().setExcluded(true);
                co_await externals().exitAnnotationWindow();
                co_return;
            }
            self->_state.overlayMode = true;
            self->_state.annotating = true;
            self->redraw();
            co_return;
        }
    }
    co_await _exitMini(self);
    if (self) {
        self->_state.annotating = true;
        self->redraw();
    }
}

QCoro::Task<void> RoomScreen::_toggleMiniCollapsed()
{
    const QPointer<RoomScreen> self(this);
    const bool target = !_state.miniCollapsed;
    co_await externals().setMiniCollapsed(target);
    if (self) {
        self->_state.miniCollapsed = target;
        self->redraw();
    }
}

QCoro::Task<void> RoomScreen::_leave()
{
    if (_state.leaving)
        co_return;
    _state.leaving = true;
    const QPointer<RoomScreen> self(this);
    const QPointer<rtc::Room> leftRoom = room;
    co_await _exitOverlay(self);
    co_await _exitMini(self);
    if (leftRoom)
        co_await dropped::ignoringFailure(externals().disconnect(leftRoom), "Disconnecting from the room");
    if (self)
        self->go(QStringLiteral("home"));
}

QCoro::Task<void> RoomScreen::_exitOverlay(QPointer<RoomScreen> self)
{
    if (!(self && self->_state.overlayMode) && !externals().annotationWindowActive())
        co_return;
    co_await externals().setExcluded(true);
    if (self)
        co_await self->_session->setAnnotationsInStream(false);
    co_await externals().exitAnnotationWindow();
    if (self) {
        self->_state.overlayMode = false;
        self->redraw();
    }
}

QCoro::Task<void> RoomScreen::_enterMini(QPointer<RoomScreen> self)
{
    if (!self || self->_state.miniMode)
        co_return;
    co_await externals().enterMini();
    co_await externals().setExcluded(true);
    if (!self) {
        // The share that asked for it went with the screen: nothing is to be hidden now.
        co_await externals().exitMini();
        co_await externals().setExcluded(false);
        co_return;
    }
    self->_state.miniMode = true;
    self->_state.miniCollapsed = false;
    self->redraw();
}

QCoro::Task<void> RoomScreen::_exitMini(QPointer<RoomScreen> self)
{
    if (!(self && self->_state.miniMode) && !externals().miniActive())
        co_return;
    co_await externals().exitMini();
    if (self) {
        self->_state.miniMode = false;
        self->_state.miniCollapsed = false;
        self->redraw();
    }
}

QCoro::Task<void> RoomScreen::_disposeAsync(JoinedRoom joined, QPointer<rtc::Room> room,
                                            QPointer<rtc::RoomListener> listener, QPointer<SessionLogger> logger)
{
    // Every step runs even when one before it failed: the room must always be let go. The
    // externals are looked up for each step, since this outlives the screen.
    co_await dropped::ignoringFailure(externals().exitAnnotationWindow(), "Leaving the annotation window");
    co_await dropped::ignoringFailure(externals().exitMini(), "Leaving the mini window");
    co_await dropped::ignoringFailure([] { return externals().setExcluded(false); }, "Ending the capture exclusion");
    if (logger)
        co_await dropped::ignoringFailure(externals().disposeLogger(logger), "Ending the diagnostics");
    if (listener)
        co_await dropped::ignoringFailure(externals().disposeListener(listener), "Freeing the room listener");
    if (room)
        co_await dropped::ignoringFailure(externals().disposeRoom(room), "Freeing the room");
}
