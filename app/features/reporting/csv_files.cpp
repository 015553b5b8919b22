#include "features/reporting/csv_files.h"

#include <QFileDialog>
#include <QPointer>
#include <QSaveFile>
#include <memory>
#include <stdexcept>

#include "design_system/components/await_dialog.h"

namespace pos {

QCoro::Task<QString> chooseCsvFile(QWidget* parent, CsvFileRequest request) {
    auto* dialog = new QFileDialog(parent, request.title, request.suggestedName, request.filter);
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
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
        throw std::runtime_error(file.errorString().toStdString());
    }
}

}  // namespace pos
