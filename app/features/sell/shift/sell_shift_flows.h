#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QWidget>

namespace pos {

class DemoPosController;

// The shift flows of the sell page: open with a counted float, drawer movements, and the blind-count close. The
// dialogs only collect the numbers; the controller checks, writes and audits, and its status message is shown.
class SellShiftFlows : public QObject {
    Q_OBJECT
public:
    // The page owns the flows: a flow whose page closed while it waited stops without further calls.
    SellShiftFlows(DemoPosController& controller, QWidget* page);

    QCoro::Task<void> openShift();
    QCoro::Task<void> recordCashMovement();
    QCoro::Task<void> closeShift();
    // True at once for an empty basket; else asks whether the basket may be emptied after the close.
    QCoro::Task<bool> confirmDiscardCartBeforeShiftClose();

    // The last note shown (tests and the strip's announcements).
    QString lastNote() const { return _lastNote; }

private:
    bool isBusy() const;
    void note(const QString& text);

    DemoPosController& _controller;
    QWidget* _page;
    QString _lastNote;
};

}  // namespace pos
