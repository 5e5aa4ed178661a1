#include "app/desktop_app.h"

#include "app/app.h"
#include "app/theme/app_theme.h"
#include "platform/system/settings.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

void MivoraDesktopApp::build(MivoraApp* root) const { root->start(*this); }

MivoraApp* buildRoot(QWidget* view)
{
    theme::applyApplicationTheme(*qApp);
    view->setWindowTitle(platform::Settings::instance().string(QStringLiteral("windowTitle")));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new MivoraApp(view);
    layout->addWidget(root);
    return root;
}
