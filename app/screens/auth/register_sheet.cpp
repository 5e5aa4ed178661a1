#include "app/screens/auth/register_sheet.h"

#include "app/auth/auth_controller.h"
#include "app/screens/auth/sheet_chrome.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/capped_scroll_area.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/progress_spinner.h"
#include "app/widgets/s_button.h"
#include "app/widgets/s_field.h"
#include "platform/i18n/translator.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>

namespace {

const QString roleStep = QStringLiteral("role");
const QString formStep = QStringLiteral("form");
const QString termsStep = QStringLiteral("terms");
const QString otpStep = QStringLiteral("otp");
const QString student = QStringLiteral("student");
const QString tutor = QStringLiteral("tutor");

constexpr qreal termsBoxShare = 0.42;  // of the window's height

QString language() { return i18n::Translator::instance().languageCode(); }

QLabel* wrappedLabel(const QString& text, const TextStyle& style)
{
    QLabel* label = plainLabel(text, style);  // agreement texts come from the document store
    label->setWordWrap(true);
    return label;
}

}  // namespace

RegisterSheet::RegisterSheet(AuthController* auth, GoFn go, QWidget* parent)
    : AuthSheet(auth, std::move(go), roleStep, parent)
    , nameInput(makeField(QStringLiteral("name"), QStringLiteral("auth.fullName"), false))
    , emailInput(makeField(QStringLiteral("email"), QStringLiteral("auth.emailAddress"), false))
    , passwordInput(makeField(QStringLiteral("password"), QStringLiteral("auth.signup.passwordPlaceholder"), true))
{
    fields = {nameInput, emailInput, passwordInput};
    emailInput->setKeyboardType(Qt::ImhEmailCharactersOnly);
    nameInput->setOnSubmitted([this](const QString&) { emailInput->setFocus(); });
    emailInput->setOnSubmitted([this](const QString&) { passwordInput->setFocus(); });
    start();
}

QWidget* RegisterSheet::buildStep(const QString& step)
{
    park(fields);
    if (step == formStep)
        return _formStep();
    if (step == termsStep)
        return _termsStep();
    if (step == otpStep)
        return confirmCodeStep(formStep, QStringLiteral("reg-otp-"));
    return _roleStep();
}

QString RegisterSheet::_roleLabel() const
{
    return i18n::tr(_selectedRole == tutor ? QStringLiteral("auth.welcome.tutor") : QStringLiteral("auth.welcome.student"));
}

QWidget* RegisterSheet::_roleStep()
{
    auto* page = new QWidget;
    QBoxLayout* column = newColumn(page);
    column->addWidget(new SheetHeader(i18n::tr("auth.sheet.welcome"), true, {}));
    column->addWidget(sheetSubLine(i18n::tr("auth.sheet.pickType")));
    auto* studentRow = new SheetRoleRow(0xE234, i18n::tr("auth.welcome.student"), i18n::tr("auth.welcome.studentDesc"),
                                        _selectedRole == student, [this] { _selectRole(student); });
    studentRow->setObjectName(QStringLiteral("roleStudent"));
    column->addWidget(studentRow);
    auto* tutorRow = new SheetRoleRow(0xE468, i18n::tr("auth.welcome.tutor"), i18n::tr("auth.welcome.tutorDesc"),
                                      _selectedRole == tutor, [this] { _selectRole(tutor); });
    tutorRow->setObjectName(QStringLiteral("roleTutor"));
    column->addWidget(tutorRow);
    column->addWidget(primaryButton(QStringLiteral("auth.welcome.continueAs"), [this] { _continue(); }));
    return page;
}

QWidget* RegisterSheet::_formStep()
{
    auto* page = new QWidget;
    QBoxLayout* column = stepColumn(page, i18n::tr("auth.sheet.createAccount"), [this] { to(roleStep); });
    auto* registeringAs = new QLabel;
    registeringAs->setTextFormat(Qt::RichText);
    registeringAs->setText(i18n::tr("auth.sheet.registeringAs").toHtmlEscaped() + QStringLiteral(" - <b>")
                           + _roleLabel().toHtmlEscaped() + QStringLiteral("</b>"));
    T::sans(14, 400, palette::secondaryText).applyTo(registeringAs);
    column->addWidget(registeringAs);
    addGoogleChoice(column, i18n::tr("auth.signUpWithGoogle"),
                    [this] { detach(continueWithGoogle(true, formStep)); });
    place(column, nameInput);
    place(column, emailInput);
    place(column, passwordInput);
    column->addWidget(_consentLine());
    column->addWidget(primaryButton(QStringLiteral("auth.signup.cta"), [this] { _submitForm(); }));
    return page;
}

QWidget* RegisterSheet::_consentLine()
{
    // The translation carries a "{terms}" marker where the link goes; without one the link
    // follows the whole text directly.
    const QString consent = i18n::tr("auth.signup.consent");
    const QString marker = QStringLiteral("{terms}");
    const qsizetype at = consent.indexOf(marker);
    const QString before = at < 0 ? consent : consent.left(at);
    const QString after = at < 0 ? QString() : consent.mid(at + marker.size());
    const QString link = QStringLiteral("<a href=\"terms\" style=\"color:%1; font-weight:700; text-decoration:underline;\">%2</a>")
                             .arg(palette::brand.name(), i18n::tr("auth.signup.consentTerms").toHtmlEscaped());
    auto* line = new QLabel;
    line->setObjectName(QStringLiteral("consent"));
    line->setTextFormat(Qt::RichText);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignCenter);
    line->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    line->setText(before.toHtmlEscaped() + link + after.toHtmlEscaped());
    T::sans(13, 400, palette::mutedText, 1.4).applyTo(line);
    connect(line, &QLabel::linkActivated, this, [this] { detach(_openTerms()); });
    return line;
}

