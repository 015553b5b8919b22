#pragma once

namespace pos {

// The C library keeps small freed blocks on lists of their own and merges them all into free memory at the next
// large allocation or free. Work that frees a large working state a step at a time calls this at the end of each
// step, so that merge is spread over the steps rather than taken at once (tens of milliseconds for a stock list's
// records); it does nothing where the library has no such lists.
void mergeFreedBlocks();

}  // namespace pos
