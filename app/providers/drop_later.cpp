/*
 * Moves a shared pointer into a pool task that resets it there; null starts nothing.
 */
#include "providers/drop_later.h"

#include <QThreadPool>

namespace pos {

void dropLater(std::shared_ptr<const void> held) {
    if (held) QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

}  // namespace pos
