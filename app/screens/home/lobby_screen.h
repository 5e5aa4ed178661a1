#pragma once

#include "app/desktop_app.h"
#include "app/groups/models.h"
#include "app/room/joined_room.h"
#include "app/room/room_token_repository.h"
#include "app/routing.h"
#include "app/screens/home/lobby_format.h"
#include "platform/rtc/audio_visualizer.h"
#include "platform/rtc/devices.h"
#include "platform/rtc/local_audio_track.h"
#include "platform/rtc/local_video_track.h"
#include "platform/rtc/room.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <optional>

class QLabel;
class QTimer;

namespace lobby {
class Stage;
class ControlsBar;
class JoinButton;
class LinkText;
class RosterRow;
class StatusPillView;
}  // namespace lobby

// The waiting room before a lesson: previews the camera, meters the microphone, lets the
// user choose and switch both, and joins the lesson's room, which it then hands to the root.
//
// Devices are opened asynchronously and may be switched, picked or released while an open
// is still running: every open carries a generation number, and a result that is stale,
// arrives while its switch is off, or arrives after the lobby was left is released at once.
// A lobby that was left never publishes anything and keeps no device open.
class LobbyScreen : public QWidget {
    Q_OBJECT

public:
    LobbyScreen(const MivoraDesktopApp& app, GoFn go, std::optional<GroupLesson> lesson,
                std::optional<StudentGroup> group, OpenRoomFn openRoom, QWidget* parent = nullptr);
    ~LobbyScreen() override;

    // The gate hands the lesson and group on again whenever the timetable changes.
    void setLesson(std::optional<GroupLesson> lesson, std::optional<StudentGroup> group);

    const std::optional<GroupLesson>& lesson() const { return _lesson; }
    const std::optional<StudentGroup>& group() const { return _group; }

    // How often the header follows the clock, and how long a started meter may stay silent
    // before it counts as giving no data. Tests shorten them.
    struct Timings {
        std::chrono::milliseconds refresh{20000};
        std::chrono::milliseconds noSignal{4000};
    };
    static void setTimings(Timings timings);

    struct State {
        bool micOn = true;
        bool camOn = true;
        lobby::Access micAccess = lobby::Access::probing;
        lobby::Access camAccess = lobby::Access::probing;
        rtc::LocalVideoTrackPtr previewTrack;
        bool joining = false;
        std::optional<QString> joinError;
        bool redirectScheduled = false;
        QList<rtc::MediaDevice> mics;
        QList<rtc::MediaDevice> cameras;
        std::optional<rtc::MediaDevice> selectedMic;
        std::optional<rtc::MediaDevice> selectedCamera;
        QMetaObject::Connection deviceSubscription;
        rtc::LocalAudioTrackPtr levelTrack;
        std::shared_ptr<rtc::AudioVisualizer> visualizer;
        QMetaObject::Connection visualizerListener;
        QList<double> levels;
        bool heardSignal = false;
        bool noMeter = false;
        QTimer* noSignalTimer = nullptr;
        QTimer* refreshTimer = nullptr;
        bool disposed = false;
        // Bumped by every start and release of a device, so late results can tell they are stale.
        quint64 camGeneration = 0;
        quint64 micGeneration = 0;
    };
    const State& state() const { return st; }

    // The first device of the list with the given device's id, else the list's first; none
    // for an empty list.
    static std::optional<rtc::MediaDevice> _resolve(const std::optional<rtc::MediaDevice>& device,
                                                    const QList<rtc::MediaDevice>& list);

private:
    void buildViews();
    void _render();
    void scheduleRedirect();
    void leaveFor(const QString& screen);
    // Still the screen the root shows: not left, not replaced, not disposed.
    bool stillShown() const;
    bool isTutor() const;
    QString tutorName() const;

    QCoro::Task<void> _probeDevices();
    void _watchDevices();
    QCoro::Task<void> _refreshDevices();
    QCoro::Task<void> _startPreview();
    QCoro::Task<void> _stopPreview();
    QCoro::Task<void> _startLevel();
    QCoro::Task<void> _disposeLevel();
    void _onBands(const QList<double>& bands);
    QCoro::Task<void> _toggleMic();
    QCoro::Task<void> _toggleCam();
    QCoro::Task<void> _pickMic(rtc::MediaDevice device);
    QCoro::Task<void> _pickCam(rtc::MediaDevice device);
    QCoro::Task<void> _join(GroupLesson lesson);
    QCoro::Task<void> _failJoin(rtc::RoomPtr room, std::shared_ptr<rtc::RoomListener> listener,
                                std::shared_ptr<SessionLogger> logger, QString message);

    MivoraDesktopApp app;
    GoFn go;
    std::optional<GroupLesson> _lesson;
    std::optional<StudentGroup> _group;
    OpenRoomFn openRoom;
    State st;
    bool left = false;

    QWidget* content = nullptr;
    lobby::StatusPillView* statusPill = nullptr;
    QLabel* badge = nullptr;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    lobby::Stage* stage = nullptr;
    lobby::ControlsBar* controls = nullptr;
    QWidget* sideColumn = nullptr;
    QLabel* subline = nullptr;
    lobby::JoinButton* joinButton = nullptr;
    QLabel* noRoom = nullptr;
    QLabel* errorText = nullptr;
    QLabel* permissionNote = nullptr;
    QWidget* permissionLinks = nullptr;
    lobby::LinkText* settingsLink = nullptr;
    lobby::LinkText* tryAgainLink = nullptr;
    QLabel* privateLine = nullptr;
    lobby::RosterRow* tutorRow = nullptr;
    lobby::RosterRow* userRow = nullptr;
    lobby::RosterRow* othersRow = nullptr;
};

// Opens the system's camera or microphone privacy settings; false when nothing opened them.
bool openMediaPrivacySettings(bool camera);
