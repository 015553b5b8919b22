/*
 * Suspends on a future that the store's completion callback finishes, then settles the commit's
 * outcome through finishCommit() in the awaiting coroutine.
 */
#include "providers/held_commit.h"

#include <memory>

#include <qcoro/qcorofuture.h>

#include <QPromise>

namespace pos {

QCoro::Task<void> commitBesideEventLoop(SqliteLocalStore::HeldTransaction& transaction) {
    auto ended = std::make_shared<QPromise<void>>();
    QFuture<void> commit = ended->future();
    ended->start();
    transaction.startCommitBeside([ended] { ended->finish(); });
    co_await commit;
    transaction.finishCommit();
}

}  // namespace pos
