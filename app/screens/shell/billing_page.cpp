#include "app/screens/shell/billing_page.h"

#include "app/payments/money.h"
#include "app/payments/payments_controller.h"
#include "app/screens/auth/snack_bar.h"
#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/tutor/tutor_billing_controller.h"
#include "app/widgets/hover_button.h"
#include "app/widgets/icon_hover_button.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/progress_spinner.h"
#include "platform/i18n/translator.h"
#include "platform/system/settings.h"
#include "platform/system/url_launcher.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

const QString separator = QStringLiteral(" · ");
const QString lari = QStringLiteral("₾");

// One line of a payment history.
struct HistoryRow {
    qint64 date = 0;
    QString description;
    QString methodLabel;
    QString status;
    qint64 amountTetri = 0;
};

bool isListed(const QString& status)
{
    return status == QLatin1String("paid") || status == QLatin1String("failed");
}

// The day a payment is dated by: when it was paid, else when it was made.
qint64 paymentDate(qint64 paidAt, qint64 createdAt) { return paidAt >= 1 ? paidAt : createdAt; }

// A one-line text that ends in an ellipsis when it does not fit.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& text, const TextStyle& style) : QLabel(text)
    {
        setTextFormat(Qt::PlainText);
        style.applyTo(this);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        painter.drawText(rect(), int(alignment() | Qt::TextSingleLine), shown);
    }
};

// Digits drawn in cells of equal width, so dates and amounts line up in a column (the
// interface font has proportional digits).
class TabularText : public QLabel {
public:
    TabularText(const QString& text, const TextStyle& style, Qt::Alignment alignment) : QLabel(text)
    {
        setTextFormat(Qt::PlainText);
        style.applyTo(this);
        setAlignment(alignment | Qt::AlignVCenter);
    }
    QSize sizeHint() const override { return {textWidth(), fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        const QFontMetricsF metrics(font());
        qreal x = alignment() & Qt::AlignRight ? width() - textWidth() : 0;
        const qreal baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
        for (const QChar c : text()) {
            const qreal cell = c.isDigit() ? digitCell() : metrics.horizontalAdvance(c);
            painter.drawText(QPointF(x + (cell - metrics.horizontalAdvance(c)) / 2, baseline), QString(c));
            x += cell;
        }
    }

private:
    qreal digitCell() const
    {
        const QFontMetricsF metrics(font());
        qreal widest = 0;
        for (char digit = '0'; digit <= '9'; ++digit)
            widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
        return widest;
    }
    int textWidth() const
    {
        const QFontMetricsF metrics(font());
        qreal total = 0;
        for (const QChar c : text())
            total += c.isDigit() ? digitCell() : metrics.horizontalAdvance(c);
        return int(std::ceil(total));
    }
};

// A short text on a small rounded fill.
class Chip : public QLabel {
public:
    Chip(const QString& text, const QColor& fill, const QColor& ink) : QLabel(text), fill(fill)
    {
        setTextFormat(Qt::PlainText);
        T::ui(11.5, 600, ink).applyTo(this);
        setAlignment(Qt::AlignCenter);
        setContentsMargins(8, 2, 8, 2);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    QColor fill;
};

// A white rounded card with a thin border.
class Card : public QWidget {
public:
    explicit Card(const QColor& border, const QColor& fill = palette::white) : border(border), fill(fill) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

private:
    QColor border;
    QColor fill;
};

QWidget* pageTitle(const QString& title, const QString& subtitle)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(plainLabel(title, T::display(600, 26)));
    auto* sub = plainLabel(subtitle, T::ui(14, 400, palette::secondaryText));
    sub->setWordWrap(true);
    layout->addWidget(sub);
    return box;
}

// The cells of one history line, the header's or a row's.
struct HistoryCells {
    QWidget* date;
    QWidget* description;
    QWidget* method;
    QWidget* status;
    QWidget* amount;
};

// Lays out the five history columns of every line alike. The four fixed columns are as wide
// as their widest cell, so in a narrow window the description keeps what they leave.
QList<QWidget*> historyLines(const QList<HistoryCells>& cells)
{
    int dateWidth = 0, methodWidth = 0, statusWidth = 0, amountWidth = 0;
    for (const HistoryCells& line : cells) {
        dateWidth = std::max(dateWidth, line.date->sizeHint().width());
        methodWidth = std::max(methodWidth, line.method->sizeHint().width());
        statusWidth = std::max(statusWidth, line.status->sizeHint().width());
        amountWidth = std::max(amountWidth, line.amount->sizeHint().width());
    }
    QList<QWidget*> lines;
    for (const HistoryCells& line : cells) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(16);
        line.date->setFixedWidth(dateWidth);
        line.method->setFixedWidth(methodWidth);
        line.status->setFixedWidth(statusWidth);
        line.amount->setFixedWidth(amountWidth);
        layout->addWidget(line.date);
        layout->addWidget(line.description, 1);
        layout->addWidget(line.method);
        layout->addWidget(line.status);
        layout->addWidget(line.amount);
        lines.append(row);
    }
    return lines;
}

