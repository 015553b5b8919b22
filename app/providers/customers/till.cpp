#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"

namespace pos {

// The one place the customer commands read who is at the till.
CustomerBook::Till CustomerBook::till() const {
    return {.operatorAccount = _context.currentOperator(), .openShift = _context.currentSession()};
}

}  // namespace pos
