#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// What a Main register hands one client register so it can join the shop's LAN group: where the Main register
// listens, the shop scope, the pairing token that keys every request proof, and the validity window. Immutable;
// a grant that exists has passed validation and its integrity proof. The code is a bearer credential: never log
// or show its token.
class LanPairingGrant {
public:
    static constexpr int kVersion = 2;
    static constexpr std::string_view kCodePrefix = "NELBAR-LAN1:";

    // A fresh grant with a new token; ids and host are trimmed, the issue time taken as UTC. StateError with the
    // validation texts below for anything that does not pass.
    static LanPairingGrant create(const std::string& authorityDeviceId, const std::string& branchId,
                                  const std::string& clientDeviceId, const std::string& host, const DateTime& issuedAt,
                                  std::int64_t port, const std::string& storeId, const std::string& tenantId,
                                  std::chrono::microseconds validity);
    // StateError "LAN pairing code is not recognized." or "LAN pairing code could not be decoded.".
    static LanPairingGrant fromCode(std::string_view code);
    // Checks the map and its proof; StateError naming the first fault.
    static LanPairingGrant fromMap(const JsonMap& map);

    // The map form as read or created (unknown keys kept, so the proof still covers them), "proof" last.
    const JsonMap& toMap() const { return _map; }
    // "NELBAR-LAN1:" + base64url of the map's compact JSON, without padding.
    std::string toCode() const;
    // The SHA-256 hex of the token, which the Main register keeps in its trusted-device record.
    std::string tokenSha256() const;
    // A short fingerprint ("1A2B-3C4D-5E6F") of the Main register a code points at: its device id, shop scope,
    // host and port. The code's proof is keyed with the token it carries, so it catches damage, not forgery;
    // the Main register shows this fingerprint and the client shows the pasted code's, for a person to compare.
    static std::string mainRegisterFingerprint(std::string_view authorityDeviceId, std::string_view tenantId,
                                               std::string_view storeId, std::string_view branchId,
                                               std::string_view host, std::int64_t port);
    std::string mainRegisterFingerprint() const;

    int version() const { return _version; }
    const std::string& grantId() const { return _grantId; }
    const std::string& tenantId() const { return _tenantId; }
    const std::string& storeId() const { return _storeId; }
    const std::string& branchId() const { return _branchId; }
    const std::string& authorityDeviceId() const { return _authorityDeviceId; }
    const std::string& clientDeviceId() const { return _clientDeviceId; }
    const std::string& host() const { return _host; }
    std::int64_t port() const { return _port; }
    const std::string& token() const { return _token; }
    const DateTime& issuedAt() const { return _issuedAt; }
    const DateTime& expiresAt() const { return _expiresAt; }
    const std::string& proof() const { return _proof; }

    bool operator==(const LanPairingGrant& other) const { return _map == other._map; }

private:
    LanPairingGrant() = default;

    JsonMap _map;
    int _version = kVersion;
    std::string _grantId, _tenantId, _storeId, _branchId, _authorityDeviceId, _clientDeviceId, _host;
    std::int64_t _port = 0;
    std::string _token;
    DateTime _issuedAt, _expiresAt;
    std::string _proof;
};

}  // namespace pos
