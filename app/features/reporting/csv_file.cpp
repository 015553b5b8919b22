/*
 * Asks for the path of one CSV file in a Qt dialog, and writes text to a path so that the file
 * there is replaced only once all bytes are written.
 */
#include "features/reporting/csv_file.h"

#include <QFileDialog>
#include <QSaveFile>
#include <memory>
#include <stdexcept>

#include "design_system/components/await_dialog.h"

namespace pos {

QCoro::Task<QString> chooseCsvFile(QWidget* parent, QString title, QString suggestedName, bool save) {
    auto* dialog = new QFileDialog(parent, title, suggestedName, QStringLiteral("CSV files (*.csv)"));
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!save) dialog->setFileMode(QFileDialog::ExistingFile);
    if (save) dialog->selectFile(suggestedName);
    // Shared between the coroutine and the slot, so the string stays alive whichever of them ends
    // first; it stays empty unless a file is selected.
    auto chosen = std::make_shared<QString>();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& path) { *chosen = path; });
    (void)co_await awaitDialog(dialog);
    co_return *chosen;
}

void writeCsvText(const QString& path, const std::string& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
        throw std::runtime_error(file.errorString().toStdString());
    }
}

}  // namespace pos
