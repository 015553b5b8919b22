/*
 * Builds the receipt window and runs its three jobs: printing directly, choosing a printer and
 * saving a copy. The jobs are coroutines that share _busy, _message and _detail: each refuses to
 * start while another runs, sets busy, awaits the outside work, and then records the outcome and
 * clears busy. refresh() turns those fields into button texts, enabled states and the warning
 * banner, so a field changed without a later refresh() or setBusy() does not show. The window may
 * be destroyed during an await, so each job holds its own copy of _alive and tests it before
 * touching a member again.
 */
#include "features/receipt_preview/receipt_preview_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <regex>

#include "core_domain/bounded_regex.h"
#include "core_domain/services/receipt_numbers.h"
#include "core_domain/text.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/display_format.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"
#include "features/receipt_preview/receipt_status_tone.h"
#include "hardware/receipt_print_dialog.h"
#include "providers/receipts/receipt_text.h"

namespace pos {
namespace {

QString previewText(const std::string& text) { return QString::fromStdString(text); }

// Word wrap lets a long product name or printer message grow downwards instead of widening the
// window.
QLabel* textLabel(const QString& text, TextRole role, int weight = 0) {
    auto* label = new QLabel(text);
    label->setFont(AppTypography::font(role, weight));
    label->setWordWrap(true);
    return label;
}

// The label takes all the stretch, which pushes the value to the right edge. Emphasis sets both to
// weight 700; otherwise the value, at 600, stands slightly above its label at 500.
QWidget* amountRow(const QString& label, const QString& value, bool emphasis) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(textLabel(label, TextRole::bodyMedium, emphasis ? 700 : 500), 1);
    auto* shown = textLabel(value, TextRole::bodyMedium, emphasis ? 700 : 600);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(shown);
    return row;
}

// An entry with an amount is formatted as money here; one without shows its ready-made value text.
QWidget* entryRow(const ReceiptEntry& entry, bool emphasis = false) {
    const std::string value = entry.amount ? money::formatGhs(*entry.amount) : entry.value;
    return amountRow(previewText(entry.label), previewText(value), emphasis);
}

// The callback looks the colours up from the widget it is given and captures none, so no colour is
// fixed at the time the box is built.
QWidget* section(const QString& title, QWidget* body) {
    auto* box = new SurfaceBox([](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return BoxStyle{.fill = color(c.surfaceElevated), .border = color(c.stroke), .radius = 10};
    });
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->addWidget(textLabel(title, TextRole::titleSmall, 700));
    layout->addWidget(body);
    return box;
}

// Gives each way of paying once, in the order of first use: payments of Cash, Card and Cash become
// Cash, Card. The names match payments by index, and a payment beyond the end of the names falls
// back to its method's label.
std::vector<std::string> paymentLabels(const Sale& sale, const std::vector<std::string>& named) {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < sale.payments.size(); ++i) {
        const std::string text = i < named.size() ? named[i] : std::string(label(sale.payments[i].method));
        if (std::find(labels.begin(), labels.end(), text) == labels.end()) labels.push_back(text);
    }
    // What the customer owes is part of how the sale was paid.
    if (sale.receivableAmount >= 0.01) labels.push_back("On account");
    return labels;
}

