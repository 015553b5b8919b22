#pragma once

#include <memory>

namespace pos {

// Lets `held` go on Qt's thread pool rather than in the UI step that replaced or released it: freeing a large list
// (a history's receipts, 50,000 customers' rows) takes longer than a frame. Only for plain values whose last
// holder may be any thread.
void dropLater(std::shared_ptr<const void> held);

}  // namespace pos
