#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class QScrollArea;

// The white card that holds a sheet's steps: a handle pill and a close control at the top,
// the current step below. The card's height follows each change of step with a short
// animation; content taller than the window scrolls.
class SheetShell : public QWidget {
    Q_OBJECT

public:
    static constexpr int heightMs = 260;
    static constexpr int stepMs = 200;

    explicit SheetShell(QWidget* parent = nullptr);

    // Shows `step` in place of the current one (which is deleted), fading it in while it
    // slides up from 4 % of its height below. Takes ownership.
    void setStep(QWidget* step);
    QWidget* step() const { return current; }

    void setOnClose(std::function<void()> onClose);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The height of the current step's column at the card's width, and the card's around it.
    int contentHeight() const;
    int naturalHeight() const;
    void followContent();

    QScrollArea* scroller;
    QPointer<QWidget> current;
    QPointer<QWidget> entrance;  // the picture of the step coming in, while it animates
    std::function<void()> onClose;
    QVariantAnimation heightAnimation;
    int shownHeight = -1;
};

// Draws the greeting's waving hand once where nobody sees it, so that the first sheet finds
// the emoji font loaded and the glyph drawn instead of paying for both at the user's click.
void prepareSheetGreeting();

// A step's title, bold, with an optional round back button before it; with the wave a
// waving hand comes first.
class SheetHeader : public QWidget {
    Q_OBJECT

public:
    SheetHeader(const QString& title, bool withWave, std::function<void()> onBack, QWidget* parent = nullptr);

    QString title() const { return titleLabel->text(); }

private:
    QLabel* titleLabel;
};

class RoleCardFace;

// A selectable role card: icon, title over description, and a trailing mark (a check when
// selected, a chevron otherwise). Selected it is brand blue with white content.
class SheetRoleRow : public QWidget {
    Q_OBJECT

public:
    SheetRoleRow(char32_t icon, const QString& title, const QString& description, bool selected,
                 std::function<void()> onTap, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const;

private:
    RoleCardFace* face;
};

// A centred link line: brand blue and tappable when enabled, muted grey and inert when not.
class ResendLine : public QLabel {
    Q_OBJECT

public:
    explicit ResendLine(QWidget* parent = nullptr);

    void set(const QString& label, bool enabled, std::function<void()> onTap);
    bool isActive() const { return active; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void runTap();

    bool active = false;
    std::function<void()> onTap;
};

// A short muted explanation under a step's header.
QLabel* sheetSubLine(const QString& text, QWidget* parent = nullptr);
