#pragma once

#include "app/screens/home/lobby_tappable.h"

#include <QFrame>
#include <optional>

class QLabel;
class QVBoxLayout;
class InitialsAvatar;
class ProgressSpinner;

namespace lobby {

// A card of the side column.
class SideCard : public QFrame {
    Q_OBJECT

public:
    explicit SideCard(QWidget* parent = nullptr);
    QVBoxLayout* contents() const { return column; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column;
};

// The join button: brand blue while it can be pressed or is busy (then with a white spinner
// before its label), faded otherwise.
class JoinButton : public Tappable {
    Q_OBJECT

public:
    explicit JoinButton(QWidget* parent = nullptr);

    void set(const QString& label, bool busy, bool enabled);
    QString label() const { return text; }
    bool isBusy() const { return busy; }

    QSize sizeHint() const override { return {240, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text;
    bool busy = false;
    ProgressSpinner* spinner;
};

// Underlined white text that runs an action.
class LinkText : public Tappable {
    Q_OBJECT

public:
    explicit LinkText(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

    QSize sizeHint() const override;

private:
    QLabel* label;
};

struct RosterEntry {
    QColor avatarColour;
    QString avatarText;
    QColor avatarTextColour;
    QString name;
    QColor nameColour;
    QString subtitle;
    std::optional<QString> chip;
    QColor chipTextColour;
    QColor chipBackground;
};

// One line of the roster: avatar, name and subtitle, and an optional chip.
class RosterRow : public QWidget {
    Q_OBJECT

public:
    explicit RosterRow(QWidget* parent = nullptr);

    void set(const RosterEntry& entry);
    QString avatarText() const;
    QString name() const;
    QString subtitle() const;
    // Empty when the row has no chip.
    QString chip() const;

private:
    InitialsAvatar* avatar;
    QString shownAvatarText;
    QString shownChip;
    QLabel* nameLabel;
    QLabel* subtitleLabel;
    QLabel* chipLabel;
};

}  // namespace lobby
