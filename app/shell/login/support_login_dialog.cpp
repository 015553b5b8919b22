/*
 * Collects a support authorization, either a one-time credential or a signed pass that is pasted
 * or read from a file, and hands it to the controller's support session. _mode, _revealed, _status
 * and _submitting hold the dialog's state; the setters change them and refresh brings the widgets
 * into line. The offline pass has a masked and a revealed editor, and fieldText reads the one in
 * use, so text is copied across when they swap. submit checks the text and starts a task, whose
 * answer reaches finishSubmit; until then inputs and closing are blocked.
 */
#include "shell/login/support_login_dialog.h"

#include <qcoro/qcorotask.h>

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <limits>

#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/theme/theme_scope.h"
#include "platform/host_platform.h"
#include "providers/connectivity/support_session.h"
#include "providers/demo_pos_controller.h"

namespace pos {

namespace {

// Counted in QString characters, without the ellipsis that safeDialogError adds.
constexpr int kErrorTextLimit = 180;

// Height-for-width lets the layout give the label more height as the column narrows and the text
// wraps, up to the six-line cap.
ElidedLabel* paragraph(const QString& text, TextRole role, QRgb AppSemanticColors::*token, QWidget* parent) {
    auto* label = new ElidedLabel(text, role, parent);
    label->setMaxLines(6);
    label->setColorToken(token);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

// Takes pointers to colour members instead of colours, so the callback looks them up in the theme
// of the widget it is given.
SurfaceBox* framedBox(QRgb AppSemanticColors::*fill, QRgb AppSemanticColors::*border, QWidget* parent) {
    return new SurfaceBox(
        [fill, border](const QWidget* self) {
            const AppSemanticColors& c = appColors(self);
            return BoxStyle{color(c.*fill), color(c.*border), 8, {}, 0, 0};
        },
        parent);
}

QLineEdit* secretLine(const QString& label, const QString& hint, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setAccessibleName(label);
    field->setPlaceholderText(hint);
    // A pass is far longer than a line edit's usual 32767 characters; the limit is checked on submit.
    field->setMaxLength(std::numeric_limits<int>::max());
    field->setEchoMode(QLineEdit::Password);
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    // Automatic capitals or word suggestions from an input method could alter a credential, so
    // both are asked to stay off.
    field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    return field;
}

void wipe(QLineEdit* field) {
    if (!field) return;
    field->setText(QString(field->text().size(), QChar(u'0')));
    field->clear();
}

// Opens without blocking and answers later through chosen. If the user cancels, chosen is not
// called at all, so callers must not wait for an answer. The parent is the connection's context,
// which drops the callback once the parent is gone.
void defaultPicker(QWidget* parent, std::function<void(const QString&)> chosen) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("Import support pass"), QString(),
                                   QStringLiteral("Nelbar support pass (*.nelsupport)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    QObject::connect(dialog, &QFileDialog::fileSelected, parent, [chosen](const QString& path) { chosen(path); });
    dialog->open();
}

}  // namespace

// Makes an error text fit one status line. A run of breaks and tabs becomes a single space, so
// "a\r\n\tb" reads "a b". Exactly 180 characters pass unchanged; 181 are cut to 180 plus an
// ellipsis. Text that is blank after trimming gets a general message instead.
QString safeDialogError(const QString& text) {
    static const QRegularExpression kBreaks(QStringLiteral("[\\r\\n\\t]+"));
    QString clean = QString(text).replace(kBreaks, QStringLiteral(" ")).trimmed();
    if (clean.isEmpty()) return QStringLiteral("Unknown import error.");
    if (clean.size() <= kErrorTextLimit) return clean;
    return clean.left(kErrorTextLimit) + QStringLiteral("\u2026");
}

// Runs while the base class is still being constructed, when there is no usable dialog to capture.
// The callbacks therefore hold the shared Self, and the constructor body fills in its dialog
// pointer. The object names set here are how that body finds the buttons and the content widget
// again.
AppAdaptiveDialog::Options SupportLoginDialog::options(const std::shared_ptr<Self>& self) {
    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(10);
    auto* titleText = new ElidedLabel(QStringLiteral("Nelbar Support Login"), TextRole::titleLarge, title);
    titleRow->addWidget(titleText, 1);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("supportContent"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("supportCancel"));
    setButtonVariant(cancel, ButtonVariant::text);
    auto* start = new QPushButton(QStringLiteral("Start Support"));
    start->setObjectName(QStringLiteral("supportStart"));
    setButtonVariant(start, ButtonVariant::filled);
    Options o;
    o.titleWidget = title;
    o.semanticLabel = QStringLiteral("Nelbar Support Login");
    o.icon = AppIcon::supportAgent;
    o.maxWidth = 640;
    o.maxHeight = 760;
    o.content = content;
    o.actions = {cancel, start};
    o.onCancel = [self] {
        // The pointer is null until the constructor body has run, so a callback before that does
        // nothing.
        if (self->dialog) self->dialog->cancel();
    };
    o.onSubmit = [self] {
        if (self->dialog) self->dialog->submit();
    };
    o.autofocus = false;
    return o;
}

// Delegates so that a single Self exists before the base class is initialised: options and the
// constructor body have to share the same one.
SupportLoginDialog::SupportLoginDialog(QWidget* parent, DemoPosController& controller, FilePicker picker)
    : SupportLoginDialog(parent, controller, std::move(picker), std::make_shared<Self>()) {}

SupportLoginDialog::SupportLoginDialog(QWidget* parent, DemoPosController& controller, FilePicker picker,
                                       std::shared_ptr<Self> self)
    : AppAdaptiveDialog(parent, options(self)), _controller(controller), _picker(std::move(picker)) {
    // From here on the callbacks made in options reach this dialog.
    self->dialog = this;
    // An empty picker means the ordinary file dialog; a caller can pass its own function with the
    // same contract.
    if (!_picker) _picker = defaultPicker;
    // The names must match those given in options, since the results are used without a null
    // check.
    _cancel = findChild<QPushButton*>(QStringLiteral("supportCancel"));
    _start = findChild<QPushButton*>(QStringLiteral("supportStart"));
    // The buttons and the option callbacks end in the same two methods, so the _submitting guard
    // covers both routes.
    connect(_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    connect(_start, &QPushButton::clicked, this, [this] { submit(); });

    auto* content = findChild<QWidget*>(QStringLiteral("supportContent"));
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = plainScrollArea(content);
    outer->addWidget(scroll);
    auto* inner = new QWidget;
    inner->setMaximumWidth(620);
    scroll->setWidget(inner);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* note = framedBox(&AppSemanticColors::surfaceMuted, &AppSemanticColors::stroke, inner);
    auto* noteLayout = new QVBoxLayout(note);
    noteLayout->setContentsMargins(12, 10, 12, 10);
    noteLayout->addWidget(
        paragraph(QStringLiteral("This authorizes Nelbar inside POS/Hotel only. A third-party viewer "
                                 "remains a separate tool for reaching the %1 computer and "
                                 "never grants application access.")
                      .arg(QString::fromUtf8(platform::hostPlatformName().data(),
                                             static_cast<qsizetype>(platform::hostPlatformName().size()))),
                  TextRole::bodySmall, &AppSemanticColors::inkSoft, note));
    column->addWidget(note);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    _onlineChip = new QPushButton(QStringLiteral("Online credential"), inner);
    _offlineChip = new QPushButton(QStringLiteral("Offline .nelsupport"), inner);
    for (QPushButton* chip : {_onlineChip, _offlineChip}) {
        // A click toggles a checkable chip by itself. setMode then runs refresh, which sets both
        // chips from _mode, so clicking the active chip does not leave both unchecked.
        chip->setCheckable(true);
        chip->setAccessibleName(chip->text());
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    connect(_onlineChip, &QPushButton::clicked, this, [this] { setMode(Mode::online); });
    connect(_offlineChip, &QPushButton::clicked, this, [this] { setMode(Mode::offline); });
    column->addLayout(chips);

    _onlineBlock = new QWidget(inner);
    auto* onlineColumn = new QVBoxLayout(_onlineBlock);
    onlineColumn->setContentsMargins(0, 0, 0, 0);
    onlineColumn->setSpacing(6);
    onlineColumn->addWidget(paragraph(QStringLiteral("One-time Nelbar support credential"), TextRole::labelLarge,
                                      &AppSemanticColors::ink, _onlineBlock));
    _online = secretLine(QStringLiteral("One-time Nelbar support credential"),
                         QString::fromLatin1(kCredentialPrefix) + QStringLiteral("\u2026"), _onlineBlock);
    connect(_online, &QLineEdit::returnPressed, this, [this] { submit(); });
    onlineColumn->addWidget(_online);
    onlineColumn->addWidget(paragraph(QStringLiteral("Paste the one-time credential issued from the Nelbar support "
                                                     "console for this register."),
                                      TextRole::bodySmall, &AppSemanticColors::inkMuted, _onlineBlock));
    column->addWidget(_onlineBlock);

    _offlineBlock = new QWidget(inner);
    auto* offlineColumn = new QVBoxLayout(_offlineBlock);
    offlineColumn->setContentsMargins(0, 0, 0, 0);
    offlineColumn->setSpacing(6);
    offlineColumn->addWidget(
        paragraph(QStringLiteral("Signed support pass"), TextRole::labelLarge, &AppSemanticColors::ink, _offlineBlock));
    auto* offlineRow = new QHBoxLayout;
    offlineRow->setSpacing(8);
    // Two editors share this row and one is visible at a time: a line edit can mask its text but
    // has a single line, while the plain text edit has no masking but shows a long pass over
    // several lines.
    _offlineMasked = secretLine(QStringLiteral("Signed support pass"), QStringLiteral("NSP1.\u2026"), _offlineBlock);
    _offlineRevealed = new QPlainTextEdit(_offlineBlock);
    _offlineRevealed->setAccessibleName(QStringLiteral("Signed support pass"));
    _offlineRevealed->setPlaceholderText(QStringLiteral("NSP1.\u2026"));
    // Tab moves on to the next control instead of putting a tab character into the pass.
    _offlineRevealed->setTabChangesFocus(true);
    // Room for four text lines plus 16 px.
    _offlineRevealed->setFixedHeight(_offlineRevealed->fontMetrics().lineSpacing() * 4 + 16);
    _offlineRevealed->hide();
    _import = new QPushButton(QStringLiteral("Import file"), _offlineBlock);
    _import->setAccessibleName(QStringLiteral("Import file"));
    connect(_import, &QPushButton::clicked, this, [this] { pickOfflineSupportFile(); });
    offlineRow->addWidget(_offlineMasked, 1);
    offlineRow->addWidget(_offlineRevealed, 1);
    offlineRow->addWidget(_import, 0, Qt::AlignTop);
    offlineColumn->addLayout(offlineRow);
    offlineColumn->addWidget(paragraph(QStringLiteral("Paste NSP1 text or import the signed .nelsupport file."),
                                       TextRole::bodySmall, &AppSemanticColors::inkMuted, _offlineBlock));
    column->addWidget(_offlineBlock);

    for (QLineEdit* field : {_online, _offlineMasked}) {
        QAction* eye = field->addAction(appIcon(AppIcon::visibility, color(appColors(this).inkMuted), 18),
                                        QLineEdit::TrailingPosition);
        // refresh finds the toggles by this name to set their label, icon and enabled state.
        eye->setObjectName(QStringLiteral("revealToggle"));
        // Both toggles flip the same flag; setRevealed works out from _mode whether text has to
        // move between editors.
        connect(eye, &QAction::triggered, this, [this] { setRevealed(!_revealed); });
    }

    _statusBox = framedBox(&AppSemanticColors::warningSoft, &AppSemanticColors::warning, inner);
    auto* statusLayout = new QVBoxLayout(_statusBox);
    statusLayout->setContentsMargins(12, 10, 12, 10);
    _statusLabel = paragraph(QString(), TextRole::bodyMedium, &AppSemanticColors::ink, _statusBox);
    _statusLabel->setRole(TextRole::bodyMedium, 800);
    statusLayout->addWidget(_statusLabel);
    column->addWidget(_statusBox);

    column->addWidget(
        paragraph(QStringLiteral("Support access is temporary, device-scoped and audited. The signed pass "
                                 "or one-time credential is not saved in POS preferences, localStorage "
                                 "or sessionStorage."),
                  TextRole::bodySmall, &AppSemanticColors::inkMuted, inner));
    column->addStretch(1);
    // Needs all the widgets above, as refresh uses them unchecked. It also picks the visible block
    // and hides the empty status box for the first display.
    refresh();
}

SupportLoginDialog::~SupportLoginDialog() {
    wipe(_online);
    wipe(_offlineMasked);
    if (_offlineRevealed) _offlineRevealed->clear();
}

// Reads the editor that is current. In offline mode the other one may hold older text, because
// typing in one does not update its partner.
QString SupportLoginDialog::fieldText() const {
    if (_mode == Mode::online) return _online->text();
    return _revealed ? _offlineRevealed->toPlainText() : _offlineMasked->text();
}

// Offline text goes into both editors, so the result is right whether or not the pass is revealed.
void SupportLoginDialog::setFieldText(const QString& text) {
    if (_mode == Mode::online) {
        _online->setText(text);
        return;
    }
    _offlineMasked->setText(text);
    _offlineRevealed->setPlainText(text);
}

void SupportLoginDialog::setMode(Mode mode) {
    if (_submitting) return;
    // Each field keeps its text; the new one starts hidden again.
    if (_mode == Mode::offline && _revealed) _offlineMasked->setText(_offlineRevealed->toPlainText());
    _mode = mode;
    _revealed = false;
    // The old status spoke about the other kind of authorization.
    setStatus(QString());
    refresh();
}

void SupportLoginDialog::setRevealed(bool revealed) {
    if (_submitting) return;
    // The text moves into the editor about to be shown. Online mode needs no copy, since its one
    // field just changes echo mode in refresh.
    if (_mode == Mode::offline) {
        if (revealed) {
            _offlineRevealed->setPlainText(_offlineMasked->text());
        } else {
            _offlineMasked->setText(_offlineRevealed->toPlainText());
        }
    }
    _revealed = revealed;
    refresh();
}

// An empty text hides the status box, so this also serves to clear an earlier message.
void SupportLoginDialog::setStatus(const QString& status) {
    _status = status;
    refresh();
}

// Sets the widgets from the state fields and changes none of those fields, so it may be called
// repeatedly and after any change. A new piece of state that affects the display belongs here, not
// in the setters.
void SupportLoginDialog::refresh() {
    const bool online = _mode == Mode::online;
    _onlineChip->setChecked(online);
    _offlineChip->setChecked(!online);
    setButtonVariant(_onlineChip, online ? ButtonVariant::filled : ButtonVariant::outlined);
    setButtonVariant(_offlineChip, online ? ButtonVariant::outlined : ButtonVariant::filled);
    _onlineChip->setIcon(
        appIcon(AppIcon::cloud, online ? onPrimary(appColors(this)) : color(appColors(this).primary), 16));
    _offlineChip->setIcon(
        appIcon(AppIcon::usb, online ? color(appColors(this).primary) : onPrimary(appColors(this)), 16));
    _onlineBlock->setVisible(online);
    _offlineBlock->setVisible(!online);
    // The online field is masked or shown in place; the offline pass swaps editors instead.
    _online->setEchoMode(_revealed ? QLineEdit::Normal : QLineEdit::Password);
    _offlineMasked->setVisible(!_revealed);
    _offlineRevealed->setVisible(_revealed);
    const QString eyeLabel =
        online ? (_revealed ? QStringLiteral("Hide credential") : QStringLiteral("Show credential"))
               : (_revealed ? QStringLiteral("Hide support pass") : QStringLiteral("Show support pass"));
    for (QLineEdit* field : {_online, _offlineMasked}) {
        if (auto* eye = field->findChild<QAction*>(QStringLiteral("revealToggle"))) {
            eye->setText(eyeLabel);
            eye->setToolTip(eyeLabel);
            eye->setIcon(
                appIcon(_revealed ? AppIcon::visibilityOff : AppIcon::visibility, color(appColors(this).inkMuted), 18));
            eye->setEnabled(!_submitting);
        }
    }
    // The list type is spelled out because the elements are pointers to different widget classes,
    // from which no common type can be deduced.
    for (QWidget* input : std::initializer_list<QWidget*>{_onlineChip, _offlineChip, _online, _offlineMasked,
                                                          _offlineRevealed, _import}) {
        input->setEnabled(!_submitting);
    }
    _statusBox->setVisible(!_status.isEmpty());
    _statusLabel->setText(_status);
    _cancel->setEnabled(!_submitting);
    _start->setEnabled(!_submitting);
    _start->setText(_submitting ? QStringLiteral("Authorizing\u2026") : QStringLiteral("Start Support"));
    _start->setIcon(appIcon(_submitting ? AppIcon::hourglass : AppIcon::shield, onPrimary(appColors(this)), 18));
    // Closing is barred along with the inputs while an answer is awaited, and allowed again by the
    // refresh that follows a refusal.
    setClosable(!_submitting);
}

void SupportLoginDialog::cancel() {
    // Stops the callback route too, which does not depend on the Cancel button being enabled.
    if (_submitting) return;
    reject();
}

void SupportLoginDialog::submit() {
    if (_submitting) return;
    // Pasted text often brings a line break or spaces at its ends; trimming first means that blank
    // input counts as empty and the ends do not count towards the limit.
    const QString text = fieldText().trimmed();
    if (text.isEmpty()) {
        setStatus(_mode == Mode::online ? QStringLiteral("Paste the one-time Nelbar support credential.")
                                        : QStringLiteral("Import or paste the signed .nelsupport pass."));
        return;
    }
    // Checked before anything is sent, so text that is too long leaves the dialog editable with a
    // message.
    if (text.size() > kMaxCharacters) {
        setStatus(QStringLiteral("Support authorization is larger than the allowed limit."));
        return;
    }
    _submitting = true;
    // Cleared directly because the refresh below redraws anyway; setStatus would add a second one.
    _status.clear();
    refresh();
    SupportSession& support = _controller.supportSession();
    auto task = _mode == Mode::online ? support.activateOnlineNelbarSupport(text.toStdString())
                                      : support.activateOfflineNelbarSupport(text.toStdString());
    // The answer is used only while the dialog is still open.
    QCoro::connect(std::move(task), this, [this](bool started) { finishSubmit(started); });
}

void SupportLoginDialog::finishSubmit(bool started) {
    // On success the fields are emptied before accept, since closing the dialog can lead to its
    // deletion.
    if (started) {
        wipe(_online);
        wipe(_offlineMasked);
        _offlineRevealed->clear();
        _submitting = false;
        accept();
        return;
    }
    // Reset before setStatus, whose refresh then enables the inputs again. The entered text stays
    // for another try, and the reason shown is the controller's own status message.
    _submitting = false;
    setStatus(QString::fromStdString(_controller.statusMessage()));
}

void SupportLoginDialog::pickOfflineSupportFile() {
    setStatus(QString());
    // The picker answers at some later time, when the dialog may already be closed and deleted.
    QPointer<SupportLoginDialog> self(this);
    _picker(this, [self](const QString& path) {
        // A null path is taken as no choice and ignored. An empty but non-null path goes on to
        // importFile, which reports it as unreadable.
        if (self && !path.isNull()) self->importFile(path);
    });
}

// Loads a pass into the editors without submitting it. The checks run from cheap to costly, and a
// failed one leaves the text already in the editors untouched.
void SupportLoginDialog::importFile(const QString& path) {
    setStatus(QString());
    if (path.trimmed().isEmpty()) {
        setStatus(QStringLiteral("The selected support pass could not be read."));
        return;
    }
    const QFileInfo info(path);
    // A folder exists too, so it gets the same message as a missing file.
    if (!info.exists() || !info.isFile()) {
        setStatus(QStringLiteral("Could not import support pass: ") +
                  safeDialogError(QStringLiteral("File not found.")));
        return;
    }
    // The size is tested before opening, so an empty or oversized file is turned away without
    // being read.
    if (info.size() < 1 || info.size() > kMaxFileBytes) {
        setStatus(QStringLiteral("Support pass must be between 1 byte and 262144 bytes."));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setStatus(QStringLiteral("Could not import support pass: ") + safeDialogError(file.errorString()));
        return;
    }
    // The read has its own bound because the file can grow after the size check; without it the
    // whole file would be loaded.
    const QString text = QString::fromUtf8(file.read(kMaxFileBytes + 1));
    if (text.size() > kMaxCharacters) {
        setStatus(QStringLiteral("Support pass is larger than the allowed limit."));
        return;
    }
    // Both editors receive the trimmed text, so the pass is there whichever one is showing. It
    // replaces what was typed before.
    _offlineMasked->setText(text.trimmed());
    _offlineRevealed->setPlainText(text.trimmed());
    // Loading is not authorizing: the user still has to press Start Support.
    setStatus(QStringLiteral("Signed support pass loaded from file."));
}

// Returns at once with the dialog open. The dialog deletes itself when closed, so a caller that
// keeps the result should hold it in a QPointer, as LoginScreen does, and must not delete it after
// that.
SupportLoginDialog* openSupportLoginDialog(QWidget* parent, DemoPosController& controller) {
    auto* dialog = new SupportLoginDialog(parent, controller);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

}  // namespace pos
