#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>

class ProgressSpinner;

// The red box that shows a sheet's error text. The text may come from the server, so it is
// shown as plain text; long texts wrap with the icon kept at the top of the first line.
class AuthErrorBanner : public QWidget {
    Q_OBJECT

public:
    explicit AuthErrorBanner(const QString& message = QString(), QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const { return text->text(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* text;
};

// The white "continue with Google" button with the four-colour G. While busy it shows a
// spinner in place of the G, is drawn at 60 % opacity and ignores taps.
class GoogleBtn : public QWidget {
    Q_OBJECT

public:
    // An empty label reads the default "continue with Google" text.
    explicit GoogleBtn(const QString& label = QString(), QWidget* parent = nullptr);

    void setOnTap(std::function<void()> onTap);
    void setBusy(bool busy);
    bool isBusy() const { return busy; }
    QString label() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void tap();
    QRectF markBox() const;

    QString customLabel;
    std::function<void()> onTap;
    bool busy = false;
    ProgressSpinner* spinner;
};

// Paints the G mark into a square area: a four-colour ring, open at the upper right, and the
// blue bar to the centre.
void paintGoogleG(QPainter& painter, const QRectF& square);

// A thin line, the word "or", and another thin line.
class OrDivider : public QWidget {
    Q_OBJECT

public:
    explicit OrDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
