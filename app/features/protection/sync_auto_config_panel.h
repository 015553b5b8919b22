#pragma once

#include <vector>

class QWidget;

namespace pos {

class DemoPosController;

// The schedule of automatic sync and backup: two switches and two intervals for an operator holding the Settings
// permission, read-only for everyone else, and the online backup switch shown but never changed.
QWidget* syncAutoConfigPanel(DemoPosController& controller, QWidget* parent = nullptr);

// The entries of an interval drop-down: the choices, and a stored value that is not among them as one more
// entry in its order, so that what is stored is what is shown.
std::vector<int> intervalEntries(const std::vector<int>& choices, int stored);

}  // namespace pos
