#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "core_domain/entities/session_record.h"
#include "core_domain/enums/cash_movement_type.h"
#include "design_system/foundation/surface_box.h"

class QWidget;

namespace pos {

// The texts typed into a shift dialog; read once the dialog closes.
struct OpenShiftEntry {
    QString openingCash;
    QString notes;
};
struct CashMovementEntry {
    CashMovementType type = CashMovementType::payIn;
    QString amount;
    QString note;
};
struct ShiftCloseEntry {
    QString counted;
    QString notes;
};

// The box that tells the counter no expected figure will be shown before the close.
class BlindShiftCountNotice : public SurfaceBox {
    Q_OBJECT
public:
    explicit BlindShiftCountNotice(QWidget* parent = nullptr);
    static QString text();
};

// What a blind count was taken against: the open shift and its expected cash when the count dialog opened.
struct ShiftCountBasis {
    std::string shiftId;
    double expectedCash = 0;
};
// Why a count taken against `basis` no longer fits the open shift (closed or replaced, or drawer activity of more
// than 0.009 meanwhile); none when it still does.
std::optional<QString> staleShiftCountReason(const ShiftCountBasis& basis, const std::optional<SessionRecord>& open,
                                             const std::function<double(const SessionRecord&)>& expectedCash);

// A typed cash amount: the trimmed text as a finite decimal number, or none.
std::optional<double> readCashAmount(const QString& text);

namespace shift_dialogs {

// The labels of the blind count dialog; the sell page's by default.
struct ShiftCountLabels {
    QString counted = QStringLiteral("Counted cash");
    QString notes = QStringLiteral("Close notes");
    QString semanticLabel = QStringLiteral("Close shift");
    bool multiLineNotes = true;
};

// Each opens without blocking and gives the typed texts, or none after Cancel or Escape. Ctrl+Enter confirms.
QCoro::Task<std::optional<OpenShiftEntry>> askOpenShift(QWidget* parent);
QCoro::Task<std::optional<CashMovementEntry>> askCashMovement(QWidget* parent);
// The counted cash starts empty, the notes with `storedNotes`; no expected figure is shown.
QCoro::Task<std::optional<ShiftCloseEntry>> askShiftCount(QWidget* parent, QString storedNotes,
                                                          ShiftCountLabels labels = {});
// "Basket still open": true only for "Continue to close shift".
QCoro::Task<bool> confirmDiscardBasket(QWidget* parent);

}  // namespace shift_dialogs
}  // namespace pos
