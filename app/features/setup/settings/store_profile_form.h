#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/store_profile.h"
#include "providers/back_office/settings_inputs.h"

class QBoxLayout;
class QLineEdit;
class QPlainTextEdit;

namespace pos {

class FieldErrorLine;

// The eight business-profile fields both profile editors show, with their own labels and hard input limits.
struct StoreProfileFieldSpec {
    QString emailLabel;
    QString mobileMoneyLabel;
    QString footerLabel;
    int footerLimit = 500;
    QString taxLabelLabel;
    int taxLabelLimit = 80;
    QString taxNumberLabel;
};

enum class StoreProfileField { name, phone, email, address, mobileMoney, footer, taxLabel, taxNumber };

// A line of the form: one field, or two side by side from a width.
struct StoreProfileRow {
    StoreProfileField first;
    std::optional<StoreProfileField> second;
};

class StoreProfileFields : public QObject {
    Q_OBJECT
public:
    static constexpr int kNameLimit = 120;
    // Lays `rows` out in `column` of `form`, each field captioned with its label; pairs go side by side from
    // `pairFrom`. Every field is made in its box, so it is styled once, in its place.
    StoreProfileFields(const StoreProfileFieldSpec& spec, const std::vector<StoreProfileRow>& rows, int pairFrom,
                       QBoxLayout* column, QWidget* form);

    // Fills every field from the profile (absent values as empty text) without counting as an edit.
    void fill(const StoreProfile& profile);
    StoreProfileInput input(const std::string& expectedFingerprint) const;
    // The eight texts joined with U+0000.
    QString draftFingerprint() const;
    // Shows the two field checks (after the first interaction or on a save); true when both pass.
    bool validate();
    void setEnabled(bool enabled);
    bool isFilling() const { return _filling; }

    QLineEdit* name;
    QLineEdit* phone;
    QLineEdit* email;
    QLineEdit* address;
    QLineEdit* mobileMoney;
    QPlainTextEdit* footer;
    QLineEdit* taxLabel;
    QLineEdit* taxNumber;
    FieldErrorLine* nameError;
    FieldErrorLine* emailError;

signals:
    // A field was edited by the user.
    void edited();

private:
    std::optional<QString> nameRefusal() const;
    void check(bool force);
    bool _filling = false;
    bool _touchedName = false;
    bool _touchedEmail = false;
};

}  // namespace pos
