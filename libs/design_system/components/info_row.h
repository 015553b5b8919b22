#pragma once

#include <QWidget>

namespace pos {

class ElidedLabel;

// One label and its value in two equal halves, the value aligned to the end; 12 of space follow.
class InfoRow : public QWidget {
    Q_OBJECT
public:
    InfoRow(const QString& label, const QString& value, QWidget* parent = nullptr);
    void setValue(const QString& value);
    ElidedLabel* labelText() const { return _label; }
    ElidedLabel* valueText() const { return _value; }

private:
    ElidedLabel* _label;
    ElidedLabel* _value;
};

}  // namespace pos
