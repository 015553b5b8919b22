#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <vector>

#include "design_system/components/sync_banner.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/foundation/surface_box.h"

class QGraphicsOpacityEffect;

namespace pos {

class BadgeRow;
class ElidedLabel;
class IconTile;
class StatusBadge;

// The greeting above the wizard: the brand mark in a circle, the title, the offline and online-setup badges and a
// short note on when web and mobile see the store.
class OnboardingWelcomePanel : public SurfaceBox {
    Q_OBJECT
public:
    // Takes the brand mark (the shell's own widget).
    explicit OnboardingWelcomePanel(QWidget* brandMark, QWidget* parent = nullptr);
    void setStatus(const QString& provisioningLabel, const QString& webAndMobileNote);

    BadgeRow* badges() const { return _badges; }
    ElidedLabel* note() const { return _note; }

private:
    BadgeRow* _badges;
    ElidedLabel* _note;
};

// One way to set the register up on the chooser. A disabled tile is dimmed, shows its blocker text in the danger
// colour and takes no clicks.
class OnboardingFlowTile : public QAbstractButton {
    Q_OBJECT
public:
    struct Spec {
        QString title;
        QString description;
        AppIcon icon = AppIcon::none;
        QString badge;
        StatusTone tone = StatusTone::info;
    };
    static constexpr double kDisabledOpacity = 0.58;

    explicit OnboardingFlowTile(const Spec& spec, QWidget* parent = nullptr);
    // Enabled with the description, or disabled with the blocker's sentence in its place.
    void setBlocker(const QString& blocker);

    QString shownText() const;
    ElidedLabel* textLabel() const { return _text; }
    StatusBadge* badge() const { return _badge; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    Spec _spec;
    QString _blocker;
    // Keeps the tile tall enough for its text at the current width (a blocker sentence takes two lines).
    void fitHeight();
    ElidedLabel* _title;
    ElidedLabel* _text;
    StatusBadge* _badge;
    QGraphicsOpacityEffect* _dim;
};

// One numbered step of the stepper: a fully rounded chip with a circle (the number, or a check once done) and the
// label.
class OnboardingStepPill : public QWidget {
    Q_OBJECT
public:
    OnboardingStepPill(const QString& label, int number, QWidget* parent = nullptr);
    void setState(bool current, bool done);
    bool isCurrent() const { return _current; }
    bool isDone() const { return _done; }
    QString label() const { return _label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    int _number;
    bool _current = false;
    bool _done = false;
};

// The row of step pills with short connectors between them.
class OnboardingStepper : public SurfaceBox {
    Q_OBJECT
public:
    explicit OnboardingStepper(QWidget* parent = nullptr);
    // Rebuilds the pills only when the labels change.
    void setSteps(const std::vector<QString>& labels, int current);
    const std::vector<OnboardingStepPill*>& pills() const { return _pills; }

private:
    std::vector<QString> _labels;
    std::vector<OnboardingStepPill*> _pills;
    std::vector<QWidget*> _connectors;
    int _current = 0;
};

// "Setup needs attention" with the rewritten error text.
class OnboardingErrorBanner : public SyncBanner {
    Q_OBJECT
public:
    explicit OnboardingErrorBanner(QWidget* parent = nullptr);
    // Shown with the text made plain; hidden when empty.
    void setError(const QString& errorText);
};

}  // namespace pos
