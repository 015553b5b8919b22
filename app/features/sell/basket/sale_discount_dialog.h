#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>
#include <string>

#include "core_domain/entities/system_settings.h"
#include "design_system/components/app_adaptive_dialog.h"

class QLabel;
class QListWidget;

namespace pos {

// Chooses the basket's discount: the store default, none, or one active saved rule, with the amount it would take
// off the subtotal now. Gives back the discount token; the controller decides whether it applies.
class SaleDiscountDialog : public AppAdaptiveDialog {
    Q_OBJECT
public:
    SaleDiscountDialog(double subtotal, const SystemSettings& settings, const std::string& selection, QWidget* parent);

    std::optional<std::string> answer() const { return _answer; }
    QListWidget* optionList() const { return _list; }
    QString previewText() const;
    const std::string& selectedToken() const { return _selected; }

    static QCoro::Task<std::optional<std::string>> ask(QWidget* parent, double subtotal, const SystemSettings& settings,
                                                       const std::string& selection);

private:
    struct Parts;
    SaleDiscountDialog(Parts parts, double subtotal, const SystemSettings& settings, const std::string& selection,
                       QWidget* parent);
    void select(const std::string& token);
    void apply();

    double _subtotal;
    SystemSettings _settings;
    std::string _selected;
    std::optional<std::string> _answer;
    QListWidget* _list;
    QLabel* _preview;
};

}  // namespace pos
