/*
 * Walks the network interfaces once to pick the IPv4 address to offer for this PC. A private
 * address ends the walk at once, while the first other one is kept as a fallback.
 */
#include "providers/connectivity/lan_address.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace pos {

namespace {

bool isPrivate(const QHostAddress& address) {
    return address.isInSubnet(QHostAddress(QStringLiteral("10.0.0.0")), 8) ||
           address.isInSubnet(QHostAddress(QStringLiteral("172.16.0.0")), 12) ||
           address.isInSubnet(QHostAddress(QStringLiteral("192.168.0.0")), 16);
}

}  // namespace

std::optional<std::string> suggestedLanAddress() {
    std::optional<std::string> other;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            // Link-local addresses (169.254.x.x) are self-assigned, so they give other registers
            // nothing lasting to connect to.
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback() ||
                address.isLinkLocal()) {
                continue;
            }
            if (isPrivate(address)) return address.toString().toStdString();
            if (!other) other = address.toString().toStdString();
        }
    }
    return other;
}

}  // namespace pos
