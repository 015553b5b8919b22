#include "app/id_counter_floor.h"

#include <cstdint>
#include <string>

#include "core_domain/services/scoped_id_factory.h"
#include "platform/atomic_file.h"

namespace pos {

void persistIdCounterFloor(const std::filesystem::path& file) {
    if (const auto stored = platform::readFileWithFallback(file)) {
        try {
            ScopedIdFactory::restoreIssuedFloor(std::stoll(*stored));
        } catch (const std::exception&) {
            // A damaged floor file only loses the protection against a clock set back; ids stay unique in-process.
        }
    }
    ScopedIdFactory::setReservationSink([file](std::int64_t ceiling) {
        try {
            platform::writeFileAtomically(file, std::to_string(ceiling));
        } catch (const std::exception&) {
            // Without a writable data folder the store cannot open either; nothing more to do here.
        }
    });
}

}  // namespace pos
