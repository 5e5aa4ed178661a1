#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <QWidget>

// A round avatar: initials on a coloured circle, with the person's photo drawn over them once
// it has loaded from the network. When the photo fails the initials stay.
class InitialsAvatar : public QWidget {
    Q_OBJECT

public:
    explicit InitialsAvatar(QWidget* parent = nullptr);

    void setInitials(const QString& initials);
    // Diameter in logical pixels; the widget takes exactly that size.
    void setDiameter(int size);
    void setBackground(const QColor& colour);
    void setForeground(const QColor& colour);
    void setFontSize(qreal size);
    void setWeight(int weight);
    // An empty address shows the initials only.
    void setPhotoUrl(const QString& address);

    bool showsPhoto() const { return !photo.isNull(); }

    QSize sizeHint() const override { return {diameter, diameter}; }

signals:
    // A photo load came to an end (shown or not); for observers that wait on it.
    void photoSettled(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> loadPhoto(QString address, quint64 request);

    QString initials;
    int diameter = 40;
    QColor background = QColor(0xE5, 0xE9, 0xFB);
    QColor foreground = QColor(0x16, 0x29, 0x8A);
    qreal fontSize = 15;
    int weight = 600;
    QString photoUrl;
    QImage photo;
    quint64 photoRequest = 0;
};
