/*
 * Reads the flag out of a pull response's optional sync block, treating every malformed shape as
 * false.
 */
#include "sync_engine/port/sync_port_records.h"

namespace pos {

bool RemotePullResponse::materializedPull() const {
    if (!posSync || !posSync->is_object()) return false;
    const auto flag = posSync->find("materializedPull");
    return flag != posSync->end() && flag->is_boolean() && flag->get<bool>();
}

}  // namespace pos
