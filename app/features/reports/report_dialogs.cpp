/*
 * Asks the user for a filter option, a file path or a range of days, each through a dialog run as
 * a coroutine. Each function builds its widgets, suspends on awaitDialog, and then turns the
 * result into an optional that is empty when the dialog was not accepted. Strings and specs come
 * in by value because a coroutine's reference parameters could dangle once the caller's statement
 * ends. Locals such as the dialog pointer stay alive in the coroutine frame during the wait, and
 * the callbacks rely on that.
 */
#include "features/reports/report_dialogs.h"

#include <memory>
#include <utility>

#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/search_input.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/reporting/report_text.h"

namespace pos::report_dialogs {
namespace {

QPushButton* actionButton(const QString& text, ButtonVariant variant, const QString& name) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setAccessibleName(text);
    setButtonVariant(button, variant);
    return button;
}

}  // namespace

// Both spec.options and spec.keys must be set, since the first refill dereferences them before the
// dialog is shown.
QCoro::Task<std::optional<std::string>> pickFilterOption(QWidget* parent, PickerSpec spec) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    auto* back = new QToolButton;
    back->setObjectName(QStringLiteral("pickerClose"));
    back->setToolTip(QStringLiteral("Close"));
    back->setAccessibleName(QStringLiteral("Close"));
    back->setIcon(appIcon(AppIcon::chevronLeft, color(appColors(parent).inkSoft), 20));
    back->setAutoRaise(true);
    auto* search = new SearchInput(spec.fieldLabel, spec.fieldLabel);
    search->setObjectName(QStringLiteral("pickerSearch"));
    top->addWidget(back);
    top->addWidget(search, 1);
    column->addLayout(top);
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("pickerList"));
    list->setAccessibleName(spec.fieldLabel + QStringLiteral(" results"));
    list->setMinimumHeight(320);
    auto* empty = new QLabel(spec.emptyMessage);
    empty->setObjectName(QStringLiteral("pickerEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: palette(mid);"));
    column->addWidget(list, 1);
    column->addWidget(empty);

    // Rebuilds the whole list for each query. Capturing the shared pointers by value copies no
    // options and keeps them alive as long as the textChanged connection holds this lambda.
    const auto refill = [list, empty, options = spec.options, keys = spec.keys,
                         selected = spec.selected](const QString& query) {
        list->clear();
        const auto found = report_filters::matches(*options, *keys, query.toStdString());
        for (const auto& option : found) {
            const bool chosen = selected && *selected == option.value;
            auto* item = new QListWidgetItem(
                appIcon(chosen ? AppIcon::checkCircle : AppIcon::none, color(appColors(list).primary), 20),
                toQString(option.label) + (option.detail.empty() ? QString() : QStringLiteral("\n") + toQString(option.detail)), list);
            // The value travels with the item, so the choice does not depend on the label text or
            // on the row's position in the filtered list.
            item->setData(Qt::UserRole, toQString(option.value));
            item->setData(Qt::AccessibleTextRole, toQString(option.label) + QStringLiteral(". ") + toQString(option.detail));
            if (chosen) list->setCurrentItem(item);
        }
        // When the selected option is not among the matches, the first row becomes current, so
        // Return in the search field has something to choose.
        if (!list->currentItem() && list->count() > 0) list->setCurrentRow(0);
        empty->setVisible(found.empty());
        list->setVisible(!found.empty());
    };
    // Runs after list and empty are in the layout: they are then children of content, and
    // setVisible cannot open them as windows of their own.
    refill({});
    AppAdaptiveDialog* dialog = nullptr;
    // onCancel captures the variable by reference because it is still null while this initialiser
    // is evaluated; a copy would keep the null.
    dialog = new AppAdaptiveDialog(parent, {.title = spec.fieldLabel,
                                            .content = content,
                                            .semanticLabel = spec.fieldLabel,
                                            .icon = AppIcon::search,
                                            .maxWidth = 640,
                                            .onCancel = [&dialog] { dialog->reject(); }});
    dialog->setObjectName(QStringLiteral("reportFilterPicker"));
    // Shared by the copies of choose held in the connections and by this coroutine, so the value
    // written on a click can be read after the wait.
    auto chosen = std::make_shared<std::optional<std::string>>();
    const auto choose = [dialog, chosen](QListWidgetItem* item) {
        // Return with no matches passes a null item; the dialog then stays open.
        if (!item) return;
        *chosen = item->data(Qt::UserRole).toString().toStdString();
        dialog->accept();
    };
    QObject::connect(search, &QLineEdit::textChanged, list, refill);
    QObject::connect(search, &QLineEdit::returnPressed, list, [list, choose] { choose(list->currentItem()); });
    QObject::connect(list, &QListWidget::itemActivated, list, choose);
    QObject::connect(list, &QListWidget::itemClicked, list, choose);
    QObject::connect(back, &QToolButton::clicked, dialog, &QDialog::reject);
    search->setFocus();
    const int result = co_await awaitDialog(dialog);
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return *chosen;
}

