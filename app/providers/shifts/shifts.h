#pragma once

#include <optional>
#include <string>

#include "core_domain/entities/session_record.h"

namespace pos {

class ControllerContext;

// Shifts as sign-in and staff management need them: the automatic opening of the operator's shift and the
// open-shift question about a staff member. Counted floats, cash movements and closing arrive with the shift
// commands.
class Shifts {
public:
    explicit Shifts(ControllerContext& context) : _context(context) {}

    // The operator's open shift: the one in memory, else the newest open one of the scope (any branch), else a
    // new one with a float of 0, committed with its "session" sync task and audited "shift.opened" (best effort).
    // Throws "No authenticated operator" without an operator; database errors pass.
    SessionRecord ensureSession();
    // The newest open shift of the staff member in the scope's tenant, store, branch and device; none for a blank id.
    std::optional<SessionRecord> openSessionForStaff(const std::string& staffId) const;
    bool staffHasOpenShift(const std::string& staffId) const { return openSessionForStaff(staffId).has_value(); }

private:
    ControllerContext& _context;
};

}  // namespace pos
