// Linked whole into every test executable: PIN hashes there take the least work argon2id allows, through the same
// code as the program's own.
#include "auth/pin_hash.h"

namespace {

const bool kLeastCost = (pos::setPinHashCost(pos::kLeastPinHashCost), true);

}  // namespace
