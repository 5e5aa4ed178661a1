#include "app/screens/home/lobby_screen.h"

#include "app/api/api_client.h"
#include "app/api/api_exception.h"
#include "app/auth/auth_controller.h"
#include "app/common/dropped_failures.h"
#include "app/room/session_logger.h"
#include "app/screens/auth/snack_bar.h"
#include "app/screens/home/lobby_controls.h"
#include "app/room/joined_room.h"
#include "app/screens/home/lobby_room_client.h"
#include "app/screens/home/lobby_side.h"
#include "app/screens/home/lobby_stage.h"
#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/fade_switcher.h"
#include "app/widgets/insets.h"
#include "app/widgets/plain_label.h"
#include "platform/i18n/translator.h"
#include "platform/system/clock.h"
#include "platform/system/url_launcher.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace lobby {

// The lesson's status: a dot in the status colour and the status text, on a dark pill.
class StatusPillView : public QWidget {
public:
    explicit StatusPillView(QWidget* parent)
        : QWidget(parent)
        , text(new QLabel(this))
    {
        setObjectName(QStringLiteral("statusPill"));
        text->setObjectName(QStringLiteral("statusText"));
        text->setTextFormat(Qt::PlainText);
        T::ui(12, 600, Qt::white).applyTo(text);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(26, 6, 12, 6);
        row->addWidget(text);
    }

    void set(const StatusPill& pill)
    {
        text->setText(pill.text);
        dot = pill.dot;
        update();
    }
    QColor dotColour() const { return dot; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(255, 255, 255, 13));
        painter.setBrush(QColor::fromRgb(0x141517));
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(QPointF(15, height() / 2.0), 4, 4);
    }

private:
    QLabel* text;
    QColor dot;
};

// One line of outside text, cut with an ellipsis to whatever width the layout gives it.
class ElidedLine : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

}  // namespace lobby

namespace {

using namespace std::chrono_literals;
using lobby::Access;

constexpr char32_t backGlyph = 57416;
constexpr char32_t lockGlyph = 57611;
const QColor pageColour = QColor::fromRgb(0x0B0B0C);
const QColor amber = QColor::fromRgb(0xD9A03A);
const QColor errorRed = QColor::fromRgb(0xFF7474);
const QColor greyText = QColor::fromRgb(0x8E9399);
constexpr int sideWidth = 340;

LobbyScreen::Timings timings;

// Stops a track and then frees it; nothing is reported.
QCoro::Task<void> releaseTrack(std::shared_ptr<rtc::Track> track)
{
    if (!track)
        co_return;
    co_await dropped::ignoringFailure([&] { return track->stop(); }, "Stopping a device track");
    co_await dropped::ignoringFailure([&] { return track->dispose(); }, "Freeing a device track");
}

// Each step on its own, so one failure does not keep the device open.
QCoro::Task<void> releaseMeter(std::shared_ptr<rtc::AudioVisualizer> visualizer, QMetaObject::Connection listener,
                               rtc::LocalAudioTrackPtr track)
{
    if (visualizer) {
        co_await dropped::ignoringFailure([&] { return visualizer->stop(); }, "Stopping the level meter");
        co_await dropped::ignoringFailure([&] { return visualizer->dispose(); }, "Freeing the level meter");
    }
    QObject::disconnect(listener);
    co_await releaseTrack(track);
}

QCoro::Task<rtc::LocalVideoTrackPtr> openCamera(std::optional<QString> deviceId)
{
    try {
        rtc::CameraCaptureOptions options;
        options.deviceId = std::move(deviceId);
        co_return co_await lobby::roomClient().createCameraTrack(options);
    } catch (...) {
        co_return rtc::LocalVideoTrackPtr();
    }
}

QCoro::Task<rtc::LocalAudioTrackPtr> openMic(std::optional<QString> deviceId)
{
    try {
        rtc::AudioCaptureOptions options;
        options.deviceId = std::move(deviceId);
        co_return co_await lobby::roomClient().createMicrophoneTrack(options);
    } catch (...) {
        co_return rtc::LocalAudioTrackPtr();
    }
}

// What a join created so far, released in one go. (Built here rather than as a braced
// argument: g++ 12 destroys a braced temporary handed to a coroutine twice.)
QCoro::Task<void> releaseCreated(rtc::RoomPtr room, std::shared_ptr<rtc::RoomListener> listener,
                                 std::shared_ptr<SessionLogger> logger)
{
    JoinedRoom created(std::move(room), std::move(listener), std::move(logger));
    co_await releaseJoinedRoom(std::move(created));
}

std::optional<QString> idOf(const std::optional<rtc::MediaDevice>& device)
{
    return device ? std::optional<QString>(device->deviceId) : std::nullopt;
}

}  // namespace

