#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace pos {

// A question for a CSV file (or another kind named by `filter`): a save path (offering the suggested name) or an
// existing file to open.
struct CsvFileRequest {
    QString title;
    QString suggestedName;
    bool save = true;
    QString filter = QStringLiteral("CSV files (*.csv)");
};
// Gives the chosen path, empty when cancelled. Pages take one so that tests can answer without a dialog.
using CsvFileChooser = std::function<QCoro::Task<QString>(const CsvFileRequest& request)>;

// The platform's file dialog over `parent`, offering only the files of the request's filter.
QCoro::Task<QString> chooseCsvFile(QWidget* parent, CsvFileRequest request);
// Writes the text whole through a save file (the old file stays until the new one is complete); throws
// std::runtime_error with the platform's description on failure.
void writeTextFile(const QString& path, const std::string& text);

}  // namespace pos
