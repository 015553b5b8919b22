#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pos::platform {

// Protects secrets at rest for the current user: a value sealed here can be opened only by the same user on
// the same machine, so a copied database or backup does not carry the secret in the clear.
class DataProtector {
public:
    virtual ~DataProtector() = default;
    // The protected text form of the value; never contains the value in the clear.
    virtual std::string protect(std::string_view plain) const = 0;
    // The value, or nullopt when the text is protected but cannot be opened here (another user or machine).
    // Text without the protected marker is an unprotected value of an earlier version and comes back as it is.
    virtual std::optional<std::string> unprotect(std::string_view stored) const = 0;
    static bool isProtected(std::string_view stored);
};

// Seals with XSalsa20-Poly1305 under a random per-user key kept in a file outside the data folder that only
// its owner may read (created on first use).
class UserKeyDataProtector final : public DataProtector {
public:
    explicit UserKeyDataProtector(std::filesystem::path keyFile = defaultKeyFile());
    std::string protect(std::string_view plain) const override;
    std::optional<std::string> unprotect(std::string_view stored) const override;
    // <config home of the user>/pos/user-data-protection.key
    static std::filesystem::path defaultKeyFile();

private:
    std::string loadOrCreateKey() const;
    std::filesystem::path _keyFile;
};

}  // namespace pos::platform