void LobbyScreen::setTimings(Timings next)
{
    timings = next;
}

bool openMediaPrivacySettings(bool camera)
{
    try {
        return platform::openExternalUrl(QUrl(camera ? QStringLiteral("ms-settings:privacy-webcam")
                                                     : QStringLiteral("ms-settings:privacy-microphone")));
    } catch (...) {
        dropped::logFailure("Opening the privacy settings");
        return false;
    }
}

LobbyScreen::LobbyScreen(const MivoraDesktopApp& app, GoFn go, std::optional<GroupLesson> lesson,
                         std::optional<StudentGroup> group, OpenRoomFn openRoom, QWidget* parent)
    : QWidget(parent)
    , app(app)
    , go(std::move(go))
    , _lesson(std::move(lesson))
    , _group(std::move(group))
    , openRoom(std::move(openRoom))
{
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, pageColour);
    setPalette(colours);
    buildViews();
    connect(app.auth, &AuthController::changed, this, &LobbyScreen::_render);
    connect(&i18n::Translator::instance(), &i18n::Translator::languageChanged, this, &LobbyScreen::_render);

    st.noSignalTimer = new QTimer(this);
    st.noSignalTimer->setSingleShot(true);
    connect(st.noSignalTimer, &QTimer::timeout, this, [this] {
        if (!stillShown() || !st.levels.isEmpty())
            return;
        st.noMeter = true;
        _render();
    });
    st.refreshTimer = new QTimer(this);
    st.refreshTimer->setInterval(timings.refresh);
    connect(st.refreshTimer, &QTimer::timeout, this, &LobbyScreen::_render);

    _render();
    dropped::detach(_probeDevices(), "Probing the devices");
    _watchDevices();
    st.refreshTimer->start();
}

LobbyScreen::~LobbyScreen()
{
    st.disposed = true;
    st.refreshTimer->stop();
    st.noSignalTimer->stop();
    disconnect(st.deviceSubscription);
    ++st.camGeneration;
    ++st.micGeneration;
    dropped::detach(releaseTrack(std::exchange(st.previewTrack, nullptr)), "Releasing the preview");
    dropped::detach(releaseMeter(std::exchange(st.visualizer, nullptr), st.visualizerListener,
                                 std::exchange(st.levelTrack, nullptr)),
                    "Releasing the level meter");
}

void LobbyScreen::setLesson(std::optional<GroupLesson> lesson, std::optional<StudentGroup> group)
{
    _lesson = std::move(lesson);
    _group = std::move(group);
    _render();
}

std::optional<rtc::MediaDevice> LobbyScreen::_resolve(const std::optional<rtc::MediaDevice>& device,
                                                      const QList<rtc::MediaDevice>& list)
{
    if (list.isEmpty())
        return std::nullopt;
    if (device) {
        for (const rtc::MediaDevice& candidate : list) {
            if (candidate.deviceId == device->deviceId)
                return candidate;
        }
    }
    return list.first();
}

// ---- devices ---------------------------------------------------------------------------

QCoro::Task<void> LobbyScreen::_probeDevices()
{
    QPointer<LobbyScreen> self(this);
    if (st.camOn)
        co_await _startPreview();
    if (!self || !stillShown())
        co_return;
    if (st.micOn)
        co_await _startLevel();
    if (!self || !stillShown())
        co_return;
    co_await _refreshDevices();
}

