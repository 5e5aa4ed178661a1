#pragma once
#include <QObject>
#include <QStringList>
class QWidget;
namespace engine {
class Engine : public QObject {
public:
    static Engine* current();
    QString dataDir() const;
    QStringList arguments() const;
    QWidget* view() const;
};
}
void mivoraModuleMain(engine::Engine& engine);