// Builds the whole summary once, from top to bottom: head, items, payment and an optional reason
// or note. Nothing here is updated later, so a change to the sale would need a new content widget.
QWidget* receiptContent(const Sale& sale, const std::vector<std::string>& named, const ReceiptSummary& summary) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // One tone colours both the head box and the status badge, so the two cannot disagree.
    const StatusTone tone = receiptStatusTone(sale, false);
    auto* head = new SurfaceBox([tone](const QWidget* self) {
        const StatusPalette palette = StatusPalette::fromTheme(self, tone);
        return BoxStyle{.fill = color(palette.background), .border = color(palette.border), .radius = 12};
    });
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(14, 12, 14, 12);
    auto* titles = new QVBoxLayout;
    titles->addWidget(textLabel(previewText(receiptLabelFor(sale)), TextRole::titleMedium, 700));
    titles->addWidget(textLabel(previewText(formatDateTime(sale.createdAt.toLocal())), TextRole::bodySmall, 500));
    if (!summary.customer.empty()) {
        titles->addWidget(textLabel(QStringLiteral("Customer: ") + previewText(summary.customer), TextRole::bodySmall, 600));
    }
    headRow->addLayout(titles, 1);
    auto* totals = new QVBoxLayout;
    auto* total = textLabel(previewText(money::formatGhs(sale.totalAmount)), TextRole::titleMedium, 700);
    total->setAlignment(Qt::AlignRight);
    totals->addWidget(total);
    totals->addWidget(new StatusBadge(previewText(receiptStatusLabelFor(sale)), tone), 0, Qt::AlignRight);
    headRow->addLayout(totals);
    column->addWidget(head);

    auto* items = new QWidget;
    auto* itemsColumn = new QVBoxLayout(items);
    itemsColumn->setContentsMargins(0, 0, 0, 0);
    // A sale without lines still gets an Items section, with a message in place of an empty box.
    if (sale.lines.empty()) {
        itemsColumn->addWidget(textLabel(QStringLiteral("No items recorded"), TextRole::bodyMedium, 700));
        itemsColumn->addWidget(textLabel(QStringLiteral("Nothing is listed on this receipt."), TextRole::bodySmall));
    }
    for (const SaleLine& line : sale.lines) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        auto* names = new QVBoxLayout;
        names->addWidget(textLabel(previewText(line.productName), TextRole::bodyMedium, 700));
        names->addWidget(
            textLabel(QStringLiteral("%1 x %2").arg(line.quantity).arg(previewText(money::formatGhs(line.unitPrice))),
                      TextRole::bodySmall));
        layout->addLayout(names, 1);
        // The row's amount is worked out here from quantity and unit price, so 3 at 32.50 shows
        // 97.50; the totals further down come from the receipt's summary instead.
        auto* amount =
            textLabel(previewText(money::formatGhs(line.quantity * line.unitPrice)), TextRole::bodyMedium, 600);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(amount);
        itemsColumn->addWidget(row);
    }
    column->addWidget(section(QStringLiteral("Items"), items));

    const std::vector<std::string> labels = paymentLabels(sale, named);
    std::string paymentTitle = "Payment";
    // The first separator sets the heading apart and the others divide the labels, giving "Payment
    // · Cash • Card". Without labels the title stays "Payment".
    for (std::size_t i = 0; i < labels.size(); ++i) paymentTitle += (i == 0 ? " · " : " • ") + labels[i];
    auto* payment = new QWidget;
    auto* paymentColumn = new QVBoxLayout(payment);
    paymentColumn->setContentsMargins(0, 0, 0, 0);
    // The order is fixed: the amounts leading to the total, a divider, the emphasised total, and
    // then how it was paid.
    for (const ReceiptEntry& entry : summary.amounts) paymentColumn->addWidget(entryRow(entry));
    paymentColumn->addWidget(new Divider);
    paymentColumn->addWidget(entryRow(summary.total, true));
    for (const ReceiptEntry& entry : summary.payments) paymentColumn->addWidget(entryRow(entry));
    if (!labels.empty()) {
        auto* badges = new QHBoxLayout;
        for (const std::string& text : labels) badges->addWidget(new StatusBadge(previewText(text), StatusTone::info));
        badges->addStretch(1);
        paymentColumn->addLayout(badges);
    }
    column->addWidget(section(previewText(paymentTitle), payment));

    // Blank notes add no section. Otherwise a refund reason found for the sale takes the place of
    // the plain note, so the two never appear together.
    if (!text::trim(sale.notes.value_or("")).empty()) {
        if (const auto reason = refundReasonSummaryForSale(sale)) {
            column->addWidget(
                section(QStringLiteral("Return reason"), textLabel(previewText(*reason), TextRole::bodyMedium)));
        } else if (summary.notes) {
            column->addWidget(section(QStringLiteral("Note"), textLabel(previewText(*summary.notes), TextRole::bodyMedium)));
        }
    }
    // Spare height goes to this stretch, so a short receipt stays at the top with its sections
    // unstretched.
    column->addStretch(1);
    return content;
}

}  // namespace

