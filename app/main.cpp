#include <memory>
#include <string>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_config.h"
#include "app/id_counter_floor.h"
#include "core_domain/errors.h"
#include "platform/path_join.h"
#include "providers/demo_pos_controller.h"
#include "providers/sign_in/sign_in.h"

namespace {

QLabel* centredLabel(const QString& text, int pointSize, bool bold) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// A start-up failure: what went wrong and a Close button that ends the process with exit code 0.
int runFailureScreen(QApplication& app, const QString& title, const QString& advice, const QString& detail) {
    QWidget window;
    window.setWindowTitle("Nelbar POS");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(48, 40, 48, 40);
    layout->addWidget(centredLabel(title, 20, true));
    layout->addWidget(centredLabel(advice, 12, false));
    if (!detail.isEmpty()) layout->addWidget(centredLabel(detail, 11, false));
    auto* close = new QPushButton("Close");
    close->setAccessibleName("Close");
    QObject::connect(close, &QPushButton::clicked, &app, [] { QApplication::exit(0); });
    layout->addWidget(close, 0, Qt::AlignCenter);
    window.resize(640, 360);
    window.show();
    return app.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Nelbar POS");

    const pos::AppConfig* config = nullptr;
    try {
        config = &pos::AppConfig::current();
        config->validate();
        config->ensureLocalDirectories();
    } catch (const std::exception& error) {
        return runFailureScreen(
            app, "Nelbar POS could not open its local workspace",
            "Check that the application can write to its data folder, then reopen it. No local data was changed.",
            QString::fromStdString(pos::plainErrorMessage(error)));
    }
    pos::persistIdCounterFloor(pos::platform::joinPath(config->supportDirectory(), "id_counter_floor"));

    std::unique_ptr<pos::DemoPosController> controller;
    try {
        controller = std::make_unique<pos::DemoPosController>();
    } catch (const std::exception& error) {
        return runFailureScreen(app, "Nelbar POS could not start", "The local database could not be opened.",
                                QString::fromStdString(pos::plainErrorMessage(error)));
    }

    // Until the shell arrives, the window shows the controller's status line and where its data lives.
    QMainWindow window;
    window.setWindowTitle("Nelbar POS");
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(centredLabel("Nelbar POS", 20, true));
    auto* status = centredLabel({}, 16, false);
    status->setAccessibleName("Status");
    layout->addWidget(status);
    // A bare PIN row until the login screen arrives: Enter signs in, Lock signs out.
    auto* pinRow = new QHBoxLayout;
    auto* pin = new QLineEdit;
    pin->setAccessibleName("Operator PIN");
    pin->setPlaceholderText("Operator PIN");
    pin->setEchoMode(QLineEdit::Password);
    pin->setMaxLength(8);
    pin->setFixedWidth(160);
    auto* lock = new QPushButton("Lock");
    lock->setAccessibleName("Lock");
    pinRow->addStretch();
    pinRow->addWidget(pin);
    pinRow->addWidget(lock);
    pinRow->addStretch();
    layout->addLayout(pinRow);
    QObject::connect(pin, &QLineEdit::returnPressed, &window, [&controller, pin] {
        controller->signIn().authenticateByPin(pin->text().toStdString());
        pin->clear();
    });
    QObject::connect(lock, &QPushButton::clicked, &window, [&controller] { controller->signIn().logout(); });
    auto* details = centredLabel({}, 11, false);
    layout->addWidget(details);
    const auto refresh = [&] {
        const bool signedIn = controller->signIn().isAuthenticated();
        pin->setVisible(!signedIn);
        lock->setVisible(signedIn);
        if (!signedIn) pin->setFocus();
        status->setText(QString::fromStdString(controller->statusMessage()));
        details->setText(QString::fromStdString(controller->config().environmentLabel() + " \xC2\xB7 " +
                                                controller->activeBranchDisplayName() + "\nDatabase: " +
                                                controller->databasePath()));
    };
    QObject::connect(controller.get(), &pos::DemoPosController::changed, &window, refresh);
    refresh();
    window.setCentralWidget(central);
    window.resize(1024, 700);
    window.show();
    const int code = app.exec();
    controller->dispose();
    return code;
}
