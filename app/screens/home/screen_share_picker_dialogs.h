#pragma once

#include "platform/rtc/desktop_capturer.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class PressScale;

// The dialogs of choosing what the tutor shares, shown over the screen that asks.
namespace screen_share_picker {

// Lists the sources once and lets the tutor pick one: none when the listing was refused
// (after the help dialog), nothing is left to offer (after the no-sources dialog), the
// screen went away meanwhile, or the picker was closed without a choice.
QCoro::Task<std::optional<rtc::DesktopCapturerSource>> pickScreenShareSource(QWidget* context);

// Whether to share a whole screen on which this window cannot be hidden: true only for
// "share anyway"; "pick another", Escape or a tap outside give false.
QCoro::Task<bool> confirmScreenMayShowMivora(QWidget* context);

// What to do when the system refuses the screen listing; completes when it closes.
QCoro::Task<void> showScreenRecordingHelp(QWidget* context);
QCoro::Task<void> _noSourcesDialog(QWidget* context);

// One source as a tappable thumbnail with its name under it.
class SourceTile : public QWidget {
    Q_OBJECT

public:
    SourceTile(rtc::DesktopCapturerSource source, std::function<void()> onTap, QWidget* parent = nullptr);

    const rtc::DesktopCapturerSource& source() const { return _source; }
    // The text under the picture (the translated "untitled" for an empty name).
    QString shownName() const;
    bool showsPlaceholder() const { return _source.thumbnail.isNull(); }
    void tap();

private:
    rtc::DesktopCapturerSource _source;
    PressScale* press;
};

// The picker's card: a header with its close icon, the screens and the windows as tiles,
// and a cancel button. Its result is the index of the tapped source.
class SourcePickerDialog : public QWidget {
    Q_OBJECT

public:
    explicit SourcePickerDialog(QList<rtc::DesktopCapturerSource> sources, QWidget* parent = nullptr);

    const QList<rtc::DesktopCapturerSource>& sources() const { return _sources; }
    QList<SourceTile*> screenTiles() const;
    QList<SourceTile*> windowTiles() const;

    QSize sizeHint() const override;

private:
    QWidget* _grid(const QList<int>& indexes);
    QWidget* _sectionLabel(const QString& key);
    void finish(int result);

    QList<rtc::DesktopCapturerSource> _sources;
};

}  // namespace screen_share_picker
