#pragma once

#include "app/screens/home/lobby_tappable.h"
#include "platform/rtc/devices.h"

#include <QList>
#include <QPointer>
#include <optional>

class QBoxLayout;
class QLabel;
class QMenu;

namespace lobby {

// A white circle holding an icon; red when it shows a switched-off device.
class RoundControl : public Tappable {
    Q_OBJECT

public:
    explicit RoundControl(QWidget* parent = nullptr);

    void set(char32_t icon, const QString& tooltip, bool off);
    char32_t icon() const { return glyph; }
    bool isOff() const { return off; }

    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph = 0;
    bool off = false;
};

// A square icon button of the header.
class IconBtn : public Tappable {
    Q_OBJECT

public:
    IconBtn(char32_t icon, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph;
};

// A box naming the chosen device, with a menu of all of them. Device labels come from the
// system and are shown as plain text.
class DevicePicker : public Tappable {
    Q_OBJECT

public:
    DevicePicker(char32_t icon, QWidget* parent = nullptr);

    void set(const QList<rtc::MediaDevice>& devices, const std::optional<rtc::MediaDevice>& chosen);
    void setOnChoose(std::function<void(const rtc::MediaDevice&)> onChoose);

    QString label() const;
    // Opens the menu under the box and gives it; none for an empty list.
    QMenu* openMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph;
    QList<rtc::MediaDevice> devices;
    std::optional<rtc::MediaDevice> chosen;
    std::function<void(const rtc::MediaDevice&)> onChoose;
    QPointer<QMenu> menu;
};

// The two switches and the two pickers under the stage: one row when there is room for it
// (640 px or more), else the switches above the pickers, which then share the width.
class ControlsBar : public QWidget {
    Q_OBJECT

public:
    explicit ControlsBar(QWidget* parent = nullptr);

    static constexpr int oneRowWidth = 640;

    RoundControl* micSwitch() const { return mic; }
    RoundControl* camSwitch() const { return cam; }
    DevicePicker* micPicker() const { return micDevices; }
    DevicePicker* camPicker() const { return camDevices; }
    bool inTwoRows() const { return twoRows; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(bool inTwoRows);

    RoundControl* mic;
    RoundControl* cam;
    DevicePicker* micDevices;
    DevicePicker* camDevices;
    QBoxLayout* outer = nullptr;
    bool twoRows = false;
};

}  // namespace lobby