void LobbyScreen::_watchDevices()
{
    st.deviceSubscription = connect(&lobby::roomClient(), &lobby::RoomClient::devicesChanged, this,
                                    [this] { dropped::detach(_refreshDevices(), "Reading the devices"); });
    dropped::detach(_refreshDevices(), "Reading the devices");
}

QCoro::Task<void> LobbyScreen::_refreshDevices()
{
    QPointer<LobbyScreen> self(this);
    lobby::RoomClient& client = lobby::roomClient();
    QList<rtc::MediaDevice> mics;
    QList<rtc::MediaDevice> cameras;
    try {
        mics = co_await client.audioInputs();
        cameras = co_await client.videoInputs();
    } catch (...) {
        co_return;  // the previous lists and choices stay
    }
    if (!self || !stillShown())
        co_return;
    st.mics = mics;
    st.cameras = cameras;
    st.selectedMic = _resolve(st.selectedMic ? st.selectedMic : client.selectedAudioInput(), st.mics);
    st.selectedCamera = _resolve(st.selectedCamera ? st.selectedCamera : client.selectedVideoInput(), st.cameras);
    _render();
}

QCoro::Task<void> LobbyScreen::_startPreview()
{
    if (st.previewTrack)
        co_return;
    QPointer<LobbyScreen> self(this);
    const quint64 generation = ++st.camGeneration;
    st.camAccess = Access::probing;
    _render();

    const std::optional<QString> chosenId = idOf(st.selectedCamera);
    rtc::LocalVideoTrackPtr track = co_await openCamera(chosenId);
    if (!track && chosenId)
        track = co_await openCamera(std::nullopt);  // the chosen camera may have been unplugged

    const bool current = self && stillShown() && st.camGeneration == generation;
    if (track && (!current || !st.camOn || st.previewTrack)) {
        co_await releaseTrack(track);
        co_return;
    }
    if (!current)
        co_return;
    if (track) {
        st.previewTrack = track;
        st.camAccess = Access::ready;
        _render();
        dropped::detach(_refreshDevices(), "Reading the devices");  // labels become readable once access is granted
    } else {
        st.camAccess = Access::blocked;
        _render();
    }
}

QCoro::Task<void> LobbyScreen::_stopPreview()
{
    ++st.camGeneration;
    rtc::LocalVideoTrackPtr track = std::exchange(st.previewTrack, nullptr);
    if (!track)
        co_return;
    _render();
    co_await releaseTrack(track);
}

QCoro::Task<void> LobbyScreen::_startLevel()
{
    if (st.levelTrack || !st.micOn)
        co_return;
    QPointer<LobbyScreen> self(this);
    const quint64 generation = ++st.micGeneration;
    st.micAccess = Access::probing;
    _render();

    const std::optional<QString> chosenId = idOf(st.selectedMic);
    rtc::LocalAudioTrackPtr track = co_await openMic(chosenId);
    if (!track && chosenId)
        track = co_await openMic(std::nullopt);

    const bool current = self && stillShown() && st.micGeneration == generation;
    if (track && (!current || !st.micOn || st.levelTrack)) {
        co_await releaseTrack(track);
        co_return;
    }
    if (!current)
        co_return;
    if (!track) {
        st.micAccess = Access::blocked;
        _render();
        co_return;
    }
    st.levelTrack = track;
    st.micAccess = Access::ready;
    _render();

    try {
        auto visualizer = rtc::makeShared(new rtc::AudioVisualizer(track, rtc::AudioVisualizerOptions{4, false, true}));
        st.visualizer = visualizer;
        st.visualizerListener =
            connect(visualizer.get(), &rtc::AudioVisualizer::bandsChanged, this, &LobbyScreen::_onBands);
        co_await visualizer->start();
        if (!self || !stillShown() || st.micGeneration != generation)
            co_return;  // whoever took the meter away releases it
        st.noSignalTimer->start(timings.noSignal);
    } catch (...) {
        if (self && stillShown() && st.micGeneration == generation) {
            st.noMeter = true;
            _render();
        }
    }
}

