#pragma once

#include "app/auth/registration_agreement.h"
#include "app/screens/auth/auth_sheet.h"

#include <QHash>
#include <QList>
#include <QSet>

class SField;

// The registration sheet: pick a role ("role"), fill in name, e-mail and password or sign up
// with Google ("form"), read the terms of the chosen role ("terms"), and confirm the address
// with the e-mailed code ("otp"), which signs the new account in.
class RegisterSheet : public AuthSheet {
    Q_OBJECT

public:
    RegisterSheet(AuthController* auth, GoFn go, QWidget* parent = nullptr);

    QString selectedRole() const { return _selectedRole; }

protected:
    QWidget* buildStep(const QString& step) override;
    void refreshStep() override;

private:
    QWidget* _roleStep();
    QWidget* _formStep();
    QWidget* _termsStep();
    QWidget* _termsBody(const QString& html) const;
    QWidget* _consentLine();
    QString _roleLabel() const;

    void _selectRole(const QString& role);
    void _continue();
    void _submitForm();
    QCoro::Task<void> _doCreate(QString email, QString name, QString password);
    QCoro::Task<void> _openTerms();

    QString _selectedRole = QStringLiteral("student");
    SField* nameInput;
    SField* emailInput;
    SField* passwordInput;
    QList<SField*> fields;
    // One agreement per role, so the terms shown are always those of the selected role.
    QHash<QString, RegistrationAgreement> agreements;
    QSet<QString> agreementsLoading;
};
