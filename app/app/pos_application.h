#pragma once

#include <QApplication>

namespace pos {

// The program's QApplication: an exception escaping an event handler is written to the crash log and the event
// loop carries on, instead of the process ending.
class PosApplication : public QApplication {
    Q_OBJECT
public:
    PosApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace pos