QCoro::Task<void> LobbyScreen::_disposeLevel()
{
    ++st.micGeneration;
    st.noSignalTimer->stop();
    auto visualizer = std::exchange(st.visualizer, nullptr);
    const QMetaObject::Connection listener = std::exchange(st.visualizerListener, {});
    rtc::LocalAudioTrackPtr track = std::exchange(st.levelTrack, nullptr);
    if (stillShown()) {
        st.levels.clear();
        st.heardSignal = false;
        _render();
    }
    co_await releaseMeter(visualizer, listener, track);
}

void LobbyScreen::_onBands(const QList<double>& bands)
{
    if (!stillShown())
        return;
    QList<double> levels;
    for (const double band : bands)
        levels << (std::isfinite(band) ? std::abs(band) : 0.0);
    st.levels = levels;
    st.noMeter = false;
    if (std::any_of(levels.cbegin(), levels.cend(), lobby::LevelBars::isHeard))
        st.heardSignal = true;
    _render();
}

QCoro::Task<void> LobbyScreen::_toggleMic()
{
    st.micOn = !st.micOn;
    if (!st.micOn)
        st.noMeter = false;
    _render();
    if (st.micOn)
        co_await _startLevel();
    else
        co_await _disposeLevel();
}

QCoro::Task<void> LobbyScreen::_toggleCam()
{
    st.camOn = !st.camOn;
    _render();
    if (st.camOn)
        co_await _startPreview();
    else
        co_await _stopPreview();
}

QCoro::Task<void> LobbyScreen::_pickMic(rtc::MediaDevice device)
{
    if (st.selectedMic && st.selectedMic->deviceId == device.deviceId)
        co_return;
    QPointer<LobbyScreen> self(this);
    st.selectedMic = device;
    _render();
    try {
        co_await lobby::roomClient().selectAudioInput(device);
    } catch (...) {
        dropped::logFailure("Choosing the room's microphone");
    }
    if (!self || !stillShown())
        co_return;
    co_await _disposeLevel();
    if (self && stillShown() && st.micOn)
        co_await _startLevel();
}

QCoro::Task<void> LobbyScreen::_pickCam(rtc::MediaDevice device)
{
    if (st.selectedCamera && st.selectedCamera->deviceId == device.deviceId)
        co_return;
    QPointer<LobbyScreen> self(this);
    st.selectedCamera = device;
    _render();
    lobby::roomClient().setSelectedVideoInput(device);
    if (!st.camOn)
        co_return;
    co_await _stopPreview();
    if (self && stillShown())
        co_await _startPreview();
}

// ---- join ------------------------------------------------------------------------------

QCoro::Task<void> LobbyScreen::_join(GroupLesson lesson)
{
    if (st.joining)
        co_return;
    QPointer<LobbyScreen> self(this);
    const std::optional<AppUser> user = app.auth->user();
    const QString role = user && !user->role.isEmpty() ? user->role : QStringLiteral("student");
    QString userName = user ? user->displayName.trimmed() : QString();
    if (userName.isEmpty() && user)
        userName = user->email.trimmed();
    if (userName.isEmpty())
        userName = i18n::tr(QStringLiteral("lobby.student"));

    st.joining = true;
    st.joinError.reset();
    _render();

    rtc::RoomPtr room;
    std::shared_ptr<rtc::RoomListener> listener;
    std::shared_ptr<SessionLogger> logger;
    std::optional<QString> failure;
    try {
        RoomTokenRepository repository(ApiClient::instance().http());
        const RoomToken token = co_await repository.fetchToken(lesson.roomName, userName);
        // Left while the token was on its way: nothing was created, nothing to publish.
        if (!self || !stillShown())
            co_return;
        co_await _stopPreview();
        if (!self || !stillShown())
            co_return;
        co_await _disposeLevel();
        if (!self || !stillShown())
            co_return;

        room = lobby::roomClient().createRoom();
        listener = room->createListener();
        logger = rtc::makeShared(new SessionLogger(role, room, lesson.roomName));
        logger->start();
        co_await room->connect(token.serverUrl, token.token);

        // Left while connecting: the room never gets the user's camera or microphone.
        if (!self || !stillShown()) {
            co_await releaseCreated(room, listener, logger);
            co_return;
        }
        if (const rtc::LocalParticipantPtr me = room->localParticipant()) {
            try {
                rtc::AudioCaptureOptions audio;
                audio.deviceId = idOf(st.selectedMic);
                co_await me->setMicrophoneEnabled(st.micOn, audio);
            } catch (...) {
                dropped::logFailure("Publishing the microphone");
            }
            if (self && stillShown()) {
                try {
                    rtc::CameraCaptureOptions video;
                    video.deviceId = idOf(st.selectedCamera);
                    co_await me->setCameraEnabled(st.camOn, video);
                } catch (...) {
                    dropped::logFailure("Publishing the camera");
                }
            }
        }
        if (!self || !stillShown()) {
            co_await releaseCreated(room, listener, logger);
            co_return;
        }

        const bool tutor = token.isTutor.value_or(role == QLatin1String("tutor"));
        openRoom(JoinedRoom(std::move(room), std::move(listener), std::move(logger)), lesson.title, tutor);
    } catch (const ApiException& error) {
        failure = error.message;
    } catch (...) {
        failure = i18n::tr(QStringLiteral("lobby.errConnect"));
    }
    if (failure) {
        if (self && stillShown())
            co_await _failJoin(room, listener, logger, *failure);
        else
            co_await releaseCreated(room, listener, logger);
    }
    if (self && stillShown()) {
        st.joining = false;
        _render();
    }
}

