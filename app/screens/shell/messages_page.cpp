#include "app/screens/shell/messages_page.h"

#include "app/screens/placeholder_page.h"
#include "platform/i18n/translator.h"

#include <QVBoxLayout>

MessagesPage::MessagesPage(LevelLookup, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PlaceholderPage(i18n::tr(QStringLiteral("shell.messages")), QString(), {}, this));
}
