#include "app/screens/shell/billing_page.h"

#include "app/screens/placeholder_page.h"
#include "platform/i18n/translator.h"

#include <QVBoxLayout>

BillingPage::BillingPage(bool, GroupNameLookup, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PlaceholderPage(i18n::tr(QStringLiteral("shell.billing")), QString(), {}, this));
}
