#pragma once

#include <QString>
#include <QWidget>
#include <functional>

// A plain page naming a screen whose real content is still to come, with at most one
// action. It keeps routing usable end to end while those screens are built.
class PlaceholderPage : public QWidget {
    Q_OBJECT

public:
    PlaceholderPage(const QString& title, const QString& actionLabel, std::function<void()> action,
                    QWidget* parent = nullptr);
};
