/*
 * Splits firing into two steps: fire() records the event at once, and a queued call later marks it
 * delivered and wakes waiters.
 */
#include "sync_engine/sync_coordinator/settle_event.h"

#include <qcoro/qcorosignal.h>

namespace pos {

void SettleEvent::fire() {
    if (_fired) return;
    _fired = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _delivered = true;
            emit fired();
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> SettleEvent::wait() {
    // Tests _delivered, not _fired, so a wait begun between the two steps still suspends until the
    // signal.
    if (!_delivered) co_await qCoro(this, &SettleEvent::fired);
}

}  // namespace pos
