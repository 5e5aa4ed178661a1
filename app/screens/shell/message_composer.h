#pragma once

#include "app/widgets/hover_button.h"

#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

class IconHoverButton;
class ProgressSpinner;
class QLabel;

namespace conversation {

class PendingChip;

// The composer's text field: several lines, growing with its text up to a few lines and
// scrolling beyond, at most 2000 UTF-16 units (typing or pasting beyond is cut, never
// through a surrogate pair). Enter asks for a send; Shift+Enter breaks the line.
class ComposerField : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr qsizetype maxUnits = 2000;

    explicit ComposerField(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The placeholder, on one line: cut with an ellipsis where the field is narrower.
    void setHint(const QString& hint);

Q_SIGNALS:
    void sendRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void keepWithinLimit(int position, int added);
    int wantedHeight() const;
    void showHint();

    QString hint;
};

// The send button: the word and the send icon, or a spinner in place of the word while a
// send runs; brand blue when it can be pressed, grey otherwise.
class SendButton : public HoverButton {
    Q_OBJECT

public:
    SendButton(std::function<void()> onTap, QWidget* parent = nullptr);

    void setState(bool enabled, bool sending);
    bool showsSpinner() const;
    void retranslate();

private:
    QLabel* word;
    ProgressSpinner* spinner;
    std::function<void()> tapAction;
};

// A file waiting in the composer, as its chip shows it.
struct ChipFile {
    QString name;
    qint64 size = 0;
};

// Below the conversation: the pending-file chips in a wrapping row, then the attach button,
// the text field and the send button.
class MessageComposer : public QWidget {
    Q_OBJECT

public:
    explicit MessageComposer(QWidget* parent = nullptr);

    ComposerField* field() const { return _field; }
    IconHoverButton* attachButton() const { return attach; }
    SendButton* sendButton() const { return send; }
    QList<PendingChip*> chips() const;

    // Redraws the chips and the controls' states.
    void show(const QList<ChipFile>& files, bool sending, bool canSend);
    // Takes the texts of the current language.
    void retranslate();

Q_SIGNALS:
    void attachRequested();
    void sendRequested();
    void removeRequested(int index);
    void textEdited();

private:
    QWidget* chipRow;
    IconHoverButton* attach;
    ComposerField* _field;
    SendButton* send;
};

}  // namespace conversation
