#include "app/screens/shell/shell_screen.h"

#include "app/auth/auth_controller.h"
#include "app/screens/placeholder_page.h"
#include "platform/i18n/translator.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

QCoro::Task<void> signOut(AuthController* auth, QPointer<QWidget> screen, GoFn go)
{
    try {
        co_await auth->logout();
    } catch (...) {
        co_return;  // a failed sign-out leaves the shell as it was
    }
    if (screen)
        go(QStringLiteral("splash"));
}

}  // namespace

ShellScreen::ShellScreen(const MivoraDesktopApp& app, GoFn go, OpenLobbyFn, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    AuthController* auth = app.auth;
    layout->addWidget(new PlaceholderPage(i18n::tr("placeholder.home"), i18n::tr("profile.signOut"),
                                          [this, auth, go] { signOut(auth, this, go); }, this));
}
