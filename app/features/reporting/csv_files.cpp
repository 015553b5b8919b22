/*
 * Asks for a file path as a CsvFileRequest describes it, and writes text to a path through a
 * temporary file that replaces the old one on commit.
 */
#include "features/reporting/csv_files.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <memory>
#include <stdexcept>

#include "design_system/components/await_dialog.h"
#include "platform/windows_folders.h"

namespace pos {

QCoro::Task<QString> chooseCsvFile(QWidget* parent, CsvFileRequest request) {
    auto* dialog = new QFileDialog(parent, request.title, request.suggestedName, request.filter);
    // A bare file name would open in the program's working folder; staff look for their files in Documents.
    if (QFileInfo(request.suggestedName).isRelative()) {
        const QString documents = QString::fromStdString(platform::standardWindowsFolders().documents);
        // An absolute suggestion keeps its own folder. Documents is used only if it exists;
        // otherwise the dialog's own starting folder stands.
        if (!documents.isEmpty() && QDir(documents).exists()) dialog->setDirectory(documents);
    }
    dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!request.save) dialog->setFileMode(QFileDialog::ExistingFile);
    if (request.save) dialog->selectFile(request.suggestedName);
    auto chosen = std::make_shared<QString>();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& path) { *chosen = path; });
    (void)co_await awaitDialog(dialog);
    co_return *chosen;
}

void writeTextFile(const QString& path, const std::string& text) {
    QSaveFile file(path);
    // The conditions run in order and stop at the first failure, so a short write never reaches
    // commit, and QSaveFile drops its temporary file when destroyed.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
        throw std::runtime_error(file.errorString().toStdString());
    }
}

}  // namespace pos
