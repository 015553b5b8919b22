#include "hardware/completion_signal.h"
