#pragma once

#include <QString>
#include <QWidget>
#include <functional>

// The shell's "billing" page. Payments and plans come with the billing data; until then the
// page names itself only.
class BillingPage : public QWidget {
    Q_OBJECT

public:
    // The name of a group id, empty for a group the user does not have.
    using GroupNameLookup = std::function<QString(const QString& groupId)>;

    BillingPage(bool isTutor, GroupNameLookup groupNameFor, QWidget* parent = nullptr);
};
