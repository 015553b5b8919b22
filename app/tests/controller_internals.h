#pragma once

#include <optional>
#include <utility>

#include "core_domain/entities/product.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/entities/user_account.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"
#include "providers/sell/sell_flow.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

// The controller's insides, which screens never see: tests and benchmarks set up a shop through them or look
// behind the families.
struct ControllerInternals {
    static ControllerContext& context(DemoPosController& controller) { return *controller._context; }
    // The cloud clients the controller built, for a test that swaps one (a shorter time-out).
    static CloudServicePorts* cloudPorts(DemoPosController& controller) { return controller._cloudPorts.get(); }
    // Seats an operator (or nobody) as a test's starting point: no PIN, no audit, no shift.
    static void seatOperator(ControllerContext& context, std::optional<UserAccount> account) {
        context._signIn->_operator = std::move(account);
    }
    // Puts a shift in memory as the operator's open one (or none), as sign-in or a sale would have loaded it.
    static void setOpenShift(ControllerContext& context, std::optional<SessionRecord> shift) {
        context._shifts->_openShift = std::move(shift);
    }
    // Opens (or closes) a payment entry as the tender buttons would, with no dialog and no method.
    static void setPaymentEntryOpen(ControllerContext& context, bool open) {
        context._sellFlow->_paymentEntryOpen = open;
    }
    // Puts one line in the basket (or empties it) past the sell guard and the stock check.
    static void setBasketHoldsALine(ControllerContext& context, bool holds) {
        Cart& cart = context._sellFlow->_cart;
        cart.clear();
        if (holds) cart.addProduct(Product{.id = "basket-line", .name = "Basket line", .unitPrice = 1});
    }
};

}  // namespace pos
