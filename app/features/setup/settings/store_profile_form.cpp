/*
 * Creates the eight editors of a store profile inside a host's form and carries text between them
 * and the profile types. The constructor lays out captioned boxes in the rows the host asks for
 * and then puts an editor into each. Filling from a profile is silent, while a user's edit updates
 * the inline errors where a rule applies and then emits edited. A host calls validate before it
 * builds the save input, because input itself checks nothing.
 */
#include "features/setup/settings/store_profile_form.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <array>

#include "design_system/components/captioned_field.h"
#include "design_system/components/field_error_line.h"
#include "design_system/components/field_pair.h"
#include "design_system/foundation/stored_field_text.h"
#include "design_system/foundation/text_entry_filter.h"
#include "features/setup/settings/setup_rules.h"
#include "features/setup/settings_widgets.h"

namespace pos {

namespace {

// An absent value and a stored empty one look the same in the form, and both go back as an empty
// string.
QString value(const std::optional<std::string>& text) { return QString::fromStdString(text.value_or("")); }

}  // namespace

// The rows must name each field exactly once: a field left out keeps a null box, and setField
// below would then be called through a null pointer. The spec is used only during construction, so
// the caller may pass a temporary.
StoreProfileFields::StoreProfileFields(const StoreProfileFieldSpec& spec, const std::vector<StoreProfileRow>& rows,
                                       int pairFrom, QBoxLayout* column, QWidget* form)
    : QObject(form) {
    const auto caption = [&spec](StoreProfileField field) {
        switch (field) {
            case StoreProfileField::name:
                return QStringLiteral("Business name");
            case StoreProfileField::phone:
                return QStringLiteral("Phone");
            case StoreProfileField::email:
                return spec.emailLabel;
            case StoreProfileField::address:
                return QStringLiteral("Address");
            case StoreProfileField::mobileMoney:
                return spec.mobileMoneyLabel;
            case StoreProfileField::footer:
                return spec.footerLabel;
            case StoreProfileField::taxLabel:
                return spec.taxLabelLabel;
            case StoreProfileField::taxNumber:
                return spec.taxNumberLabel;
        }
        return QString();
    };
    // The boxes first, in their place; the fields then in the order the keyboard has always taken.
    std::array<CaptionedField*, 8> boxes{};
    // Returns a reference to the slot, so the same call stores a box and later finds it. The
    // field's enum value is the index and has to lie in 0 to 7; at() throws for anything else.
    const auto box = [&boxes](StoreProfileField field) -> CaptionedField*& {
        return boxes.at(static_cast<std::size_t>(field));
    };
    for (const StoreProfileRow& row : rows) {
        if (!row.second) {
            box(row.first) = new CaptionedField(caption(row.first), form);
            column->addWidget(box(row.first));
            continue;
        }
        // Both boxes are children of the pair, which arranges them itself; only the pair goes into
        // the column.
        auto* pair = new FieldPair(pairFrom, 8, form);
        box(row.first) = new CaptionedField(caption(row.first), pair);
        box(*row.second) = new CaptionedField(caption(*row.second), pair);
        pair->setFields(box(row.first), box(*row.second));
        column->addWidget(pair);
    }
    // Not cut at the limit: a pasted name that is too long is refused whole, with the limit in the message.
    name = limitedField(caption(StoreProfileField::name), kUncutLength, box(StoreProfileField::name));
    // Qt's tab chain follows the order in which widgets are made, so moving one of these lines
    // changes where Tab goes, however the rows are arranged.
    phone = limitedField(caption(StoreProfileField::phone), 40, box(StoreProfileField::phone));
    phone->setPlaceholderText(QStringLiteral("+233 000 000 000"));
    // The hint only advises input methods such as an on-screen keyboard; letters from a hardware
    // keyboard still get through.
    phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    email = limitedField(spec.emailLabel, 120, box(StoreProfileField::email));
    email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    address = limitedField(caption(StoreProfileField::address), 180, box(StoreProfileField::address));
    mobileMoney = limitedField(spec.mobileMoneyLabel, 40, box(StoreProfileField::mobileMoney));
    mobileMoney->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    footer = new QPlainTextEdit(box(StoreProfileField::footer));
    footer->setAccessibleName(spec.footerLabel);
    // Without this, Tab would insert a tab character into the footer and keyboard users could not
    // move on with it.
    footer->setTabChangesFocus(true);
    filterMultiLineTextEntry(footer, spec.footerLimit);
    taxLabel = limitedField(spec.taxLabelLabel, spec.taxLabelLimit, box(StoreProfileField::taxLabel));
    taxNumber = limitedField(spec.taxNumberLabel, 80, box(StoreProfileField::taxNumber));
    nameError = new FieldErrorLine(QStringLiteral("store-profile-name-error"), box(StoreProfileField::name));
    emailError = new FieldErrorLine(QStringLiteral("store-profile-email-error"), box(StoreProfileField::email));
    box(StoreProfileField::name)->setField(name, nameError);
    box(StoreProfileField::phone)->setField(phone);
    box(StoreProfileField::email)->setField(email, emailError);
    box(StoreProfileField::address)->setField(address);
    box(StoreProfileField::mobileMoney)->setField(mobileMoney);
    box(StoreProfileField::footer)->setField(footer);
    box(StoreProfileField::taxLabel)->setField(taxLabel);
    box(StoreProfileField::taxNumber)->setField(taxNumber);
    // The footer is not in this list because it is a QPlainTextEdit, with a signal of its own and
    // no rule to check.
    for (QLineEdit* field : {name, phone, email, address, mobileMoney, taxLabel, taxNumber}) {
        connect(field, &QLineEdit::textChanged, this, [this, field] {
            // textChanged also fires when fill sets the text, and that must not count as a user's
            // edit.
            if (_filling) return;
            if (field == name) _touchedName = true;
            if (field == email) _touchedEmail = true;
            // The errors are brought up to date first, so whoever listens to edited already sees
            // the current state.
            check(false);
            emit edited();
        });
    }
    connect(footer, &QPlainTextEdit::textChanged, this, [this] {
        if (!_filling) emit edited();
    });
}

// The flag silences the editors' signals until all eight are set; otherwise each one would report
// an edit and mark a freshly loaded form as dirty. One check at the end then judges the complete
// profile.
void StoreProfileFields::fill(const StoreProfile& profile) {
    _filling = true;
    setStoredText(name, QString::fromStdString(profile.name));
    setStoredText(phone, value(profile.phone));
    setStoredText(email, value(profile.email));
    setStoredText(address, value(profile.address));
    setStoredText(mobileMoney, value(profile.mobileMoneyNumber));
    footer->setPlainText(value(profile.receiptFooter));
    setStoredText(taxLabel, value(profile.taxDisplayName));
    setStoredText(taxNumber, value(profile.taxRegistrationNumber));
    _filling = false;
    check(false);
}

StoreProfileInput StoreProfileFields::input(const std::string& expectedFingerprint) const {
    // Texts go out as typed, including outer blanks, although nameRefusal judges a trimmed copy.
    // Designated initialisers must follow the order in which the struct declares its members, so a
    // reordered struct needs the same change here.
    return StoreProfileInput{.address = address->text().toStdString(),
                             .email = email->text().toStdString(),
                             .expectedFingerprint = expectedFingerprint,
                             .mobileMoneyNumber = mobileMoney->text().toStdString(),
                             .name = name->text().toStdString(),
                             .phone = phone->text().toStdString(),
                             .receiptFooter = footer->toPlainText().toStdString(),
                             .taxDisplayName = taxLabel->text().toStdString(),
                             .taxRegistrationNumber = taxNumber->text().toStdString()};
}

// The null character between the texts keeps field borders distinct: "ab" and "c" give a different
// result from "a" and "bc", which plain joining would make equal.
QString StoreProfileFields::draftFingerprint() const {
    return QStringList{name->text(),         phone->text(),    email->text(),   address->text(),
                       mobileMoney->text(), footer->toPlainText(), taxLabel->text(), taxNumber->text()}
        .join(QChar(0));
}

// No value means the name is acceptable. A name of exactly kNameLimit characters passes, and
// size() counts UTF-16 units, so an emoji usually counts as two or more.
std::optional<QString> StoreProfileFields::nameRefusal() const {
    const QString trimmed = name->text().trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("Business name is required.");
    if (trimmed.size() > kNameLimit) return QStringLiteral("Business name cannot exceed %1 characters.").arg(kNameLimit);
    return std::nullopt;
}

// Messages wait until a field has been touched, unless force is set. An untouched empty name shows
// nothing with check(false), but "Business name is required." with check(true).
void StoreProfileFields::check(bool force) {
    const auto refusal = nameRefusal();
    const bool emailBad = setup::isInvalidEmail(email->text());
    // An over-long name shows at once: a paste gives no later moment to learn of it.
    const bool tooLong = refusal && !name->text().trimmed().isEmpty();
    // An empty string clears the line, so an error goes away as soon as the text is acceptable.
    nameError->setError(refusal && (force || _touchedName || tooLong) ? *refusal : QString());
    emailError->setError((force || _touchedEmail) && emailBad ? QStringLiteral("Enter a valid email address.")
                                                              : QString());
}

// Marking both fields as touched keeps their messages live afterwards: later typing calls
// check(false), which would otherwise hide an error that still holds. The result comes from the
// rules themselves, not from what the error lines show.
bool StoreProfileFields::validate() {
    _touchedName = true;
    _touchedEmail = true;
    check(true);
    return !nameRefusal() && !setup::isInvalidEmail(email->text());
}

void StoreProfileFields::setEnabled(bool enabled) {
    // The list type is spelled out because QLineEdit and QPlainTextEdit pointers give a braced
    // list no common type to deduce.
    for (QWidget* field : std::initializer_list<QWidget*>{name, phone, email, address, mobileMoney, footer, taxLabel,
                                                           taxNumber}) {
        field->setEnabled(enabled);
    }
}

}  // namespace pos
