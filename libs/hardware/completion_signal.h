#pragma once

#include <QObject>

namespace pos {

// A signal a coroutine can wait for (qCoro(&signal, &CompletionSignal::fired, timeout)) while other code decides
// when it fires.
class CompletionSignal final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    void fire() { emit fired(); }

signals:
    void fired();
};

}  // namespace pos
