/*
 * Builds the two end states of the shell from shared parts. Each factory makes a close button,
 * gives it to an OperationalStateView as its action and passes both to the private constructor,
 * which centres the view. The screen keeps pointers to both, so the message can be changed later
 * without building a new screen.
 */
#include "shell/startup_failure_screen.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "design_system/components/operational_state_view.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

namespace {

QPushButton* makeCloseButton() {
    auto* close = new QPushButton(QStringLiteral("Close Nelbar POS"));
    close->setObjectName(QStringLiteral("closeNelbarPos"));
    close->setAccessibleName(QStringLiteral("Close Nelbar POS"));
    setButtonVariant(close, ButtonVariant::filled);
    // The colours are the theme's; the icon is drawn once in the button's ink.
    close->setIcon(appIcon(AppIcon::close, QColor(Qt::white), 18));
    // Ends the event loop with code 0, after a failed start too. It has an effect only while the
    // application's event loop runs, so the screen must be shown under one.
    QObject::connect(close, &QPushButton::clicked, qApp, [] { QApplication::exit(0); });
    return close;
}

}  // namespace

ShellStateScreen::ShellStateScreen(OperationalStateView* view, QPushButton* close, QWidget* parent)
    : QWidget(parent), _view(view), _close(close) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    // This stretch and the equal one below the view share the spare height, which keeps the view
    // in the middle. Adding the view to the layout also makes it a child of this screen.
    column->addStretch(1);
    column->addWidget(view, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

ShellStateScreen* ShellStateScreen::startupFailure(QWidget* parent) {
    QPushButton* close = makeCloseButton();
    auto* view = new OperationalStateView(
        AppIcon::error, QStringLiteral("Nelbar POS could not start safely"),
        QStringLiteral("Close the application and try again. If the problem continues, contact support and provide "
                       "the desktop crash log. Your local data was not changed by this failed startup."),
        StatusTone::danger, OperationalStateView::Options{.action = close, .liveRegion = true});
    auto* screen = new ShellStateScreen(view, close, parent);
    screen->setObjectName(QStringLiteral("startupFailureScreen"));
    return screen;
}

// Only the message comes from the caller; the title and the semantic label are fixed, so a later
// setMessage() passes no new semantic label.
ShellStateScreen* ShellStateScreen::restartRequired(const QString& message, QWidget* parent) {
    QPushButton* close = makeCloseButton();
    auto* view = new OperationalStateView(
        AppIcon::restart, QStringLiteral("Restart Nelbar POS to finish recovery"), message, StatusTone::warning,
        OperationalStateView::Options{
            .action = close, .semanticLabel = QStringLiteral("Recovery is complete. Restart Nelbar POS to continue.")});
    auto* screen = new ShellStateScreen(view, close, parent);
    screen->setObjectName(QStringLiteral("restartRequiredScreen"));
    return screen;
}

void ShellStateScreen::setMessage(const QString& message) {
    // setContent() takes icon, title and message together, so the first two are read back from the
    // view and passed on as they are.
    _view->setContent(_view->tile()->icon(), _view->titleLabel()->text(), message);
}

void ShellStateScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The colour is looked up at each paint, so a changed theme shows with the next repaint.
    p.fillRect(rect(), color(appColors(this).background));
}

}  // namespace pos
