/*
 * Derives what the payment bar displays from one set of inputs, without widgets or stored state.
 * build settles the status first, then makes one entry per payment method, then the split, credit,
 * room and receipt entries and the helper line, and at the end shares the payments out between the
 * visible buttons and the More menu. That order matters: both lists hold copies of finished
 * entries, and More takes what the visible list left over. Callbacks are passed along in the
 * entries and not called here.
 */
#include <algorithm>

#include "features/sell/tenders/payment_action_bar.h"

namespace pos {
namespace {

// The wording of one method for each situation: taking while its checkout runs, off when the
// settings lack it, action when it can be used. cueKey has to match the methodKey that the sell
// flow cue carries, or the running text never appears. The pointers refer to string literals, so
// copies stay valid.
struct MethodTexts {
    const char* cueKey;
    const char* taking;
    const char* off;
    const char* action;
    const char* shortLabel;
    const char* tooltip;
    const char* key;
};

MethodTexts textsFor(PaymentMethod method) {
    switch (method) {
        case PaymentMethod::cash:
            return {"cash", "Taking cash...", "Cash off", "Take cash", "Cash", "", "payment-action-cash-button"};
        case PaymentMethod::mobileMoney:
            return {"mobileMoney",
                    "Taking MoMo...",
                    "MoMo off",
                    "Record MoMo",
                    "MoMo",
                    "Record an already-successful external Mobile Money payment. Nelbar does not initiate or "
                    "independently confirm provider payment.",
                    "payment-action-mobile-money-button"};
        case PaymentMethod::card:
            return {"card",
                    "Recording Card/POS...",
                    "Card/POS off",
                    "Record Card/POS",
                    "Card/POS",
                    "Record an already-approved external Card/POS terminal payment. Enter only the terminal "
                    "approval/trace reference; Desktop never collects card numbers, CVV, PIN, OTP, or Paystack "
                    "checkout details.",
                    "payment-action-card-button"};
        case PaymentMethod::bankTransfer:
            return {"bankTransfer",
                    "Taking bank...",
                    "Bank off",
                    "Bank transfer",
                    "Bank",
                    "",
                    "payment-action-bank-transfer-button"};
        case PaymentMethod::other:
            // The action text is empty because build takes the label for this method from
            // otherMethodLabel.
            return {"other", "Taking other...", "Other off", "", "Other", "", "payment-action-other-button"};
    }
    // Reached only by a value outside the enumerators; cash has its own case, so the recursion
    // ends after one step.
    return textsFor(PaymentMethod::cash);
}

bool isEnabledMethod(const PaymentActionInputs& in, PaymentMethod method) {
    return std::find(in.enabledPaymentMethods.begin(), in.enabledPaymentMethods.end(), method) !=
           in.enabledPaymentMethods.end();
}

// All three conditions must hold, so a leftover cue has no effect once processing ends. Split and
// credit use it too, with the keys "split" and "credit". While MoMo is being taken, an enabled
// cash button keeps the label "Take cash" if checkout is still possible, though it is disabled.
bool takingWith(const PaymentActionInputs& in, const char* key) {
    return in.isProcessing && in.cue.type == CashierSellFlowCueType::checkoutStarted && in.cue.methodKey == key;
}

Action actionFor(const PaymentActionInputs& in, PaymentMethod method) {
    switch (method) {
        case PaymentMethod::cash:
            return in.onCash;
        case PaymentMethod::mobileMoney:
            return in.onMobileMoney;
        case PaymentMethod::card:
            return in.onCard;
        case PaymentMethod::bankTransfer:
            return in.onBankTransfer;
        case PaymentMethod::other:
            return in.onOther;
    }
    return {};
}

// True for a missing text as well as for one of nothing but whitespace.
bool blank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

// Skips an entry whose key is already there, and any entry once the limit is reached. Callers can
// therefore state a priority simply by the order of their calls and may offer the same entry
// repeatedly.
void appendDistinct(std::vector<PaymentActionEntry>& into, const PaymentActionEntry& entry, std::size_t limit) {
    if (into.size() >= limit) return;
    for (const auto& existing : into) {
        if (existing.key == entry.key) return;
    }
    into.push_back(entry);
}

}  // namespace

PaymentActionModel PaymentActionModel::build(const PaymentActionInputs& in) {
    PaymentActionModel m;
    // A reason counts only while checkout is impossible; with canCheckout true it is ignored. A
    // true result also guarantees that sellActionBlockedReason holds a value, which the helper
    // line relies on when it dereferences it.
    const bool blockedByAccount = !in.canCheckout && !blank(in.sellActionBlockedReason);

    // The first match wins: processing hides readiness, and readiness hides a blocked reason.
    if (in.isProcessing) {
        m.status = "Processing";
        m.statusTone = StatusTone::warning;
    } else if (in.canCheckout) {
        m.status = "Ready";
        m.statusTone = StatusTone::success;
    } else if (blockedByAccount) {
        m.status = "Paused";
        m.statusTone = StatusTone::danger;
    } else {
        m.status = "Locked";
        m.statusTone = StatusTone::neutral;
    }

    const QString otherTrimmed = in.otherMethodLabel.trimmed();
    switch (in.defaultPaymentMethod) {
        case PaymentMethod::cash:
            m.defaultMethodLabel = "Cash";
            break;
        case PaymentMethod::mobileMoney:
            m.defaultMethodLabel = "MoMo";
            break;
        case PaymentMethod::card:
            m.defaultMethodLabel = "Card/POS";
            break;
        case PaymentMethod::bankTransfer:
            m.defaultMethodLabel = "Bank";
            break;
        case PaymentMethod::other:
            m.defaultMethodLabel = otherTrimmed.isEmpty() ? "Other" : otherTrimmed;
            break;
    }
    m.accessibleName = "Payment actions: " + m.status + ", starts with " + m.defaultMethodLabel;

    for (const PaymentMethod method : kAllPaymentMethods) {
        const auto texts = textsFor(method);
        const bool enabledInSettings = isEnabledMethod(in, method);
        PaymentActionEntry entry{.method = method, .key = texts.key, .shortLabel = texts.shortLabel};
        const QString action = method == PaymentMethod::other
                                   ? (otherTrimmed.isEmpty() ? QString("Other payment") : otherTrimmed)
                                   : QString(texts.action);
        // The running checkout comes first, so its button keeps the "Taking" text even if the
        // method is off in the settings. An off method says so before any talk of an empty basket.
        if (takingWith(in, texts.cueKey))
            entry.label = texts.taking;
        else if (!enabledInSettings)
            entry.label = texts.off;
        else if (in.canCheckout)
            entry.label = action;
        else if (blockedByAccount)
            entry.label = "Payment paused";
        else
            entry.label = "Add item first";
        // The callback is set on disabled entries too; only this flag keeps them from being
        // pressed.
        entry.enabled = in.canCheckout && !in.isProcessing && enabledInSettings;
        entry.onPressed = actionFor(in, method);
        entry.tooltip = texts.tooltip;
        m.payments.push_back(entry);
    }
    // Indexes by enumerator value, so kAllPaymentMethods must list the methods in the order of
    // their values with no gaps. It returns a copy, so changing the result would not change
    // m.payments.
    auto payment = [&m](PaymentMethod method) { return m.payments[static_cast<std::size_t>(method)]; };

    // Split needs two methods, and its tooltip names that lack before any other reason. A
    // splitUnavailableReason disables split by being present, even if its text is empty.
    const bool severalMethods = in.enabledPaymentMethods.size() > 1;
    m.split = {.key = "payment-action-split-payment-button",
               .label = takingWith(in, "split") ? "Taking split payment..." : "Split payment",
               .shortLabel = "Split",
               .enabled = in.canCheckout && !in.isProcessing && severalMethods && !in.splitUnavailableReason,
               .onPressed = in.onSplit,
               .tooltip = !severalMethods
                              ? "Enable at least two payment methods to split a sale."
                              : in.splitUnavailableReason.value_or("Use two payment methods on this receipt.")};
    // With neither a callback nor a reason there is no credit button at all. With a reason the
    // button appears but is disabled and explains itself, even if a callback is also given.
    if (in.onCreditSale || in.creditSaleUnavailableReason) {
        m.credit = PaymentActionEntry{
            .key = "payment-action-credit-sale-button",
            .label = takingWith(in, "credit") ? "Creating credit sale..." : "On account",
            .shortLabel = "On account",
            .enabled = in.canCheckout && !in.isProcessing && !in.creditSaleUnavailableReason && bool(in.onCreditSale),
            .onPressed = in.onCreditSale,
            .tooltip = in.creditSaleUnavailableReason.value_or("Put this sale on the selected customer account.")};
    }
    // Depends on canPostToRoom and not on canCheckout, so the caller has to judge both.
    if (in.showPostToRoom) {
        m.postToRoom = PaymentActionEntry{
            .key = "payment-action-post-to-room-button",
            .label = "Post to room",
            .shortLabel = "Room",
            .enabled = in.canPostToRoom && !in.isProcessing,
            .onPressed = in.onPostToRoom,
            .tooltip = in.canPostToRoom ? QString("Post this sale to a server-confirmed active Hotel stay.")
                                        : in.postToRoomDisabledReason.value_or("Post-to-room is unavailable.")};
    }
    // Leaves canCheckout out, so the last receipt can be opened with an empty basket.
    m.lastReceipt = {.key = "payment-action-last-receipt-button",
                     .label = in.hasLastReceipt ? "Last receipt" : "No receipt yet",
                     .shortLabel = "Last receipt",
                     .enabled = in.hasLastReceipt && !in.isProcessing,
                     .onPressed = in.onLastReceipt,
                     .showsHistoryMark = true};

    // Helper line
    using T = CashierSellFlowCueType;
    // Failure messages come before the general states, so a failed print is still explained when
    // checkout is possible, where the text would otherwise be empty.
    if (in.cue.type == T::checkoutFailed)
        m.helperText = "Payment did not finish. Basket remains open; retry or ask a manager.";
    else if (in.cue.type == T::receiptPrintFailed)
        m.helperText = "Receipt is saved. Check the printer, then open Receipts to print again.";
    else if (in.cue.type == T::receiptReprintFailed)
        m.helperText = "Receipt did not print. Check the printer and print again from Receipts.";
    else if (in.isProcessing)
        m.helperText = "Payment is paused while this action finishes.";
    else if (blockedByAccount)
        m.helperText = in.sellActionBlockedReason->trimmed();
    else if (in.canCheckout)
        m.helperText = "";
    else
        m.helperText = "Add an item before taking payment.";
    // A compact bar keeps the line just for a blocked account or a running action. With an empty
    // basket and no blocked reason, helperText is filled but showHelper is false.
    m.showHelper = !in.minimal && !m.helperText.isEmpty() && (!in.compact || blockedByAccount || in.isProcessing);

    // Visible buttons
    if (!in.minimal) {
        // Default first, then cash and mobile money even when they are off, then enabled methods.
        // With cash as default and only cash and card enabled, this gives cash, MoMo (shown as
        // "MoMo off") and card.
        appendDistinct(m.visible, payment(in.defaultPaymentMethod), 3);
        appendDistinct(m.visible, payment(PaymentMethod::cash), 3);
        appendDistinct(m.visible, payment(PaymentMethod::mobileMoney), 3);
        for (const auto method : kAllPaymentMethods) {
            if (isEnabledMethod(in, method)) appendDistinct(m.visible, payment(method), 3);
        }
        // Fills up with disabled methods, so the bar has three buttons however few methods are
        // enabled.
        for (const auto method : kAllPaymentMethods) appendDistinct(m.visible, payment(method), 3);
    } else {
        // A minimal bar prefers methods that can be pressed now. With cash and bank transfer
        // enabled and bank transfer as default, a ready bar shows cash, bank, MoMo. While
        // processing, no method is enabled, so the passes up to here add nothing and the fixed
        // trio below gives cash, MoMo, card.
        for (const auto method : {PaymentMethod::cash, PaymentMethod::mobileMoney, PaymentMethod::card}) {
            if (payment(method).enabled) appendDistinct(m.visible, payment(method), 3);
        }
        if (payment(in.defaultPaymentMethod).enabled) appendDistinct(m.visible, payment(in.defaultPaymentMethod), 3);
        for (const auto method : kAllPaymentMethods) {
            if (payment(method).enabled) appendDistinct(m.visible, payment(method), 3);
        }
        for (const auto method : {PaymentMethod::cash, PaymentMethod::mobileMoney, PaymentMethod::card}) {
            appendDistinct(m.visible, payment(method), 3);
        }
        appendDistinct(m.visible, payment(in.defaultPaymentMethod), 3);
        for (const auto method : kAllPaymentMethods) appendDistinct(m.visible, payment(method), 3);
    }

    // More menu
    for (const auto& entry : m.payments) {
        const bool shown =
            std::any_of(m.visible.begin(), m.visible.end(), [&](const auto& v) { return v.key == entry.key; });
        if (!shown) m.more.push_back(entry);
    }
    // The minimal bar has no separate buttons for these, so the menu is the one place to reach
    // them.
    if (in.minimal) {
        m.more.push_back(m.split);
        if (m.credit) m.more.push_back(*m.credit);
        if (m.postToRoom) m.more.push_back(*m.postToRoom);
    }
    m.more.push_back(m.lastReceipt);
    // Counts just the choices that can be pressed. With cash, MoMo and bank visible, card and
    // other off and a receipt at hand, the menu holds three entries but reads "More 1", with the
    // tooltip "1 more checkout choice".
    m.moreEnabledCount =
        static_cast<int>(std::count_if(m.more.begin(), m.more.end(), [](const auto& e) { return e.enabled; }));
    const int n = m.moreEnabledCount;
    m.moreLabel = n > 0 ? "More " + QString::number(n) : QString("More");
    m.moreTooltip =
        n > 0 ? QString::number(n) + " more checkout choice" + (n == 1 ? "" : "s") : QString("More checkout choices");
    return m;
}

}  // namespace pos
