#pragma once

#include <qcoro/qcorotask.h>

#include <QFileDialog>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "features/setup/onboarding/onboarding_rules.h"

class QProgressBar;
class QPushButton;
class QScrollArea;

namespace pos {

class DemoPosController;
class ElidedLabel;
class IconTile;
class OnboardingErrorBanner;
class OnboardingFields;
class OnboardingFlowTile;
class OnboardingStepper;
class OnboardingWelcomePanel;
class SectionCard;
class StatusBadge;

// The first-run screen of a register nobody can sign in to yet: five ways to set it up, each walked through at
// most three steps and handed to the controller's onboarding commands (or its first-run restore of a backup). The
// shell keeps one wizard while first-run setup shows and calls refresh() on every change notification, so typed
// values, the step and the flow survive. A command that succeeds signs the new operator in, and the shell then
// shows the workspace; a restored backup makes the shell open the restored shop at its PIN login. The wizard never
// navigates by itself.
class OnboardingWizard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxContentWidth = 760;

    // `brandMark` is the brand's emblem (the wizard takes ownership).
    OnboardingWizard(DemoPosController& controller, QWidget* brandMark, QWidget* parent = nullptr);

    // Re-reads the controller: busy buttons, the create tile's blocker, the welcome badges, branch choices.
    void refresh();

    std::optional<OnboardingFlow> selectedFlow() const { return _flow; }
    int step() const { return _step; }
    QString errorText() const { return _error; }
    // The error text as the banner shows it.
    QString shownError() const;
    const OnboardingDraft& draft() const { return _draft; }
    const CreateShopBaseline& baseline() const { return _baseline; }

    // The tiles in chooser order.
    const std::vector<OnboardingFlowTile*>& tiles() const { return _tiles; }
    OnboardingWelcomePanel* welcome() const { return _welcome; }
    SectionCard* chooserCard() const { return _chooser; }
    SectionCard* flowCard() const { return _flowCard; }
    OnboardingStepper* stepper() const { return _stepper; }
    OnboardingFields* fields() const { return _fields; }
    ElidedLabel* flowTitle() const { return _flowTitle; }
    StatusBadge* flowBadge() const { return _flowBadge; }
    QPushButton* backButton() const { return _back; }
    QPushButton* primaryButton() const { return _primary; }
    OnboardingErrorBanner* chooserBanner() const { return _chooserBanner; }
    OnboardingErrorBanner* flowBanner() const { return _flowBanner; }
    // While a recovery writes the shop's records: how many are written, hidden otherwise.
    QProgressBar* recoveryProgress() const { return _recoveryProgress; }
    ElidedLabel* recoveryProgressText() const { return _recoveryProgressText; }
    QScrollArea* scrollArea() const { return _scroll; }

    // The actions behind the controls.
    void selectFlow(OnboardingFlow flow);
    QCoro::Task<void> nextOrDone();
    QCoro::Task<void> requestBack();
    QCoro::Task<void> pickSetupPackFile();
    // The restore flow's backup: a file, or the folder it lies in.
    QCoro::Task<void> pickBackup(bool folder);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildChooser();
    void buildFlowCard();
    // Redraws the cards from the state (one redraw per move).
    void redraw();
    void setError(const QString& text);
    // Scrolls `target` into view (its top to the top when it does not fit below) once the layout has settled.
    void keepInView(QWidget* target, bool atTop);
    bool isStillShown() const;
    void focusCurrent();
    // Shows the records a recovery has written; hides the row when `total` is 0.
    void showRecoveryProgress(int done, int total);
    // After a command's wait: nothing when the screen is gone or the register left onboarding, else its report.
    void takeOutcome();
    QCoro::Task<void> createStep();
    QCoro::Task<void> joinShop();
    QCoro::Task<void> recoverStep();
    QCoro::Task<void> importSetup();
    QCoro::Task<void> restoreStep();
    // The path chosen in a file dialog; empty when cancelled or the screen is gone.
    QCoro::Task<QString> pickPath(QString title, QString objectName, QString filter, QFileDialog::FileMode mode);

    DemoPosController& _controller;
    OnboardingDraft _draft;
    CreateShopBaseline _baseline;
    std::optional<OnboardingFlow> _flow;
    int _step = 0;
    QString _error;
    bool _asking = false;
    bool _picking = false;
    std::optional<OnboardingFlow> _shownFlow;
    int _shownStep = -1;

    QScrollArea* _scroll = nullptr;
    OnboardingWelcomePanel* _welcome = nullptr;
    SectionCard* _chooser = nullptr;
    std::vector<OnboardingFlowTile*> _tiles;
    OnboardingErrorBanner* _chooserBanner = nullptr;
    SectionCard* _flowCard = nullptr;
    StatusBadge* _flowBadge = nullptr;
    OnboardingStepper* _stepper = nullptr;
    IconTile* _flowIcon = nullptr;
    ElidedLabel* _flowTitle = nullptr;
    OnboardingFields* _fields = nullptr;
    OnboardingErrorBanner* _flowBanner = nullptr;
    ElidedLabel* _recoveryProgressText = nullptr;
    QProgressBar* _recoveryProgress = nullptr;
    QPushButton* _back = nullptr;
    QPushButton* _primary = nullptr;
};

}  // namespace pos
