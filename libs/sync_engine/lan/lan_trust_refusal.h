#pragma once

#include <string_view>

namespace pos {

class RemoteSyncRejectedException;

// The refusals by which a Main register withdraws a till's pairing: its trust and request-proof rejections. A till
// believes one only when the Main register signed it for the request the till sent.

// Whether the refusal's code or its structured error's code is one of them (trimmed, any letter case).
bool isLanTrustRefusal(const RemoteSyncRejectedException& refusal);
// Whether a text names one of them anywhere, in any letter case: how a failed task's stored error is read.
bool mentionsLanTrustRefusal(std::string_view text);

}  // namespace pos
