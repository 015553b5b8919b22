/*
 * Shows the state of the app updater as a strip with an icon, a message, buttons for the phase and
 * a close button. Each change signalled by AppUpdaterService is copied into an UpdateBannerModel,
 * and render() rebuilds the strip from that copy alone. Clicks go the other way: they call the
 * service and alter nothing in the banner, which changes when the service next signals. The last
 * model is kept because painting needs its phase for the background.
 */
#include "shell/update_banner.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

#include "core_domain/text.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/painting.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

namespace {

// A 16 px icon painted in the banner's ink.
class BannerIcon : public QWidget {
public:
    explicit BannerIcon(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }
    void setIcon(AppIcon icon) {
        _icon = icon;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The ink is looked up at each paint, so a repaint after a theme change uses the new
        // colour.
        paintIcon(p, QRectF(rect()), _icon, color(appColors(this).ink));
    }

private:
    AppIcon _icon = AppIcon::none;
};

}  // namespace

// Takes all values in one go, so a render works from a single copy of the state. It also lets
// render() be given a model built by hand, without an updater in that phase.
UpdateBannerModel UpdateBannerModel::of(const AppUpdaterService& updater) {
    return UpdateBannerModel{.phase = updater.phase(),
                             .manifest = updater.manifest(),
                             .progress = updater.progress(),
                             .errorText = updater.errorText(),
                             .canDismiss = updater.canDismissUpdate(),
                             .canPostpone = updater.canPostponeUpdate()};
}

// Maps a raw updater error to one of three sentences, so the raw text never reaches the screen.
// Matching is by substring on the trimmed, lower-cased text: "SHA256 signature mismatch" gives the
// verification sentence, while "disk full" matches nothing and gives the general one.
QString friendlyUpdateError(std::string_view errorText) {
    const std::string lower = text::asciiLower(text::trim(errorText));
    const auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    const QString safe = QStringLiteral("Update failed. Your current version is safe.");
    if (lower.empty() || has("current version is safe")) return safe;
    // Tested before the connection words, so an error that has both, such as "signature timeout",
    // is reported as a failed verification.
    if (has("signature") || has("integrity") || has("sha256")) {
        return QStringLiteral("Update could not be verified. Try again or contact support.");
    }
    if (has("network") || has("internet") || has("timeout") || has("connection")) {
        return QStringLiteral("Internet is unstable. Try again when the connection is steady.");
    }
    return safe;
}

