#pragma once

#include <string>

namespace pos::secret {

// Overwrites a secret's bytes with zeros (sodium_memzero, which the compiler cannot drop) and empties it.
void wipe(std::string& secret);

}  // namespace pos::secret
