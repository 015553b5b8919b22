/*
 * Keeps one atomic motion switch for the process, on at first; duration() reads it at each call.
 */
#include "design_system/foundation/motion.h"

#include <atomic>

namespace pos::motion {
namespace {
std::atomic<bool> g_enabled{true};
}

bool enabled() { return g_enabled.load(); }
void setEnabled(bool on) { g_enabled.store(on); }
int duration(int durationMs) { return enabled() ? durationMs : 0; }

}  // namespace pos::motion
