#include "app/screens/home/room_screen.h"

#include "app/screens/placeholder_page.h"
#include "platform/i18n/translator.h"

#include <QVBoxLayout>

RoomScreen::RoomScreen(const MivoraDesktopApp&, GoFn go, rtc::Room*, rtc::RoomListener*, SessionLogger*,
                       const QString& title, bool, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PlaceholderPage(title, i18n::tr("placeholder.leave"),
                                          [go] { go(QStringLiteral("home")); }, this));
}
