#pragma once

#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"

namespace pos {

// The controller's shared context, which screens never see: tests and benchmarks set up a shop through it or look
// behind the families.
struct ControllerInternals {
    static ControllerContext& context(DemoPosController& controller) { return *controller._context; }
};

}  // namespace pos
