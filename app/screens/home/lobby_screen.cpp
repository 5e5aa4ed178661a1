#include "app/screens/home/lobby_screen.h"

#include "app/screens/placeholder_page.h"
#include "platform/i18n/translator.h"

#include <QVBoxLayout>

LobbyScreen::LobbyScreen(const MivoraDesktopApp&, GoFn go, std::optional<GroupLesson> lesson,
                         std::optional<StudentGroup> group, OpenRoomFn, QWidget* parent)
    : QWidget(parent)
    , _lesson(std::move(lesson))
    , _group(std::move(group))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString title = _lesson ? _lesson->title : i18n::tr("placeholder.lobby");
    layout->addWidget(new PlaceholderPage(title, i18n::tr("placeholder.back"),
                                          [go] { go(QStringLiteral("home")); }, this));
}

void LobbyScreen::setLesson(std::optional<GroupLesson> lesson, std::optional<StudentGroup> group)
{
    _lesson = std::move(lesson);
    _group = std::move(group);
}