QWidget* RegisterSheet::_termsStep()
{
    const auto agreement = agreements.constFind(_selectedRole);
    const bool loaded = agreement != agreements.constEnd();
    auto* page = new QWidget;
    QBoxLayout* column = stepColumn(page, loaded ? agreement->title(language()) : i18n::tr("auth.sheet.terms"),
                                    [this] { to(formStep); });

    const int boxHeight = qRound(window()->height() * termsBoxShare);
    if (!loaded) {
        auto* waiting = new QWidget;
        auto* row = new QHBoxLayout(waiting);
        row->setContentsMargins(0, 12, 0, 12);
        row->addWidget(new ProgressSpinner(palette::brand, 18, 2.2));
        row->addWidget(wrappedLabel(i18n::tr("auth.sheet.termsLoading"), T::sans(14, 400, palette::mutedText)), 1);
        waiting->setObjectName(QStringLiteral("termsLoading"));
        column->addWidget(waiting);
    } else {
        auto* scroller = new CappedScrollArea(_termsBody(agreement->bodyHtml(language())), qMax(120, boxHeight));
        scroller->setObjectName(QStringLiteral("termsBody"));
        column->addWidget(scroller);
    }
    column->addWidget(primaryButton(QStringLiteral("auth.sheet.termsClose"), [this] { to(formStep); }));
    return page;
}

QWidget* RegisterSheet::_termsBody(const QString& html) const
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(10);
    for (const AgreementBlock& block : agreementBlocks(html)) {
        if (block.kind == QLatin1String("heading")) {
            column->addWidget(wrappedLabel(block.text, T::sans(15, 700)));
        } else if (block.kind == QLatin1String("bullet")) {
            auto* row = new QHBoxLayout;
            row->setSpacing(0);
            auto* mark = plainLabel(QStringLiteral("•  "), T::sans(14, 400, palette::secondaryText, 1.45));
            row->addWidget(mark, 0, Qt::AlignTop);
            row->addWidget(wrappedLabel(block.text, T::sans(14, 400, palette::secondaryText, 1.45)), 1);
            column->addLayout(row);
        } else {
            column->addWidget(wrappedLabel(block.text, T::sans(14, 400, palette::secondaryText, 1.45)));
        }
    }
    column->addStretch();
    return body;
}

void RegisterSheet::refreshStep()
{
    if (step() == roleStep) {
        for (auto* row : page()->findChildren<SheetRoleRow*>())
            row->setSelected(row->objectName() == (_selectedRole == tutor ? "roleTutor" : "roleStudent"));
        for (auto* button : page()->findChildren<SButton*>(QStringLiteral("primary")))
            button->setLabel(i18n::tr("auth.welcome.continueAs", QVariantMap{{QStringLiteral("role"), _roleLabel()}}));
        return;
    }
    refreshActions(isBusy() && step() != termsStep, step() == otpStep);
}

void RegisterSheet::_selectRole(const QString& role)
{
    _selectedRole = role;
    refreshStep();
}

void RegisterSheet::_continue()
{
    auth->setRegistrationRole(_selectedRole);
    to(formStep);
}

void RegisterSheet::_submitForm()
{
    if (acting())
        return;
    dropFocus();
    const QString name = nameInput->text().trimmed();
    const QString email = emailInput->text().trimmed();
    if (name.isEmpty() || email.isEmpty()) {
        setError(i18n::tr("auth.signup.errFill"));
        return;
    }
    if (passwordInput->text().size() < minimumPasswordLength) {
        setError(i18n::tr("auth.signup.errPassword"));
        return;
    }
    detach(_doCreate(email, name, passwordInput->text()));
}

QCoro::Task<void> RegisterSheet::_doCreate(QString email, QString name, QString password)
{
    setError(std::nullopt);
    setBusy(true);
    QPointer<RegisterSheet> self(this);
    const std::optional<bool> created = co_await auth->registerAccount(email, name, password);
    if (!self || !isMounted())
        co_return;
    setBusy(false);
    if (created == true) {
        showStep(otpStep);  // fresh boxes come with the step
        co_return;
    }
    if (step() != formStep)
        showStep(formStep);
    setError(controllerError(QStringLiteral("auth.signup.errFailed")));
}

QCoro::Task<void> RegisterSheet::_openTerms()
{
    if (acting())
        co_return;
    to(termsStep);
    const QString role = _selectedRole;
    if (agreements.contains(role) || agreementsLoading.contains(role))
        co_return;
    agreementsLoading.insert(role);
    QPointer<RegisterSheet> self(this);
    const RegistrationAgreement agreement = co_await auth->loadAgreement(role);
    if (!self || !isMounted())
        co_return;
    agreements.insert(role, agreement);
    if (step() == termsStep && _selectedRole == role)
        showStep(termsStep);
}