// The print window is kept by reference and must outlive every job that uses it. The request is
// the dialog's own copy, which lets selectPrinter() change the printer in it.
ReceiptPreviewDialog::ReceiptPreviewDialog(QWidget* parent, ReceiptPreviewRequest request, ReceiptPrintDialog& printing)
    : AppDialog(parent), _request(std::move(request)), _printing(printing), _alive(std::make_shared<bool>(true)) {
    setAccessibleName(QStringLiteral("Receipt"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* scroller = new QScrollArea;
    // Kept as a member so that summaryTexts() searches only the summary, not the banner or footer.
    _content = receiptContent(_request.sale, _request.paymentLabels, _request.summary);
    scroller->setWidget(_content);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setAccessibleName(QStringLiteral("Receipt summary"));
    // The summary scrolls within the body's height: a long receipt must never push Print and Close off a small
    // screen.
    scroller->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    column->addWidget(scroller, 1);

    _banner = new SurfaceBox([](const QWidget* self) {
        const StatusPalette palette = StatusPalette::fromTheme(self, StatusTone::warning);
        return BoxStyle{.fill = color(palette.background), .border = color(palette.border), .radius = 10};
    });
    _banner->setAccessibleName(QStringLiteral("Print not completed"));
    auto* bannerColumn = new QVBoxLayout(_banner);
    bannerColumn->setContentsMargins(12, 8, 12, 8);
    bannerColumn->addWidget(textLabel(QStringLiteral("Print not completed"), TextRole::titleSmall, 700));
    // The message, printer and help labels start empty because refresh() fills them.
    _bannerMessage = textLabel({}, TextRole::bodyMedium);
    bannerColumn->addWidget(_bannerMessage);
    _bannerPrinter = textLabel({}, TextRole::bodySmall);
    bannerColumn->addWidget(_bannerPrinter);
    _helpToggle = new QPushButton(QStringLiteral("Printer help"));
    setButtonVariant(_helpToggle, ButtonVariant::text);
    _help = textLabel({}, TextRole::bodySmall);
    _help->setFont(QFont(QStringLiteral("Consolas")));
    _help->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _help->hide();
    // The button's text is set after the visibility changes, so it names what the next click will
    // do. refresh() does not fold the help again, so it stays open from one attempt to the next.
    connect(_helpToggle, &QPushButton::clicked, this, [this] {
        _help->setVisible(!_help->isVisible());
        _helpToggle->setText(_help->isVisible() ? QStringLiteral("Hide printer help") : QStringLiteral("Printer help"));
    });
    bannerColumn->addWidget(_helpToggle, 0, Qt::AlignLeft);
    bannerColumn->addWidget(_help);
    // The cap keeps a long failure message or opened help from taking the summary's space.
    _banner->setMaximumHeight(150);
    column->addWidget(_banner);

    auto* footer = new QHBoxLayout;
    _printerLine = textLabel({}, TextRole::bodySmall, 600);
    footer->addWidget(_printerLine, 1);
    _menu = new QToolButton;
    _menu->setToolTip(QStringLiteral("More receipt actions"));
    _menu->setAccessibleName(QStringLiteral("More receipt actions"));
    _menu->setPopupMode(QToolButton::InstantPopup);
    _menu->setIcon(appIcon(AppIcon::menu, color(appColors(parent).inkSoft)));
    _menu->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(_menu);
    // The returned task is dropped on purpose: a QCoro task starts running at once and goes on
    // without its handle. That is why the jobs must check for themselves whether the dialog still
    // exists.
    connect(menu->addAction(QStringLiteral("Select printer")), &QAction::triggered, this, [this] { selectPrinter(); });
    connect(menu->addAction(QStringLiteral("Save copy")), &QAction::triggered, this, [this] { saveCopy(); });
    _menu->setMenu(menu);
    footer->addWidget(_menu);
    _print = new QPushButton;
    setButtonVariant(_print, ButtonVariant::filled);
    connect(_print, &QPushButton::clicked, this, [this] { print(); });
    footer->addWidget(_print);
    _close = new QPushButton(QStringLiteral("Close"));
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(_close);
    column->addLayout(footer);

    auto* frame = new AppDialogFrame(QStringLiteral("Receipt"), AppIcon::receipt, body, 760);
    frame->setSubtitle(QStringLiteral("Print or save this receipt."));
    // A host 640 px wide allows 614 by percentage and 608 by margin; the smaller is taken, so the
    // body is at least 568 wide. From 820 px up it is 720.
    const QSize host = hostWindowSize(this);  // the window the preview opens over
    // 760 px on a screen of 820 px or more, else nearly the whole width, rather than the summary's own narrow size;
    // 40 px of that is the frame's padding.
    body->setMinimumWidth(std::min(host.width() >= 820 ? 760 : host.width() * 96 / 100, host.width() - 32) - 40);
    // A host 768 px high gives 729 - 150 = 579, below the room of 596. At 400 px the result of 160
    // is raised to 300, but the room is only 228, so the minimum becomes 228.
    const int bodyHeight = std::clamp(host.height() * 95 / 100 - (host.height() >= 720 ? 150 : 220), 300, 900);
    // Never taller than what is left under the frame's title on this screen, so Print and Close stay in view.
    const int room = std::max(host.height() - 32 - 140, 200);
    body->setMinimumHeight(std::min(bodyHeight, room));
    body->setMaximumHeight(room);
    setBody(frame);
    new AppDialogKeyboardScope(
        frame,
        [this] {
            // Keyboard dismissal has to follow the same rule as the disabled Close button: no
            // leaving while a job runs.
            if (!_busy) reject();
        },
        nullptr);
    // Comes last because it writes to widgets created throughout the constructor, whose pointers
    // have no value before that.
    refresh();
}

// The flag lives in shared memory, so a job that resumes later can still read false from its own
// copy after the dialog has gone.
ReceiptPreviewDialog::~ReceiptPreviewDialog() { *_alive = false; }

// Lists the label texts first and the badge labels after them, so a badge's text does not stand
// beside the labels it is drawn with.
QStringList ReceiptPreviewDialog::summaryTexts() const {
    QStringList texts;
    for (const QLabel* label : _content->findChildren<QLabel*>()) texts << label->text();
    for (const StatusBadge* badge : _content->findChildren<StatusBadge*>()) texts << badge->label();
    return texts;
}

// The one place that changes _busy, which keeps the closing lock and the buttons in step with it.
// It also refreshes, so callers set _message and _detail before calling it.
void ReceiptPreviewDialog::setBusy(bool busy) {
    _busy = busy;
    setClosable(!busy);
    refresh();
}

// Derives the changing widget state from the fields alone, so it can be called at any time and
// repeated without harm.
void ReceiptPreviewDialog::refresh() {
    const std::string label = _request.printerLabel.value_or("Default printer");
    _printerLine->setText(QStringLiteral("Printer · ") + previewText(label));
    _print->setEnabled(!_busy);
    // Busy is tested first, so a retry reads "Printing..." and not "Retry print" while it runs.
    _print->setText(_busy      ? QStringLiteral("Printing...")
                    : _message ? QStringLiteral("Retry print")
                               : QStringLiteral("Print"));
    // The accessible name follows the text, so a screen reader hears the same state that is shown.
    _print->setAccessibleName(_print->text());
    _close->setEnabled(!_busy);
    _menu->setEnabled(!_busy);
    _banner->setVisible(_message.has_value());
    _bannerMessage->setText(previewText(_message.value_or("")));
    // The label is preferred and the name is used only when no label is set. If the result is
    // blank the line is hidden, unlike the footer, which names a default printer.
    const std::string printer = text::trim(_request.printerLabel.value_or(_request.printerName.value_or("")));
    _bannerPrinter->setVisible(!printer.empty());
    _bannerPrinter->setText(QStringLiteral("Printer · ") + previewText(printer));
    QStringList help;
    // Only the fact that a file was saved is told, not its path. No job clears _archivePath, so
    // the line remains for later attempts.
    if (!text::trim(_archivePath.value_or("")).empty()) help << QStringLiteral("Receipt saved for retry.");
    if (!text::trim(_detail.value_or("")).empty()) help << previewText(safePrinterHelp(*_detail));
    _help->setText(help.join(QLatin1Char('\n')));
    _helpToggle->setVisible(!help.isEmpty());
}

SnackBar* ReceiptPreviewDialog::showNote(const QString& note, int durationMs) {
    return SnackBar::show(this, note, durationMs);
}

void ReceiptPreviewDialog::endPrintingNote() {
    // "Printing receipt..." must not stand beside the outcome it announced.
    if (_printingNote) {
        // The pointer is a QPointer, so a note that has already been deleted is skipped. Hiding
        // takes effect at once, while the deletion waits for the event loop.
        _printingNote->hide();
        _printingNote->deleteLater();
    }
}

// Tells the opener how an attempt ended and lets no exception out, so callers need no handler. It
// touches no member after the await, but its callers do and must test their alive flag when it
// returns.
QCoro::Task<void> ReceiptPreviewDialog::report(bool printed, std::optional<std::string> failureReason) {
    if (!_request.onDirectPrintOutcome) co_return;
    try {
        co_await _request.onDirectPrintOutcome(printed, std::move(failureReason));
    } catch (...) {
        // A failed record must never disturb the cashier's receipt.
    }
}

// Prints to the chosen printer without a further window. Success closes the dialog; every other
// outcome leaves it open with a message, which turns the button into "Retry print".
QCoro::Task<void> ReceiptPreviewDialog::print() {
    if (_busy) co_return;
    // This copy belongs to the coroutine, so it can be read even when the dialog, and _alive with
    // it, no longer exists.
    const std::shared_ptr<bool> alive = _alive;
    // Cleared before setBusy(), whose refresh then hides the banner left by an earlier attempt.
    _message.reset();
    _detail.reset();
    setBusy(true);
    _printingNote = showNote(QStringLiteral("Printing receipt..."), kPrintingNoteMs);
    ReceiptPrintRequest request{.receiptArchiveSuffix = _request.receiptArchiveSuffix,
                                .receiptDirectory = _request.receiptDirectory,
                                .receiptNumber = receiptNumberForSale(_request.sale),
                                .receiptText = _request.receiptText,
                                .saleId = _request.sale.id};
    ReceiptPrintDialogResult result;
    try {
        result = co_await _printing.printDirect(std::move(request), _request.printerName);
    } catch (const std::exception& error) {
        // An exception can also arrive after the dialog has gone, so the flag is tested before any
        // member is written.
        if (!*alive) co_return;
        endPrintingNote();
        _message = "Receipt could not reach the selected printer.";
        _detail = error.what();
        setBusy(false);
        co_return;
    }
    if (!*alive) co_return;
    endPrintingNote();
    // Replaced only when this attempt saved a file, so the path from an earlier attempt is kept.
    if (result.archivePath) _archivePath = result.archivePath;
    switch (result.status) {
        case ReceiptPrintDialogStatus::printed: {
            // The outcome is recorded before the dialog closes. The cashier could lose the dialog
            // during that wait too, hence the second check.
            co_await report(true, std::nullopt);
            if (!*alive) co_return;
            // The confirmation goes on the parent because this dialog is about to close and would
            // take it along.
            if (parentWidget()) {
                SnackBar::show(parentWidget(), QStringLiteral("Receipt sent to ") +
                                                   previewText(_request.printerLabel.value_or("the receipt printer")) +
                                                   QStringLiteral("."));
            }
            // Lifts the closing lock before accept() ends the dialog.
            setBusy(false);
            accept();
            co_return;
        }
        // Saved but not printed, so it is reported as unsuccessful; the detail is the reason, or
        // the message when there is no detail.
        case ReceiptPrintDialogStatus::archived:
            co_await report(false, result.detail.value_or(result.message));
            if (!*alive) co_return;
            _message = "Receipt saved. Choose a printer when ready.";
            _detail = result.detail;
            break;
        // A cancelled print is neither a success nor a failure, so nothing is reported.
        case ReceiptPrintDialogStatus::cancelled:
            _message = "Printing cancelled. Receipt is saved.";
            _detail = result.detail;
            break;
        case ReceiptPrintDialogStatus::failed:
            co_await report(false, result.detail.value_or(result.message));
            if (!*alive) co_return;
            _message = result.message;
            _detail = result.detail;
            break;
    }
    setBusy(false);
}

// Runs the opener's printer choice. Without such a callback it returns at once and shows nothing.
QCoro::Task<void> ReceiptPreviewDialog::selectPrinter() {
    if (_busy || !_request.onSelectPrinter) co_return;
    const std::shared_ptr<bool> alive = _alive;
    setBusy(true);
    try {
        const std::optional<std::string> chosen = co_await _request.onSelectPrinter();
        if (!*alive) co_return;
        const std::string name = text::trim(chosen.value_or(""));
        // A blank or missing choice keeps the current printer and any earlier message. A real one
        // replaces name and label together, so the next print and the shown text agree, and clears
        // the message, which turns "Retry print" back into "Print".
        if (!name.empty()) {
            _request.printerName = name;
            _request.printerLabel = name;
            _message.reset();
            _detail.reset();
        }
        showNote(name.empty() ? QStringLiteral("Printer choice kept.") : QStringLiteral("Printer ready."));
    } catch (const std::exception& error) {
        if (!*alive) co_return;
        // The printer in the request is untouched here, so printing can still go to the previous
        // one.
        _message = "Printer choices could not open.";
        _detail = error.what();
    }
    setBusy(false);
}

// Hands the receipt to the print window, where the user may save or print it. Whatever comes back,
// this dialog stays open.
QCoro::Task<void> ReceiptPreviewDialog::saveCopy() {
    if (_busy) co_return;
    const std::shared_ptr<bool> alive = _alive;
    _message.reset();
    _detail.reset();
    setBusy(true);
    try {
        const ReceiptPrintDialogResult result =
            co_await _printing.show({.receiptArchiveSuffix = _request.receiptArchiveSuffix,
                                     .receiptDirectory = _request.receiptDirectory,
                                     .receiptNumber = receiptNumberForSale(_request.sale),
                                     .receiptText = _request.receiptText,
                                     .saleId = _request.sale.id});
        if (!*alive) co_return;
        if (result.archivePath) _archivePath = result.archivePath;
        switch (result.status) {
            case ReceiptPrintDialogStatus::printed:
                // The print window can also really print. That is the one outcome reported from
                // here; saving or cancelling is not a print attempt.
                co_await report(true, std::nullopt);
                if (!*alive) co_return;
                _message = "Receipt printed.";
                break;
            case ReceiptPrintDialogStatus::archived:
                _message = "Receipt saved. Retry when the printer is ready.";
                break;
            case ReceiptPrintDialogStatus::cancelled:
                // The wording depends on whether this call left a file behind: only then may it
                // say the receipt is still saved.
                _message = result.archivePath ? "Save cancelled. Receipt is still saved."
                                              : "Save cancelled. Receipt is still ready.";
                break;
            case ReceiptPrintDialogStatus::failed:
                _message = result.message;
                break;
        }
        _detail = result.detail;
    } catch (const std::exception&) {
        if (!*alive) co_return;
    }
    setBusy(false);
}

// Four replacements run in turn, each on the result of the one before. The patterns are static, so
// they are compiled once, on the first call.
std::string ReceiptPreviewDialog::safePrinterHelp(const std::string& detail) {
    using std::regex;
    constexpr std::size_t kRead = bounded_regex::kMaxMessageBytes;
    // Runs to the end of the line, since Windows paths may hold spaces: "Cannot open C:\Shop\R
    // 12.txt now" becomes "Cannot open [local receipt file]", losing the last word as well.
    static const regex kWindowsPath(R"([A-Za-z]:\\[^\n]+)");
    // Stops at the first whitespace, unlike the pattern above, and leaves slash paths without the
    // given word as they are.
    static const regex kScriptPath(R"(/[^\s]+corvanstel[^\s]+)", regex::icase);
    // Needs a listed word, an underscore and at least one more character: "sale_42 failed" becomes
    // "[record hidden] failed", while "sale failed" is unchanged.
    static const regex kRecordId(
        R"((sale|tenant|store|branch|device|operator|session|line|payment|prod|product|reference)_[A-Za-z0-9_\-]+)",
        regex::icase);
    // The word Bearer is put back by the replacement, so the help still shows that a token stood
    // there.
    static const regex kBearer(R"(Bearer\s+[A-Za-z0-9._-]+)", regex::icase);
    std::string text = bounded_regex::replace(detail, kRead, kWindowsPath, "[local receipt file]");
    text = bounded_regex::replace(text, kRead, kScriptPath, "[local receipt file]");
    text = bounded_regex::replace(text, kRead, kRecordId, "[record hidden]");
    return bounded_regex::replace(text, kRead, kBearer, "Bearer [hidden]");
}

}  // namespace pos
