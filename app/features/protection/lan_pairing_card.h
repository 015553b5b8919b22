#pragma once

#include <functional>

class QWidget;

namespace pos {

class DemoPosController;
class SectionCard;

// Whether this register pairs with a Main register from Backup & Sync: it joined the shop from a setup file or
// code, or is a client register already. The Main register itself, and a shop of one register, have nothing to pair.
bool showsLanPairingCard(DemoPosController& controller);

// The Sync tab's "Main register pairing" card: this register's device ID (to read out or copy for the manager on
// the Main register), the pairing in use and the import of a pairing code. A joined register's cashier may install
// its first code here; a working pairing is replaced only by a manager.
SectionCard* lanPairingCard(DemoPosController& controller, std::function<void()> importCode, QWidget* parent = nullptr);

}  // namespace pos
