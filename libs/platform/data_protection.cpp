/*
 * Seals secrets into marked text and opens them again with libsodium's secretbox, under a key held
 * in a file. The marker at the front tells sealed text from plain values: protect writes it and
 * unprotect looks for it first. The object holds only the key file's path, so the key is read
 * again whenever a value is sealed or opened, and created when there is none yet.
 */
#include "platform/data_protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "core_domain/crypto.h"

namespace pos::platform {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kProtectedMarker = "protected:v1:";
}

bool DataProtector::isProtected(std::string_view stored) {
    return stored.substr(0, kProtectedMarker.size()) == kProtectedMarker;
}

UserKeyDataProtector::UserKeyDataProtector(fs::path keyFile) : _keyFile(std::move(keyFile)) {}

fs::path UserKeyDataProtector::defaultKeyFile() {
    // An empty variable counts as unset, here and for HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return fs::path(xdg) / "pos" / "user-data-protection.key";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".config" / "pos" / "user-data-protection.key";
}

std::string UserKeyDataProtector::loadOrCreateKey() const {
    std::ifstream in(_keyFile, std::ios::binary);
    if (in) {
        std::string key((std::istreambuf_iterator<char>(in)), {});
        if (key.size() == crypto_secretbox_KEYBYTES) return key;
        // A key of the wrong size is an error and is not replaced: under a new key, no value
        // sealed with the old one could be opened.
        throw std::runtime_error("The data protection key file is damaged: " + _keyFile.string());
    }
    fs::create_directories(_keyFile.parent_path());
    fs::permissions(_keyFile.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    const std::string key = crypto::randomBytes(crypto_secretbox_KEYBYTES);
    // O_EXCL: when two processes race, the loser reads the winner's key.
    const int fd = ::open(_keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return loadOrCreateKey();
    // Flushed before the key is used, since a value sealed under a key that a power cut then loses
    // could never be opened.
    const bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("Cannot write the data protection key file: " + _keyFile.string());
    return key;
}

std::string UserKeyDataProtector::protect(std::string_view plain) const {
    const std::string key = loadOrCreateKey();
    // Two values under one key must not share a nonce, so each gets a fresh one. It is not secret
    // and travels in front of the sealed bytes.
    std::string nonce = crypto::randomBytes(crypto_secretbox_NONCEBYTES);
    std::string sealed(plain.size() + crypto_secretbox_MACBYTES, '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data()),
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                          reinterpret_cast<const unsigned char*>(nonce.data()),
                          reinterpret_cast<const unsigned char*>(key.data()));
    // The encoded part is the 24-byte nonce, the 16-byte MAC and the ciphertext: a 10-byte secret
    // makes 50 bytes before encoding.
    return std::string(kProtectedMarker) + crypto::base64UrlEncode(nonce + sealed, false);
}

std::optional<std::string> UserKeyDataProtector::unprotect(std::string_view stored) const {
    if (!isProtected(stored)) return std::string(stored);
    const auto raw = crypto::base64Decode(stored.substr(kProtectedMarker.size()));
    // A sealed empty value has 24 + 16 = 40 bytes, so less cannot be valid; the check also keeps
    // the size subtractions below from wrapping around.
    if (!raw || raw->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    std::string key;
    try {
        key = loadOrCreateKey();
    } catch (const std::exception&) {
        // An unusable key counts as a value that cannot be opened, whereas protect lets the same
        // error reach its caller.
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(raw->data());
    const auto* sealed = nonce + crypto_secretbox_NONCEBYTES;
    const std::size_t sealedSize = raw->size() - crypto_secretbox_NONCEBYTES;
    std::string plain(sealedSize - crypto_secretbox_MACBYTES, '\0');
    // The MAC is verified before decryption, so a wrong key or a changed byte ends in nullopt, not
    // in garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), sealed, sealedSize, nonce,
                                   reinterpret_cast<const unsigned char*>(key.data())) != 0) {
        return std::nullopt;
    }
    return plain;
}

}  // namespace pos::platform
