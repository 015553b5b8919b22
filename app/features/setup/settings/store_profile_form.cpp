#include "features/setup/settings/store_profile_form.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QResizeEvent>

#include "design_system/components/field_error_line.h"
#include "design_system/foundation/text_entry_filter.h"
#include "features/setup/settings_widgets.h"
#include "features/setup/settings/setup_rules.h"

namespace pos {

namespace {

QString value(const std::optional<std::string>& text) { return QString::fromStdString(text.value_or("")); }

}  // namespace

StoreProfileFields::StoreProfileFields(const StoreProfileFieldSpec& spec, QWidget* owner) : QObject(owner) {
    // Not cut at the limit: a pasted name that is too long is refused whole, with the limit in the message.
    name = limitedField(QStringLiteral("Business name"), kUncutLength, owner);
    phone = limitedField(QStringLiteral("Phone"), 40, owner);
    phone->setPlaceholderText(QStringLiteral("+233 000 000 000"));
    phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    email = limitedField(spec.emailLabel, 120, owner);
    email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    address = limitedField(QStringLiteral("Address"), 180, owner);
    mobileMoney = limitedField(spec.mobileMoneyLabel, 40, owner);
    mobileMoney->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    footer = new QPlainTextEdit(owner);
    footer->setAccessibleName(spec.footerLabel);
    footer->setTabChangesFocus(true);
    filterMultiLineTextEntry(footer, spec.footerLimit);
    taxLabel = limitedField(spec.taxLabelLabel, spec.taxLabelLimit, owner);
    taxNumber = limitedField(spec.taxNumberLabel, 80, owner);
    nameError = new FieldErrorLine(QStringLiteral("store-profile-name-error"), owner);
    emailError = new FieldErrorLine(QStringLiteral("store-profile-email-error"), owner);
    for (QLineEdit* field : {name, phone, email, address, mobileMoney, taxLabel, taxNumber}) {
        connect(field, &QLineEdit::textChanged, this, [this, field] {
            if (_filling) return;
            if (field == name) _touchedName = true;
            if (field == email) _touchedEmail = true;
            check(false);
            emit edited();
        });
    }
    connect(footer, &QPlainTextEdit::textChanged, this, [this] {
        if (!_filling) emit edited();
    });
}

void StoreProfileFields::fill(const StoreProfile& profile) {
    _filling = true;
    name->setText(QString::fromStdString(profile.name));
    phone->setText(value(profile.phone));
    email->setText(value(profile.email));
    address->setText(value(profile.address));
    mobileMoney->setText(value(profile.mobileMoneyNumber));
    footer->setPlainText(value(profile.receiptFooter));
    taxLabel->setText(value(profile.taxDisplayName));
    taxNumber->setText(value(profile.taxRegistrationNumber));
    _filling = false;
    check(false);
}

StoreProfileInput StoreProfileFields::input(const std::string& expectedFingerprint) const {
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

QString StoreProfileFields::draftFingerprint() const {
    return QStringList{name->text(),         phone->text(),    email->text(),   address->text(),
                       mobileMoney->text(), footer->toPlainText(), taxLabel->text(), taxNumber->text()}
        .join(QChar(0));
}

std::optional<QString> StoreProfileFields::nameRefusal() const {
    const QString trimmed = name->text().trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("Business name is required.");
    if (trimmed.size() > kNameLimit) return QStringLiteral("Business name cannot exceed %1 characters.").arg(kNameLimit);
    return std::nullopt;
}

void StoreProfileFields::check(bool force) {
    const auto refusal = nameRefusal();
    const bool emailBad = setup::isInvalidEmail(email->text());
    // An over-long name shows at once: a paste gives no later moment to learn of it.
    const bool tooLong = refusal && !name->text().trimmed().isEmpty();
    nameError->setError(refusal && (force || _touchedName || tooLong) ? *refusal : QString());
    emailError->setError((force || _touchedEmail) && emailBad ? QStringLiteral("Enter a valid email address.")
                                                              : QString());
}

bool StoreProfileFields::validate() {
    _touchedName = true;
    _touchedEmail = true;
    check(true);
    return !nameRefusal() && !setup::isInvalidEmail(email->text());
}

void StoreProfileFields::setEnabled(bool enabled) {
    for (QWidget* field : std::initializer_list<QWidget*>{name, phone, email, address, mobileMoney, footer, taxLabel,
                                                           taxNumber}) {
        field->setEnabled(enabled);
    }
}

FieldPair::FieldPair(QWidget* first, QWidget* second, int wideFrom, QWidget* parent)
    : QWidget(parent), _wideFrom(wideFrom) {
    _row = new QBoxLayout(QBoxLayout::TopToBottom, this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(8);
    _row->addWidget(first, 1, Qt::AlignTop);
    _row->addWidget(second, 1, Qt::AlignTop);
}

bool FieldPair::isWide() const { return _row->direction() == QBoxLayout::LeftToRight; }

void FieldPair::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const auto direction = event->size().width() >= _wideFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (_row->direction() != direction) _row->setDirection(direction);
}

}  // namespace pos