// The updater is held by reference and must outlive the banner. All child widgets are created
// before the first render(), which uses every one of them.
UpdateBanner::UpdateBanner(AppUpdaterService& updater, QWidget* parent) : QWidget(parent), _updater(updater) {
    setObjectName(QStringLiteral("updateBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    _icon = new BannerIcon(this);
    _message = new ElidedLabel(QString(), TextRole::bodyMedium, this);
    _message->setTextFont(AppTypography::font(TextRole::bodyMedium, 600, 13), 0);
    _message->setColorToken(&AppSemanticColors::ink);
    _message->setMaximumWidth(520);
    _actions = new QWidget(this);
    auto* actions = new QHBoxLayout(_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    _dismiss = new QToolButton(this);
    _dismiss->setToolTip(QStringLiteral("Dismiss"));
    _dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    _dismiss->setAutoRaise(true);
    connect(_dismiss, &QToolButton::clicked, this, [this] { _updater.dismissBanner(); });
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    row->addWidget(_message, 0, Qt::AlignVCenter);
    row->addWidget(_actions, 0, Qt::AlignVCenter);
    row->addWidget(_dismiss, 0, Qt::AlignVCenter);
    // The stretch takes up the spare width, which keeps the icon, message and buttons together on
    // the left.
    row->addStretch(1);
    connect(&_updater, &AppUpdaterService::changed, this, [this] { render(UpdateBannerModel::of(_updater)); });
    // The signal reports only later changes, so the state the updater is already in has to be
    // drawn here.
    render(UpdateBannerModel::of(_updater));
}

// Empty while the banner is hidden. Asking relative to the parent gives the banner's own state
// even when the window around it is not shown.
QString UpdateBanner::message() const { return isVisibleTo(parentWidget()) ? _message->text() : QString(); }

QList<QPushButton*> UpdateBanner::actionButtons() const { return _actions->findChildren<QPushButton*>(); }

// The button is a child of _actions, so it lasts only until the next render() clears that widget.
// The caller connects its click.
QPushButton* UpdateBanner::addAction(const QString& text, AppIcon icon, bool filled) {
    auto* button = new QPushButton(text, _actions);
    setButtonVariant(button, filled ? ButtonVariant::filled : ButtonVariant::text);
    if (icon != AppIcon::none) {
        button->setIcon(appIcon(icon, filled ? onPrimary(appColors(this)) : color(appColors(this).primary), 18));
    }
    button->setAccessibleName(text);
    _actions->layout()->addWidget(button);
    return button;
}

void UpdateBanner::render(const UpdateBannerModel& model) {
    _model = model;
    // Only direct children are listed, because deleting a widget also deletes what is inside it; a
    // nested widget in the list would be deleted twice.
    qDeleteAll(_actions->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    // The old bar was among the children just deleted, so the pointer is cleared, and only the
    // downloading phase sets it again.
    _progressBar = nullptr;
    QString text;
    AppIcon icon = AppIcon::systemUpdate;
    switch (model.phase) {
        case UpdaterPhase::updateAvailable: {
            text = model.critical() ? QStringLiteral("Required security update ready")
                                    : QStringLiteral("New update ready");
            auto* install =
                addAction(model.critical() ? QStringLiteral("Install required update") : QStringLiteral("Update now"),
                          AppIcon::download, false);
            connect(install, &QPushButton::clicked, this, [this] { _updater.downloadAndInstall(); });
            // A critical update is never offered a reminder, even if the updater says it can be
            // postponed.
            if (model.canPostpone && !model.critical()) {
                auto* later = addAction(QStringLiteral("Remind me tomorrow"), AppIcon::none, false);
                connect(later, &QPushButton::clicked, this, [this] { _updater.postponeUpdate(); });
            }
            break;
        }
        case UpdaterPhase::downloading: {
            icon = AppIcon::download;
            // The label shows whole percent and the bar works in thousandths: a progress of 0.426
            // reads 43% and sets the bar to 426 of 1000.
            text = QStringLiteral("Updating… %1%").arg(std::lround(model.progress * 100));
            _progressBar = new QProgressBar(_actions);
            _progressBar->setFixedWidth(100);
            _progressBar->setTextVisible(false);
            _progressBar->setAccessibleName(QStringLiteral("Update download progress"));
            if (model.progress > 0) {
                _progressBar->setRange(0, 1000);
                _progressBar->setValue(static_cast<int>(std::lround(model.progress * 1000)));
            } else {
                // Equal minimum and maximum make Qt draw a busy indicator, used until there is
                // some progress to show.
                _progressBar->setRange(0, 0);
            }
            _actions->layout()->addWidget(_progressBar);
            break;
        }
        case UpdaterPhase::readyToInstall: {
            icon = AppIcon::restart;
            text = QStringLiteral("Update ready to install");
            auto* apply = addAction(QStringLiteral("Install update"), AppIcon::restart, true);
            connect(apply, &QPushButton::clicked, this, [this] { _updater.applyUpdate(); });
            break;
        }
        case UpdaterPhase::error: {
            icon = AppIcon::error;
            text = friendlyUpdateError(model.errorText);
            auto* retry = addAction(QStringLiteral("Retry"), AppIcon::none, false);
            connect(retry, &QPushButton::clicked, this, [this] { _updater.retryAfterError(); });
            break;
        }
        // These phases leave the text empty, and that is what hides the banner below.
        case UpdaterPhase::idle:
        case UpdaterPhase::checking:
            break;
    }
    // The cast holds because the constructor always stores a BannerIcon in _icon. That class is
    // local to this source file.
    static_cast<BannerIcon*>(_icon)->setIcon(icon);
    _message->setText(text);
    // Set on each render, so the icon takes the theme's colour of that moment.
    _dismiss->setIcon(appIcon(AppIcon::close, color(appColors(this).inkSoft), 16));
    // A critical update cannot be closed from here, whatever canDismiss says.
    _dismiss->setVisible(model.canDismiss && !model.critical());
    setVisible(!text.isEmpty());
    setAccessibleName(text);
    // The background depends on the phase, so a repaint is requested explicitly.
    update();
}

// Downloading and error have their own fills; every other phase keeps the soft primary colour.
void UpdateBanner::paintEvent(QPaintEvent*) {
    const AppSemanticColors& c = appColors(this);
    QRgb fill = c.primarySoft;
    if (_model.phase == UpdaterPhase::downloading) fill = c.accentSoft;
    if (_model.phase == UpdaterPhase::error) fill = c.dangerSoft;
    QPainter p(this);
    p.fillRect(rect(), color(fill));
}

}  // namespace pos