QCoro::Task<void> LobbyScreen::_failJoin(rtc::RoomPtr room, std::shared_ptr<rtc::RoomListener> listener,
                                         std::shared_ptr<SessionLogger> logger, QString message)
{
    QPointer<LobbyScreen> self(this);
    co_await releaseCreated(std::move(room), std::move(listener), std::move(logger));
    if (!self || !stillShown())
        co_return;
    st.joinError = message;
    _render();
    co_await _probeDevices();
}

// ---- views -----------------------------------------------------------------------------

void LobbyScreen::buildViews()
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    content = new QWidget(this);
    page->addWidget(content);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20 + common::topInset(this), 24, 24);
    column->setSpacing(20);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* back = new lobby::IconBtn(backGlyph, content);
    back->setObjectName(QStringLiteral("back"));
    back->setOnTap([this] { leaveFor(QStringLiteral("home")); });
    header->addWidget(back);
    badge = new QLabel(content);
    badge->setTextFormat(Qt::PlainText);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    header->addWidget(badge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title = new lobby::ElidedLine(content);
    title->setObjectName(QStringLiteral("title"));
    subtitle = new lobby::ElidedLine(content);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    T::display(600, 19, Qt::white).applyTo(title);
    T::ui(13, 400, greyText).applyTo(subtitle);
    for (QLabel* label : {title, subtitle}) {
        label->setTextFormat(Qt::PlainText);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        titles->addWidget(label);
    }
    header->addLayout(titles, 1);
    statusPill = new lobby::StatusPillView(content);
    header->addWidget(statusPill, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Body: the stage column and the side column.
    auto* body = new QHBoxLayout;
    body->setSpacing(20);
    auto* stageColumn = new QVBoxLayout;
    stageColumn->setSpacing(14);
    stage = new lobby::Stage(content);
    stageColumn->addWidget(stage, 1);
    controls = new lobby::ControlsBar(content);
    controls->micSwitch()->setOnTap([this] { dropped::detach(_toggleMic(), "Switching the microphone"); });
    controls->camSwitch()->setOnTap([this] { dropped::detach(_toggleCam(), "Switching the camera"); });
    controls->micPicker()->setOnChoose(
        [this](const rtc::MediaDevice& device) { dropped::detach(_pickMic(device), "Choosing a microphone"); });
    controls->camPicker()->setOnChoose(
        [this](const rtc::MediaDevice& device) { dropped::detach(_pickCam(device), "Choosing a camera"); });
    stageColumn->addWidget(controls);
    body->addLayout(stageColumn, 1);

    auto* scroll = new QScrollArea(content);
    scroll->setFixedWidth(sideWidth);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sideColumn = new QWidget;
    auto* side = new QVBoxLayout(sideColumn);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(16);

    auto* joinCard = new lobby::SideCard(sideColumn);
    auto* join = joinCard->contents();
    auto* ready = plainLabel(T::ui(11, 700, greyText, std::nullopt, 1.2), joinCard);
    ready->setObjectName(QStringLiteral("readyLabel"));
    join->addWidget(ready);
    auto* headline = plainLabel(T::display(600, 22, Qt::white), joinCard);
    headline->setObjectName(QStringLiteral("headline"));
    headline->setWordWrap(true);
    join->addWidget(headline);
    subline = plainLabel(T::ui(13, 400, greyText, 1.4), joinCard);
    subline->setWordWrap(true);
    join->addWidget(subline);
    join->addSpacing(6);
    joinButton = new lobby::JoinButton(joinCard);
    joinButton->setObjectName(QStringLiteral("join"));
    joinButton->setOnTap([this] {
        if (_lesson)
            dropped::detach(_join(*_lesson), "Joining the lesson");
    });
    join->addWidget(joinButton);
    noRoom = plainLabel(T::ui(12, 500, amber), joinCard);
    noRoom->setObjectName(QStringLiteral("noRoom"));
    noRoom->setWordWrap(true);
    join->addWidget(noRoom);
    errorText = plainLabel(T::ui(12, 500, errorRed), joinCard);
    errorText->setObjectName(QStringLiteral("joinError"));
    errorText->setWordWrap(true);
    join->addWidget(errorText);
    permissionNote = plainLabel(T::ui(12, 400, QColor::fromRgb(0xC9CCD1), 1.4), joinCard);
    permissionNote->setObjectName(QStringLiteral("permissionNote"));
    permissionNote->setWordWrap(true);
    join->addWidget(permissionNote);
    permissionLinks = new QWidget(joinCard);
    auto* links = new QHBoxLayout(permissionLinks);
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(16);
    settingsLink = new lobby::LinkText(permissionLinks);
    settingsLink->setObjectName(QStringLiteral("openSettings"));
    settingsLink->setOnTap([this] {
        if (!openMediaPrivacySettings(st.camAccess == Access::blocked && !st.cameras.isEmpty()))
            SnackBar::show(window(), i18n::tr(QStringLiteral("lobby.openSettingsFailed")));
    });
    tryAgainLink = new lobby::LinkText(permissionLinks);
    tryAgainLink->setObjectName(QStringLiteral("tryAgain"));
    tryAgainLink->setOnTap([this] { dropped::detach(_probeDevices(), "Probing the devices"); });
    links->addWidget(settingsLink);
    links->addWidget(tryAgainLink);
    links->addStretch();
    join->addWidget(permissionLinks);
    join->addSpacing(4);
    auto* privacy = new QHBoxLayout;
    privacy->setSpacing(6);
    privacy->addStretch();
    auto* lock = new QLabel(QString::fromUcs4(&lockGlyph, 1), joinCard);
    lock->setFont(icons::iconFont(12));
    lock->setStyleSheet(QStringLiteral("color: %1").arg(greyText.name()));
    privacy->addWidget(lock, 0, Qt::AlignTop);
    // Wraps: in Georgian the line is wider than the side column.
    privateLine = plainLabel(T::ui(12, 400, greyText), joinCard);
    privateLine->setWordWrap(true);
    privateLine->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    privacy->addWidget(privateLine);
    privacy->addStretch();
    join->addLayout(privacy);
    side->addWidget(joinCard);

    auto* rosterCard = new lobby::SideCard(sideColumn);
    auto* inLesson = plainLabel(T::ui(11, 700, greyText, std::nullopt, 1.2), rosterCard);
    inLesson->setObjectName(QStringLiteral("inLesson"));
    rosterCard->contents()->addWidget(inLesson);
    tutorRow = new lobby::RosterRow(rosterCard);
    userRow = new lobby::RosterRow(rosterCard);
    othersRow = new lobby::RosterRow(rosterCard);
    tutorRow->setObjectName(QStringLiteral("tutorRow"));
    userRow->setObjectName(QStringLiteral("userRow"));
    othersRow->setObjectName(QStringLiteral("othersRow"));
    for (lobby::RosterRow* row : {tutorRow, userRow, othersRow})
        rosterCard->contents()->addWidget(row);
    side->addWidget(rosterCard);
    side->addStretch();
    scroll->setWidget(sideColumn);
    // Transparent through the palette rather than a style sheet: a style sheet re-polishes
    // every label below it and drops the colours the labels were given.
    scroll->viewport()->setAutoFillBackground(false);
    sideColumn->setAutoFillBackground(false);
    body->addWidget(scroll);
    column->addLayout(body, 1);
}

void LobbyScreen::leaveFor(const QString& screen)
{
    left = true;
    go(screen);
}

bool LobbyScreen::stillShown() const
{
    if (st.disposed || left)
        return false;
    // The root fades a replaced screen out before it deletes it: from the moment another
    // screen took its place the lobby counts as left.
    for (const QWidget* widget = this; widget; widget = widget->parentWidget()) {
        if (const auto* switcher = qobject_cast<const FadeSwitcher*>(widget->parentWidget()))
            return switcher->current() == widget;
    }
    return true;
}

bool LobbyScreen::isTutor() const
{
    const std::optional<AppUser>& user = app.auth->user();
    return user && user->role == QLatin1String("tutor");
}

QString LobbyScreen::tutorName() const
{
    const QString name = _lesson ? _lesson->tutor.trimmed() : QString();
    return name.isEmpty() ? i18n::tr(QStringLiteral("lobby.yourTutor")) : name;
}

void LobbyScreen::scheduleRedirect()
{
    if (st.redirectScheduled)
        return;
    st.redirectScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (stillShown())
            leaveFor(QStringLiteral("home"));
    });
}

