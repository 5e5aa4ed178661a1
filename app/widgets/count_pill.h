#pragma once

#include <QString>
#include <QWidget>

// A short text (a count, a plan name) on a small fully rounded pill in brand tint.
class CountPill : public QWidget {
    Q_OBJECT

public:
    explicit CountPill(const QString& text, QWidget* parent = nullptr);

    QString text() const { return label; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label;
};