QWidget* headerCell(const char* key, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* label = plainLabel(i18n::tr(key), T::ui(12, 600, palette::mutedText));
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

HistoryCells historyRowCells(const HistoryRow& row)
{
    const bool paid = row.status == QLatin1String("paid");
    auto* statusCell = new QWidget;
    auto* statusLayout = new QHBoxLayout(statusCell);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    auto* chip = paid ? new Chip(i18n::tr("payments.paid"), palette::brandTint, palette::brandDark)
                      : new Chip(i18n::tr("payments.failed"), palette::errorBoxFill, palette::errorBoxText);
    chip->setObjectName(QStringLiteral("statusChip"));
    statusLayout->addWidget(chip);
    statusLayout->addStretch();

    auto* date = new TabularText(BillingPage::_date(row.date), T::ui(13.5), Qt::AlignLeft);
    date->setObjectName(QStringLiteral("date"));
    auto* description = new ElidedLabel(row.description, T::ui(13.5));
    description->setObjectName(QStringLiteral("description"));
    auto* method = plainLabel(row.methodLabel, T::ui(13.5, 400, palette::secondaryText));
    method->setObjectName(QStringLiteral("method"));
    auto* amount = new TabularText(lari + gelFromTetri(row.amountTetri), T::ui(13.5, 600), Qt::AlignRight);
    amount->setObjectName(QStringLiteral("amount"));
    return {date, description, method, statusCell, amount};
}

QWidget* historyCard(const QString& subtitle, bool loading, const QList<HistoryRow>& rows)
{
    auto* card = new Card(palette::lightBorder);
    card->setObjectName(QStringLiteral("historyCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(10);
    layout->addWidget(plainLabel(i18n::tr("shell.payHistory"), T::sans(17, 600)));
    if (!subtitle.isEmpty()) {
        auto* sub = plainLabel(subtitle, T::ui(13, 400, palette::secondaryText));
        sub->setObjectName(QStringLiteral("historySubtitle"));
        sub->setWordWrap(true);
        layout->addWidget(sub);
    }
    QList<HistoryCells> cells{{headerCell("shell.thDate"), headerCell("shell.thDesc"), headerCell("shell.thMethod"),
                               headerCell("shell.thStatus"), headerCell("shell.thAmount", Qt::AlignRight)}};
    if (!loading) {
        for (const HistoryRow& row : rows)
            cells.append(historyRowCells(row));
    }
    const QList<QWidget*> lines = historyLines(cells);
    layout->addWidget(lines.constFirst());
    if (loading) {
        auto* spinner = new ProgressSpinner(palette::brand, 22, 3);
        spinner->setObjectName(QStringLiteral("historySpinner"));
        layout->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (rows.isEmpty()) {
        auto* none = plainLabel(i18n::tr("payments.noPayments"), T::ui(13.5, 400, palette::mutedText));
        none->setObjectName(QStringLiteral("noPayments"));
        none->setAlignment(Qt::AlignCenter);
        layout->addWidget(none);
    } else {
        for (QWidget* line : lines.mid(1)) {
            line->setObjectName(QStringLiteral("historyRow"));
            layout->addWidget(line);
        }
    }
    return card;
}

QWidget* planTag(bool current, bool free)
{
    if (current)
        return new Chip(i18n::tr("shell.current"), palette::brandTint, palette::brandDark);
    if (free)
        return new Chip(i18n::tr("shell.free"), palette::lightFill, palette::mutedText);
    return nullptr;
}

QWidget* featureLine(const QString& text)
{
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new IconGlyph(icons::check, 15, palette::brand));
    auto* label = plainLabel(text, T::ui(13));
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return line;
}

QWidget* planAction(bool current, bool upgrade)
{
    if (current) {
        auto* box = new Card(palette::outline);
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(12, 9, 12, 9);
        auto* label = plainLabel(i18n::tr("shell.currentPlanCta"), T::ui(13.5, 600, palette::mutedText));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        box->setObjectName(QStringLiteral("currentPlanCta"));
        return box;
    }
    const QColor ink = upgrade ? palette::white : palette::brandDark;
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addStretch();
    layout->addWidget(plainLabel(i18n::tr("shell.managePlan"), T::ui(13.5, 600, ink)));
    layout->addWidget(new IconGlyph(icons::externalLink, 14, ink));
    layout->addStretch();
    auto* button = new HoverButton(content);
    button->setObjectName(QStringLiteral("managePlan"));
    button->setProperty("upgrade", upgrade);
    const QColor fill = upgrade ? palette::brand : palette::brandTint;
    button->setColor(fill);
    button->setHoverColor(fill.darker(upgrade ? 115 : 106));
    button->setRadius(10);
    button->setPadding(QMargins(12, 9, 12, 9));
    button->setOnTap([button] {
        if (!BillingPage::_openWeb())
            SnackBar::show(button->window(), i18n::tr(QStringLiteral("shell.managePlanFailed")));
    });
    return button;
}

QWidget* planCard(const PaymentPlan& plan, bool current, qint64 currentPrice)
{
    const bool free = plan.isBasic || plan.priceTetri == 0;
    const bool upgrade = !current && plan.priceTetri > currentPrice;

    auto* card = new Card(current ? palette::brand.lighter(160) : palette::lightBorder);
    card->setObjectName(QStringLiteral("planCard"));
    card->setProperty("planId", plan.id);
    card->setProperty("current", current);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(8);

    auto* heading = new QWidget;
    auto* headingLayout = new QHBoxLayout(heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->setSpacing(8);
    headingLayout->addWidget(new ElidedLabel(plan.name, T::sans(16, 600)), 1);
    if (QWidget* tag = planTag(current, free)) {
        tag->setObjectName(QStringLiteral("planTag"));
        headingLayout->addWidget(tag);
    }
    layout->addWidget(heading);

    auto* description = plainLabel(plan.description, T::ui(13, 400, palette::secondaryText));
    description->setObjectName(QStringLiteral("planDescription"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(description);

    auto* price = plainLabel(lari + gelFromTetri(plan.priceTetri) + i18n::tr("shell.perMo"), T::display(700, 22));
    price->setObjectName(QStringLiteral("planPrice"));
    layout->addWidget(price);

    layout->addWidget(featureLine(i18n::plural(QStringLiteral("shell.featLessons"), plan.singleLessonsPerMonth)));
    layout->addWidget(featureLine(i18n::plural(QStringLiteral("shell.featGroups"), plan.maxActiveGroups)));
    layout->addWidget(featureLine(i18n::plural(QStringLiteral("shell.featTests"), plan.maxTests)));
    layout->addStretch();
    layout->addWidget(planAction(current, upgrade));
    return card;
}

// The plan cards in rows of up to `maxColumns`. A window too narrow for that many cards side
// by side gets fewer columns rather than cards cut at the edge. The descriptions of a row
// are as high as the longest of them, so the prices below them stand on one line whatever
// the width does to the wrapping; they are matched whenever a description changes size,
// since only then are the widths they wrap at known.
class PlanGrid : public QWidget {
public:
    PlanGrid(QList<QWidget*> cards, int maxColumns) : cards(std::move(cards)), maxColumns(maxColumns)
    {
        grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(spacing);
        for (QWidget* card : std::as_const(this->cards)) {
            if (auto* description = card->findChild<QLabel*>(QStringLiteral("planDescription")))
                description->installEventFilter(this);
        }
        arrange(maxColumns);
    }

    QSize minimumSizeHint() const override { return {widestCard(), QWidget::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        int fitting = maxColumns;
        while (fitting > 1 && fitting * widestCard() + (fitting - 1) * spacing > width())
            --fitting;
        arrange(fitting);
        QWidget::resizeEvent(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            matchDescriptions();
        return QWidget::eventFilter(watched, event);
    }

private:
    static constexpr int spacing = 16;

    int widestCard() const
    {
        int widest = 0;
        for (const QWidget* card : cards)
            widest = std::max(widest, card->minimumSizeHint().width());
        return widest;
    }

    void arrange(int columnCount)
    {
        if (columnCount == columns)
            return;
        for (QWidget* card : std::as_const(cards))
            grid->removeWidget(card);
        for (int column = 0; column < std::max(columns, columnCount); ++column)
            grid->setColumnStretch(column, column < columnCount ? 1 : 0);
        columns = columnCount;
        for (qsizetype i = 0; i < cards.size(); ++i)
            grid->addWidget(cards[i], int(i / columns), int(i % columns));
    }

    void matchDescriptions()
    {
        for (qsizetype rowStart = 0; rowStart < cards.size(); rowStart += columns) {
            QList<QLabel*> descriptions;
            int tallest = 0;
            for (QWidget* card : cards.mid(rowStart, columns)) {
                auto* description = card->findChild<QLabel*>(QStringLiteral("planDescription"));
                if (!description)
                    continue;
                descriptions.append(description);
                tallest = std::max(tallest, description->heightForWidth(description->width()));
            }
            for (QLabel* description : descriptions)
                description->setMinimumHeight(tallest);
        }
    }

    QList<QWidget*> cards;
    int maxColumns;
    int columns = 0;
    QGridLayout* grid;
};

QWidget* planGrid(const QList<PaymentPlan>& plans, const std::optional<PaymentPlan>& currentPlan)
{
    const qint64 currentPrice = currentPlan ? currentPlan->priceTetri : 0;
    QList<QWidget*> cards;
    for (const PaymentPlan& plan : plans)
        cards.append(planCard(plan, currentPlan && currentPlan->id == plan.id, currentPrice));
    auto* grid = new PlanGrid(cards, billing_page::planColumns(plans.size()));
    grid->setObjectName(QStringLiteral("planGrid"));
    return grid;
}

QString monthKey(int month)
{
    static const char* const keys[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
    return QStringLiteral("date.moShort.") + QLatin1String(keys[month - 1]);
}

// A line of a payment history: the date it was paid (or made), what it was for, how, its
// status and amount.
template <typename Payment>
HistoryRow historyRow(const Payment& payment, const QString& description)
{
    return {paymentDate(payment.paidAt, payment.createdAt), description,
            billing_page::methodLabel(payment.wallet, payment.method), payment.status, payment.amountTetri};
}

// A billing view: its title over its cards.
QWidget* titledColumn(const QString& title, const QString& subtitle, const QList<QWidget*>& cards)
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(pageTitle(title, subtitle));
    for (QWidget* card : cards)
        layout->addWidget(card);
    return view;
}

}  // namespace

namespace billing_page {

QString methodLabel(const QString& wallet, const QString& method)
{
    if (wallet == QLatin1String("apple_pay"))
        return QStringLiteral("Apple Pay");
    if (method == QLatin1String("manual"))
        return i18n::tr("shell.methodManual");
    if (method == QLatin1String("cash"))
        return i18n::tr("shell.methodCash");
    return i18n::tr("shell.methodCard");
}

QString groupPaymentDescription(const QString& groupName, qint64 installment)
{
    QString text = groupName.isEmpty() ? i18n::tr("payments.groupPayment") : groupName;
    if (installment >= 1)
        text += separator + i18n::tr(QStringLiteral("shell.installmentN"), {QString::number(installment)});
    return text;
}

QString subscriptionSummary(const TutorBillingController& billing)
{
    QStringList parts;
    const std::optional<PaymentPlan> plan = billing.currentPlan();
    const std::optional<TutorSubscription>& subscription = billing.subscription();
    if (plan)
        parts.append(i18n::tr(QStringLiteral("shell.planLabel"), {plan->name}));
    else if (billing.subscriptionLoaded() && !subscription)
        parts.append(i18n::tr(QStringLiteral("shell.planLabel"), {QStringLiteral("Basic")}));
    if (subscription && subscription->card) {
        const QString brand = subscription->card->brand.isEmpty() ? i18n::tr("shell.methodCard") : subscription->card->brand;
        parts.append(brand + QStringLiteral(" •••• ") + subscription->card->last4);
    }
    if (subscription && subscription->currentPeriodEnd > 0)
        parts.append(i18n::tr(QStringLiteral("shell.nextCharge"), {BillingPage::_date(subscription->currentPeriodEnd)}));
    return parts.join(separator);
}

int planColumns(qsizetype planCount) { return int(std::clamp<qsizetype>(planCount, 1, 4)); }

}  // namespace billing_page

BillingPage::BillingPage(bool isTutor, GroupNameLookup groupNameFor, PaymentsController& payments,
                         TutorBillingController& tutorBilling, QWidget* parent)
    : QWidget(parent)
    , isTutor(isTutor)
    , groupNameFor(std::move(groupNameFor))
    , payments(payments)
    , billing(tutorBilling)
    , scroll(new QScrollArea(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll);

    if (isTutor)
        connect(&billing, &DataController::changed, this, &BillingPage::rebuild);
    else
        connect(&payments, &DataController::changed, this, &BillingPage::rebuild);
    connect(&i18n::Translator::instance(), &i18n::Translator::languageChanged, this, &BillingPage::rebuild);
    rebuild();
}

QString BillingPage::_date(qint64 millisSinceEpoch)
{
    if (millisSinceEpoch < 1)
        return QStringLiteral("—");
    const QDate date = QDateTime::fromMSecsSinceEpoch(millisSinceEpoch).date();
    const QString month = i18n::tr(monthKey(date.month()));
    const QString day = QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
    const QString year = QString::number(date.year());
    if (i18n::Translator::instance().languageCode() == QLatin1String("ka"))
        return day + u' ' + month + QStringLiteral(", ") + year;
    return month + u' ' + day + QStringLiteral(", ") + year;
}

bool BillingPage::_openWeb()
{
    const QString origin = platform::Settings::instance().string(QStringLiteral("siteOrigin"));
    return platform::openExternalUrl(QUrl(origin + QStringLiteral("/tutor/billing")));
}

void BillingPage::rebuild()
{
    const int scrolled = scroll->verticalScrollBar()->value();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("billingContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(28, 24, 28, 28);
    layout->setSpacing(20);
    layout->addWidget(isTutor ? tutorBilling() : studentBilling());
    layout->addStretch();
    scroll->setWidget(content);  // deletes the previous content
    scroll->verticalScrollBar()->setValue(scrolled);
}

QWidget* BillingPage::studentBilling() const
{
    QList<HistoryRow> rows;
    for (const StudentPayment& payment : payments.payments()) {
        if (isListed(payment.status))
            rows.append(historyRow(payment, billing_page::groupPaymentDescription(groupNameFor(payment.groupId),
                                                                                 payment.installment)));
    }
    return titledColumn(i18n::tr("shell.billTitleStudent"), i18n::tr("shell.billSubStudent"),
                        {historyCard(i18n::tr("shell.payHistSubStudent"), payments.loading(), rows)});
}

QWidget* BillingPage::tutorBilling() const
{
    QList<HistoryRow> rows;
    for (const TutorPayment& payment : billing.payments()) {
        if (!isListed(payment.status))
            continue;
        rows.append(historyRow(payment, payment.isGroupInstallment()
                                            ? billing_page::groupPaymentDescription(groupNameFor(payment.groupId),
                                                                                    payment.installment)
                                            : i18n::tr("shell.subCharge")));
    }
    QList<QWidget*> cards;
    if (!billing.plans().isEmpty())
        cards.append(planGrid(billing.plans(), billing.currentPlan()));
    cards.append(historyCard(billing_page::subscriptionSummary(billing), billing.loadingPayments(), rows));
    return titledColumn(i18n::tr("shell.billTitleTutor"), i18n::tr("shell.billSubTutor"), cards);
}
