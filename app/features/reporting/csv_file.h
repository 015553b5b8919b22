#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <string>

class QWidget;

namespace pos {

// The platform's file dialog for one CSV file: a save path (with the suggested name) or a file to open; empty when
// cancelled.
QCoro::Task<QString> chooseCsvFile(QWidget* parent, QString title, QString suggestedName, bool save);
// Writes UTF-8 text through a save file, so a failure part-way leaves an earlier file whole; throws with the
// platform's description on failure.
void writeCsvText(const QString& path, const std::string& text);

}  // namespace pos
