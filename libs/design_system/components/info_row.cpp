#include "design_system/components/info_row.h"

#include <QHBoxLayout>

#include "design_system/foundation/elided_label.h"

namespace pos {

InfoRow::InfoRow(const QString& label, const QString& value, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 12);
    row->setSpacing(12);
    _label = new ElidedLabel(label, TextRole::bodySmall, this);
    _label->setMaxLines(4);
    _value = new ElidedLabel(value, TextRole::labelLarge, this);
    _value->setMaxLines(4);
    _value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    _label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy half(QSizePolicy::Ignored, QSizePolicy::Preferred);
    half.setHeightForWidth(true);
    for (ElidedLabel* l : {_label, _value}) l->setSizePolicy(half);
    row->addWidget(_label, 1, Qt::AlignTop);
    row->addWidget(_value, 1, Qt::AlignTop);
    setAccessibleName(label + QStringLiteral(": ") + value);
    // Not capped at the size hint: the hint's height is for a preferred width, and a value that wraps at the row's
    // real width needs the height of all its lines.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void InfoRow::setValue(const QString& value) {
    _value->setText(value);
    setAccessibleName(_label->text() + QStringLiteral(": ") + value);
}

}  // namespace pos
