/*
 * Zeroes the bytes before clear(), since afterwards size() would be 0.
 */
#include "core_domain/secret_text.h"

#include <sodium.h>

namespace pos::secret {

void wipe(std::string& secret) {
    if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace pos::secret
