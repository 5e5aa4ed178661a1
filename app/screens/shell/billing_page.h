#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class PaymentsController;
class TutorBillingController;
class QScrollArea;

// The shell's "billing" page. A student sees the history of their payments; a tutor the
// plans on offer with the current one marked, a summary of the subscription and the history
// of their own payments. Plans are changed on the service's web site, which the page opens
// in the browser. The page only reads its controller and rebuilds whenever it notifies.
class BillingPage : public QWidget {
    Q_OBJECT

public:
    // The name of a group id, empty for a group the user does not have.
    using GroupNameLookup = std::function<QString(const QString& groupId)>;

    BillingPage(bool isTutor, GroupNameLookup groupNameFor, PaymentsController& payments,
                TutorBillingController& tutorBilling, QWidget* parent = nullptr);

    // The local date of an instant in milliseconds since the epoch ("Mar 05, 2025"; in
    // Georgian the day comes first); "—" for a value below 1.
    static QString _date(qint64 millisSinceEpoch);
    // Opens the tutor's billing page of the service's web site; a failure is ignored.
    // Opens the billing page of the web site; false when nothing on this system opened it.
    static bool _openWeb();

private:
    void rebuild();
    QWidget* studentBilling() const;
    QWidget* tutorBilling() const;

    bool isTutor;
    GroupNameLookup groupNameFor;
    PaymentsController& payments;
    TutorBillingController& billing;
    QScrollArea* scroll;
};

// The page's rules, apart from its widgets.
namespace billing_page {

// "Apple Pay" for the Apple Pay wallet whatever the method; else the method's translation.
QString methodLabel(const QString& wallet, const QString& method);
// A group payment: the group's name (or a generic text for an unknown group), and the
// installment number when there is one.
QString groupPaymentDescription(const QString& groupName, qint64 installment);
// Plan, card and next charge of the tutor's subscription, joined by " · "; empty when none
// is known.
QString subscriptionSummary(const TutorBillingController& billing);
// Plans flow into rows of at most this many columns (fewer when the page is too narrow).
int planColumns(qsizetype planCount);

}  // namespace billing_page
