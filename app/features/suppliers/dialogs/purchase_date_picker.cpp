/*
 * Asks the user for one day and hands it back to a coroutine. The free function builds the dialog
 * around a calendar and two buttons and waits for it to finish. Each way of confirming leads to
 * the same method, which stores the day and then accepts; any other way of closing leaves the
 * answer empty.
 */
#include "features/suppliers/dialogs/purchase_date_picker.h"

#include <QCalendarWidget>
#include <QPointer>
#include <QPushButton>

#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/await_dialog.h"
#include "design_system/foundation/button_variant.h"

namespace pos {

namespace {

class DatePickerDialog : public AppAdaptiveDialog {
public:
    // The submit callback is handed to the base before _calendar is set, so it must not run until
    // construction is over.
    DatePickerDialog(QWidget* parent, const PurchaseDateRequest& request, QCalendarWidget* calendar,
                     QPushButton* cancel, QPushButton* chooseButton)
        : AppAdaptiveDialog(parent, {.title = request.title,
                                     .content = calendar,
                                     .actions = {cancel, chooseButton},
                                     .semanticLabel = request.title,
                                     .maxWidth = 420,
                                     .onSubmit = [this] { choose(); }}),
          _calendar(calendar) {
        setObjectName(QStringLiteral("purchase-date-picker"));
        calendar->setObjectName(QStringLiteral("purchase-date-calendar"));
        calendar->setAccessibleName(request.title);
        calendar->setDateRange(request.first, request.last);
        // std::clamp needs first to be no later than last; a day before the range opens at its
        // first day.
        calendar->setSelectedDate(std::clamp(request.initial, request.first, request.last));
        calendar->setGridVisible(false);
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        calendar->setMinimumSize(320, 240);
        cancel->setObjectName(QStringLiteral("purchase-date-cancel"));
        chooseButton->setObjectName(QStringLiteral("purchase-date-choose"));
        setButtonVariant(chooseButton, ButtonVariant::filled);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(chooseButton, &QPushButton::clicked, this, [this] { this->choose(); });
        connect(calendar, &QCalendarWidget::activated, this, [this] { this->choose(); });
    }

    std::optional<QDate> answer() const { return _answer; }

    void choose() {
        // Stored before accept(), so the day is already there when the dialog reports that it has
        // finished.
        _answer = _calendar->selectedDate();
        accept();
    }

private:
    QCalendarWidget* _calendar;
    std::optional<QDate> _answer;
};

}  // namespace

// The request is taken by value, so it lives in the coroutine's own frame and not in a temporary
// of the caller.
QCoro::Task<std::optional<QDate>> pickPurchaseDate(QWidget* parent, PurchaseDateRequest request) {
    auto* dialog = new DatePickerDialog(parent, request, new QCalendarWidget, new QPushButton(QStringLiteral("Cancel")),
                                        new QPushButton(QStringLiteral("Choose")));
    co_return co_await awaitDialogAnswer(dialog);
}

}  // namespace pos
