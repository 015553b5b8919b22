#include <memory>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include "app/data_folder.h"
#include "app/id_counter_floor.h"
#include "core_domain/errors.h"
#include "data_local/store/sqlite_local_store.h"

namespace {

// Opens the store for the life of the process and says in one line how that went.
std::unique_ptr<pos::SqliteLocalStore> openStore(QString& status) {
    const std::filesystem::path folder = pos::dataFolder();
    const std::filesystem::path path = folder / pos::SqliteLocalStore::kDatabaseFileName;
    try {
        pos::persistIdCounterFloor(folder / "support" / "id_counter_floor");
        auto store = std::make_unique<pos::SqliteLocalStore>(path);
        status = QString("Database ready: %1").arg(QString::fromStdString(path.string()));
        return store;
    } catch (const std::exception& error) {
        status = QString("Database could not be opened: %1").arg(QString::fromStdString(pos::plainErrorMessage(error)));
        return nullptr;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QString status;
    const auto store = openStore(status);

    QMainWindow window;
    window.setWindowTitle("Point of Sale");
    auto* label = new QLabel("Point of Sale\n\n" + status);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSize(16);
    label->setFont(font);
    window.setCentralWidget(label);
    window.resize(1024, 700);
    window.show();
    return app.exec();
}
