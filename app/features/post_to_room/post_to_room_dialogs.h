#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>
#include <vector>

#include "data_remote/hotel/hotel_records.h"
#include "design_system/components/app_dialog.h"

class QLineEdit;
class QPushButton;
class QWidget;

namespace pos {

class ElidedLabel;

// The cashier's pick of the active stay to charge: a search over room, folio, stay and guest, and one row per
// verified target. Pressing a row gives it; Escape, the close button and "Cancel" give nothing.
class HotelPostToRoomLookupDialog : public AppDialog {
    Q_OBJECT
public:
    HotelPostToRoomLookupDialog(const QString& propertyLabel, std::vector<HotelPostToRoomTarget> targets,
                                double totalDue, QWidget* parent);
    std::optional<HotelPostToRoomTarget> answer() const { return _answer; }
    QLineEdit* searchField() const { return _search; }
    // "1 active room", "0 active rooms".
    QString countText() const;
    // The rows shown now, by object name "hotel-post-to-room-target-<folioId>".
    QList<QWidget*> shownRows() const;
    QWidget* emptyState() const { return _empty; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refilter();

    std::vector<HotelPostToRoomTarget> _targets;
    std::optional<HotelPostToRoomTarget> _answer;
    QLineEdit* _search;
    ElidedLabel* _count;
    QWidget* _list;
    QWidget* _listFrame;
    QWidget* _empty;
    QList<QWidget*> _rows;
};

// The last look before the charge: amount, room, folio, stay and guest. "Cancel" holds the focus, so an Enter at
// once sends nothing; true only for "Post to room".
class HotelPostToRoomConfirmationDialog : public AppDialog {
    Q_OBJECT
public:
    HotelPostToRoomConfirmationDialog(const HotelPostToRoomTarget& target, double amount, QWidget* parent);
    bool answer() const { return _answer; }
    QString question() const;
    QPushButton* confirmButton() const { return _confirm; }
    QPushButton* cancelButton() const { return _cancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool _answer = false;
    ElidedLabel* _question;
    QPushButton* _confirm;
    QPushButton* _cancel;
};

QCoro::Task<std::optional<HotelPostToRoomTarget>> showHotelPostToRoomLookupDialog(
    QWidget* parent, QString propertyLabel, std::vector<HotelPostToRoomTarget> targets, double totalDue);
QCoro::Task<bool> showHotelPostToRoomConfirmationDialog(QWidget* parent, HotelPostToRoomTarget target, double amount);

}  // namespace pos
