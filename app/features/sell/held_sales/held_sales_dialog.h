#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "design_system/components/app_dialog.h"
#include "sales/held_sale_store.h"

class QPushButton;
class QToolButton;

namespace pos {

class OperationalStateView;

enum class HeldSaleDialogActionType { resume, remove };

// The choice made in the held-sales list.
struct HeldSaleDialogAction {
    HeldSaleDialogActionType type = HeldSaleDialogActionType::resume;
    std::string heldSaleId;
};

// "3 items • snapshot GHS 45.50 • 2024-03-01 09:00" (local time).
QString heldSaleRowDetail(const HeldSaleDraft& held);

// Lists this register's held sales to resume or delete. It keeps no state: it shows what it was given and returns
// the choice; the basket panel runs the command and opens it again with fresh data.
class HeldSalesDialog : public AppDialog {
    Q_OBJECT
public:
    HeldSalesDialog(QWidget* parent, const std::vector<HeldSaleDraft>& heldSales, bool canResume,
                    const std::optional<std::string>& loadError);

    std::optional<HeldSaleDialogAction> answer() const { return _answer; }
    QString title() const { return _title; }
    // The message panel shown instead of rows (load error or no held sales); null while rows are shown.
    OperationalStateView* messagePanel() const { return _message; }
    QList<QPushButton*> resumeButtons() const { return _resume; }
    QList<QToolButton*> deleteButtons() const { return _delete; }
    QStringList rowDetails() const { return _details; }
    QPushButton* closeButton() const { return _close; }

    // Opens the dialog without blocking; the chosen action, or none when closed.
    static QCoro::Task<std::optional<HeldSaleDialogAction>> ask(QWidget* parent, std::vector<HeldSaleDraft> heldSales,
                                                                bool canResume, std::optional<std::string> loadError);

private:
    QWidget* buildRow(const HeldSaleDraft& held, bool canResume);
    void choose(HeldSaleDialogActionType type, const std::string& id);

    QString _title;
    std::optional<HeldSaleDialogAction> _answer;
    OperationalStateView* _message = nullptr;
    QList<QPushButton*> _resume;
    QList<QToolButton*> _delete;
    QStringList _details;
    QPushButton* _close = nullptr;
};

}  // namespace pos