QCoro::Task<std::optional<QString>> savePath(QWidget* parent, QString title, QString fileName, QString extension) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Builds the filter from the bare extension: pdf becomes PDF (*.pdf). A leading dot would be
    // doubled.
    dialog->setNameFilter(extension.toUpper() + QStringLiteral(" (*.") + extension + QStringLiteral(")"));
    dialog->selectFile(fileName);
    const int result = co_await awaitDialog(dialog);
    const auto files = dialog->selectedFiles();
    if (result != QDialog::Accepted || files.isEmpty()) co_return std::nullopt;
    co_return files.first();
}

QCoro::Task<std::optional<ReportDayRange>> dateRange(QWidget* parent, ReportDayRange initial, QDate first, QDate last) {
    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    auto* from = new QDateEdit(initial.first);
    auto* to = new QDateEdit(initial.last);
    for (auto* edit : {from, to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        // Also pulls an initial date outside the bounds to the nearest one.
        edit->setDateRange(first, last);
    }
    from->setObjectName(QStringLiteral("rangeFirst"));
    from->setAccessibleName(QStringLiteral("First day"));
    to->setObjectName(QStringLiteral("rangeLast"));
    to->setAccessibleName(QStringLiteral("Last day"));
    form->addRow(QStringLiteral("First day"), from);
    form->addRow(QStringLiteral("Last day"), to);
    auto* cancel = actionButton(QStringLiteral("Cancel"), ButtonVariant::text, QStringLiteral("cancelRange"));
    auto* apply = actionButton(QStringLiteral("Apply"), ButtonVariant::filled, QStringLiteral("applyRange"));
    AppAdaptiveDialog* dialog = nullptr;
    dialog = new AppAdaptiveDialog(parent, {.title = QStringLiteral("Custom range"),
                                            .content = content,
                                            .actions = {cancel, apply},
                                            .semanticLabel = QStringLiteral("Choose report dates"),
                                            .maxWidth = 420,
                                            .onCancel = [&dialog] { dialog->reject(); },
                                            .onSubmit = [&dialog] { dialog->accept(); }});
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(apply, &QPushButton::clicked, dialog, &QDialog::accept);
    // Guarded pointers turn null if the edits are destroyed during the wait, and the check after
    // it then returns nullopt.
    QPointer<QDateEdit> a(from), b(to);
    const int result = co_await awaitDialog(dialog);
    if (result != QDialog::Accepted || !a || !b) co_return std::nullopt;
    QDate one = a->date(), two = b->date();
    // The edits are independent, so the days may come in reverse: 20 May to 3 May is returned as 3
    // May to 20 May.
    if (two < one) std::swap(one, two);
    co_return ReportDayRange{one, two};
}

}  // namespace pos::report_dialogs
