#pragma once

#include <QWidget>

namespace pos {

// A workspace page whose part of the program is not in this build yet: it says so, and that nothing is lost.
class UnavailablePage : public QWidget {
    Q_OBJECT
public:
    UnavailablePage(const QString& title, QWidget* extra = nullptr, QWidget* parent = nullptr);
    QString title() const { return _title; }

private:
    QString _title;
};

}  // namespace pos