void LobbyScreen::_render()
{
    if (!_lesson) {
        content->hide();
        scheduleRedirect();
        return;
    }
    content->show();
    const GroupLesson& lesson = *_lesson;
    const QDateTime now = platform::clock().now();
    const std::optional<AppUser>& user = app.auth->user();
    const bool tutor = isTutor();
    const QString tutorShown = tutorName();
    const QString userInitials = user ? user->initials() : QStringLiteral("?");

    // Header.
    const QString shownTitle = lesson.title.isEmpty() ? lesson.groupName : lesson.title;
    badge->setText(lobby::_initialOf(lesson.groupName.isEmpty() ? shownTitle : lesson.groupName));
    badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 10px;")
                             .arg(lesson.color().name()));
    badge->setFont(T::display(700, 17).font);
    title->setText(shownTitle);
    title->setToolTip(shownTitle);
    const QString details = lobby::_dayLabel(lesson.startsAt(), now) + QStringLiteral(" · ") + lobby::_range(lesson)
        + QStringLiteral(" · ") + i18n::tr(QStringLiteral("lobby.withTutor"), {{QStringLiteral("tutor"), tutorShown}});
    subtitle->setText(details);
    statusPill->set(lobby::_statusPill(lesson, now, st.joining));

    // Stage and controls.
    const bool micReady = st.micOn && st.micAccess == Access::ready;
    lobby::StageState stageState;
    stageState.preview = st.previewTrack;
    stageState.camAccess = st.camAccess;
    stageState.camOn = st.camOn;
    stageState.initials = userInitials;
    stageState.micReady = micReady;
    stageState.meterCaption = lobby::_meterLabel({st.micOn, st.micAccess, st.noMeter, st.heardSignal});
    stageState.levels = st.levels;
    stageState.meterActive = micReady && !st.noMeter;
    stage->setState(stageState);
    controls->micSwitch()->set(st.micOn ? icons::mic : icons::micOff,
                               i18n::tr(st.micOn ? QStringLiteral("lobby.micOff") : QStringLiteral("lobby.micOn")),
                               !st.micOn);
    controls->camSwitch()->set(st.camOn ? icons::video : icons::videoOff,
                               i18n::tr(st.camOn ? QStringLiteral("lobby.camOff") : QStringLiteral("lobby.camOn")),
                               !st.camOn);
    controls->micPicker()->set(st.mics, st.selectedMic);
    controls->camPicker()->set(st.cameras, st.selectedCamera);

    // Join card.
    sideColumn->findChild<QLabel*>(QStringLiteral("readyLabel"))->setText(i18n::tr(QStringLiteral("lobby.readyLabel")));
    sideColumn->findChild<QLabel*>(QStringLiteral("headline"))->setText(i18n::tr(QStringLiteral("lobby.headline")));
    subline->setText(i18n::tr(QStringLiteral("lobby.subline"), {{QStringLiteral("tutor"), tutorShown}}));
    joinButton->set(i18n::tr(st.joining ? QStringLiteral("lobby.joining") : QStringLiteral("lobby.joinLesson")),
                    st.joining, lesson.joinable() && !st.joining);
    noRoom->setVisible(!lesson.joinable());
    noRoom->setText(i18n::tr(QStringLiteral("lobby.noRoom")));
    errorText->setVisible(st.joinError.has_value());
    errorText->setText(st.joinError.value_or(QString()));
    // A kind of device the system has none of is no question of access: its picker says so,
    // and sending the user to the privacy settings would be the wrong advice.
    const std::optional<QString> note = lobby::_permissionNote(st.camOn && !st.cameras.isEmpty(), st.camAccess,
                                                               st.micOn && !st.mics.isEmpty(), st.micAccess);
    permissionNote->setVisible(note.has_value());
    permissionLinks->setVisible(note.has_value());
    permissionNote->setText(note.value_or(QString()));
    settingsLink->setText(i18n::tr(QStringLiteral("lobby.openSettings")));
    tryAgainLink->setText(i18n::tr(QStringLiteral("common.tryAgain")));
    privateLine->setText(i18n::tr(QStringLiteral("lobby.private")));

    // Roster.
    sideColumn->findChild<QLabel*>(QStringLiteral("inLesson"))->setText(i18n::tr(QStringLiteral("lobby.inLesson")));
    const QColor white(Qt::white);
    tutorRow->set({palette::brand, lobby::_initialsOf(tutorShown), white, tutorShown, white,
                   i18n::tr(QStringLiteral("common.tutor")), std::nullopt, {}, {}});
    const QString userName = user ? user->displayName.trimmed() : QString();
    const QString userSubtitle = i18n::tr(tutor ? QStringLiteral("common.tutor") : QStringLiteral("lobby.student"))
        + QStringLiteral(" · ") + i18n::tr(QStringLiteral("lobby.inLobby"));
    QColor joiningChip = amber;
    joiningChip.setAlphaF(0.12);
    QColor readyChip = palette::brand;
    readyChip.setAlphaF(0.18);
    userRow->set({QColor::fromRgb(0x3A3C40), userInitials, white,
                  userName.isEmpty() ? i18n::tr(QStringLiteral("room.you")) : userName, white, userSubtitle,
                  i18n::tr(st.joining ? QStringLiteral("lobby.joining") : QStringLiteral("lobby.chipReady")),
                  st.joining ? amber : QColor::fromRgb(0x8FA9FF), st.joining ? joiningChip : readyChip});
    const qint64 enrolled = _group ? _group->enrolledCount : 0;
    const qint64 others = std::max<qint64>(0, tutor ? enrolled : enrolled - 1);
    othersRow->setVisible(_group && others > 0);
    if (_group && others > 0) {
        othersRow->set({QColor::fromRgb(0x1F2023), QStringLiteral("+") + QString::number(others), greyText,
                        i18n::plural(tutor ? QStringLiteral("lobby.studentsEnrolled")
                                           : QStringLiteral("lobby.classmatesEnrolled"),
                                     others),
                        white,
                        _group->maxStudents < 1 ? i18n::tr(QStringLiteral("common.group"))
                                                : i18n::plural(QStringLiteral("lobby.seats"), _group->maxStudents),
                        std::nullopt, {}, {}});
    }
}
