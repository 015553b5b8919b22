#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>
#include <vector>

#include "core_domain/entities/customer.h"

class QComboBox;
class QToolButton;

namespace pos {

class DemoPosController;
class SearchInput;

// The one-line customer picker of the sell page: a sale is a walk-in sale until a customer is attached. Typing
// searches the shop's customers by name, phone or e-mail; choosing one of the first eight matches attaches it and
// empties the search; the clear button detaches. The attachment lives in the controller and is re-read on every
// refresh, so a customer deleted elsewhere reads as none. The add button opens the customer editor for a new
// contact and attaches the saved one.
class CustomerQuickSelector : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShownMatches = 8;

    explicit CustomerQuickSelector(DemoPosController& controller, QWidget* parent = nullptr);

    // Its height before it is built, for a place that keeps its room: its row is as tall as its search field (one
    // styled as `sameField`) or its buttons, whichever is taller.
    static int heightBeside(const SearchInput& sameField, QWidget* parent);

    // Follows the controller: the selection, the matches of the current text, busy and blocked states.
    void refresh();

    SearchInput* searchField() const { return _search; }
    QComboBox* matchList() const { return _matches; }
    QToolButton* clearButton() const { return _clear; }
    QToolButton* addButton() const { return _add; }

    // Opens the editor for a new customer (credit settings for managers only) and attaches the one it saves.
    QCoro::Task<void> createCustomer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(int index);
    void fitMatchList();

    DemoPosController& _controller;
    SearchInput* _search;
    QComboBox* _matches;
    QToolButton* _add;
    QToolButton* _clear;
    bool _addPaused = false;
    std::vector<Customer> _shown;
};

}  // namespace pos
