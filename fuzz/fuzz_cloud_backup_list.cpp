// The cloud backup client's reader of the snapshot list: every listed snapshot names an id, and the list is no
// longer than the answer could hold.
#include <nlohmann/json.hpp>

#include "data_remote/cloud_backup_client.h"
#include "data_remote/sync_response_readers.h"
#include "fuzz_cloud_answer.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const cloud_json::Answer answer = fuzz::cloudAnswerOf(data, size);
    const JsonMap decoded = sync_wire::decodeResponseObject(answer.body).value_or(JsonMap::object());
    const std::vector<CloudBackupSnapshotListItem> items = backup_wire::readBackupList(decoded);
    FUZZ_CHECK(items.size() <= answer.body.size() / 20 + 1);
    for (const CloudBackupSnapshotListItem& item : items) {
        FUZZ_CHECK(!item.backupSnapshotId.empty());
        fuzz::checkBounded(item.backupSnapshotId, answer);
    }
    return 0;
}
