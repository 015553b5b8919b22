#pragma once

#include <string>
#include <string_view>

namespace pos {

// The one set of redactions for text kept in the clear (the crash log, stored sync errors), applied in order:
// 1. postgresql://, mysql://, mongodb:// and mongodb+srv:// URLs up to the next blank: "[db-url-redacted]";
// 2. the user-info of any other URL ("redis://:pw@cache", "postgres://pos:pw@db"): "[redacted]";
// 3. "Bearer <token>": "Bearer [redacted]";
// 4. the value of every key whose name holds password, passwd, secret, token, api key, authorization or pin hash,
//    or ends in access, refresh, auth, pin, database url or db url (letter case ignored; a name may be two words
//    joined by a blank, "api key"), after ":", "=", "=>", ":=", "==" or a percent-encoded "=" or ":":
//    - a JSON member, also inside escaped JSON ("key": v, \"key\":\"v\"): "key":"[redacted]" with the member's
//      own quoting; a string, number, object or array value is redacted whole; null, true and false are kept;
//    - free text "key: v" or "key = v": "key=[redacted]"; the words password, secret and the api key spellings
//      are written "password", "secret", "api_key"; an authorization header becomes "authorization: [redacted]",
//      with a second "[redacted]" for the credential after a scheme word (Basic, Bearer, Token ...).
// A value that was itself a key takes the values after it along, in every pass: one followed by a separator
// ("Token: refresh = X", "Bearer token: X"), a bare one ending in ":" or in a credential name and "="
// ("password: user: X"), and the first half of a name split by a blank ("auth: db url=X").
// Linear in the length of the text, without recursion: callers may pass text of any size.
std::string redactSecrets(std::string_view text);

}  // namespace pos
