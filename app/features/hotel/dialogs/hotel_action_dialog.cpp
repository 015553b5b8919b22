/*
 * Shows a hotel action as a form and answers with the JSON body entered in it, or asks for a plain
 * confirmation of an action. The form resolves the initial values, builds an editor for each
 * visible field from them, and then fingerprints the untouched draft, so these steps must stay in
 * that order. Submitting validates the visible fields, builds the body from visible and hidden
 * fields together and accepts the dialog. The ways of cancelling share one path, which compares
 * the draft with the first fingerprint and may ask before discarding it. A hidden field has no
 * editor, and its resolved text is used in place of one.
 */
#include "features/hotel/dialogs/hotel_action_dialog.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>
#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/date_time_text.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/app_switch.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/hotel/catalogue/hotel_workspace_rules.h"
#include "features/hotel/views/hotel_qt_text.h"

namespace pos {

namespace {

using Kind = HotelWorkspaceFieldKind;
using hotel_ui::qt;

// Content width from which fields stand in pairs. The content is the window's width less 80, so
// two columns begin at a window 700 wide: 700 - 80 = 620.
constexpr int kTwoColumnsFrom = 620;

// Keeps only digits and "-" while an integer is typed: "12a" stays "12"; "1-2" can be typed and is refused later.
class HotelIntegerFilter : public QValidator {
public:
    using QValidator::QValidator;
    // Rewrites the input instead of refusing it, and moves the cursor back by the characters
    // dropped before it: "1a2" with the cursor at 3 becomes "12" with the cursor at 2. The state
    // is Acceptable even for "1-2" or an empty text, because QLineEdit sends returnPressed only
    // for acceptable input; validate() judges the number itself.
    State validate(QString& input, int& position) const override {
        QString kept;
        int removedBefore = 0;
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QChar c = input[i];
            if ((c >= '0' && c <= '9') || c == '-') {
                kept.append(c);
            } else if (i < position) {
                ++removedBefore;
            }
        }
        input = kept;
        position -= removedBefore;
        return Acceptable;
    }
};

// Finds a word anywhere in the label, whatever the label's case. The words passed in must be lower
// case, since only the label is lowered.
bool labelNames(const HotelWorkspaceField& field, std::initializer_list<const char*> words) {
    const std::string lower = text::asciiLower(field.label);
    for (const char* word : words) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

// buildField asks this after it has dealt with switches and option lists, so a boolean labelled
// "Notes" stays a switch.
bool multiLine(const HotelWorkspaceField& field) {
    return field.kind == Kind::json || labelNames(field, {"notes", "description"});
}

// Reads the two text editors only. A switch or an option list gives an empty text here, so callers
// read those through their own branches.
QString editorText(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return line->text();
    if (const auto* box = qobject_cast<const QPlainTextEdit*>(widget)) return box->toPlainText();
    return {};
}

void setEditorText(QWidget* widget, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(widget)) line->setText(text);
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) box->setPlainText(text);
}

QToolButton* hotelDialogCloseButton() {
    auto* close = new QToolButton;
    close->setAutoRaise(true);
    setThemedIcon(close, AppIcon::close, 20);
    close->setToolTip("Close");
    close->setAccessibleName("Close");
    return close;
}

// A month calendar between 1 January 2000 and 1 January ten years on, starting at `initial` (kept in range).
class HotelDatePicker : public AppDialog {
public:
    HotelDatePicker(QDate initial, QWidget* parent) : AppDialog(parent) {
        setObjectName("hotel-date-picker");
        setAccessibleName("Choose date");
        const QDate first(2000, 1, 1);
        const QDate last(QDate::currentDate().year() + 10, 1, 1);
        calendar = new QCalendarWidget;
        calendar->setAccessibleName("Calendar");
        calendar->setDateRange(first, last);
        // An invalid date becomes today before the range is applied; 31 December 1999 would open
        // on 1 January 2000.
        calendar->setSelectedDate(std::clamp(initial.isValid() ? initial : QDate::currentDate(), first, last));
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(calendar);
        auto* cancel = new QPushButton("Cancel");
        auto* choose = new QPushButton("Choose");
        setButtonVariant(choose, ButtonVariant::filled);
        column->addWidget(new AppDialogActionBar({cancel, choose}));
        setBody(new AppDialogFrame("Choose date", AppIcon::list, content, 420));
        new AppDialogKeyboardScope(this, [this] { reject(); }, [this] { accept(); });
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(choose, &QPushButton::clicked, this, &QDialog::accept);
        // Double-clicking a day, or pressing Enter on it, chooses it without the Choose button.
        connect(calendar, &QCalendarWidget::activated, this, &QDialog::accept);
    }
    // Public so that pickDate can read the selected day once the picker is accepted.
    QCalendarWidget* calendar;
};

}  // namespace

// --- Rules of the form ---------------------------------------------------------------------------------------------

QString HotelActionDialog::fieldHint(const HotelWorkspaceField& field) {
    // A kind with a format of its own shows that format instead of "Required" or "Optional".
    // buildField falls back on this hint only when the field has no help text.
    switch (field.kind) {
        case Kind::date:
            return "YYYY-MM-DD";
        case Kind::dateTime:
            return "Date and time, for example 2026-07-21T14:00:00";
        case Kind::csv:
            return "Comma-separated values";
        case Kind::json:
            return "Valid JSON";
        default:
            return field.required ? "Required" : "Optional";
    }
}

// Shares two label words with multiLine but adds "settings": a text field with that label gets a
// whole row yet keeps a single-line editor.
bool HotelActionDialog::fullWidthField(const HotelWorkspaceField& field) {
    return field.kind == Kind::json || labelNames(field, {"notes", "description", "settings"});
}

// --- Dialog ---------------------------------------------------------------------------------------------------------

HotelActionDialog::HotelActionDialog(const HotelWorkspaceAction& action, DateTime now, QWidget* parent)
    : AppDialog(parent), _action(action), _now(now) {
    setObjectName("hotel-action-dialog");
    setAccessibleName(qt(action.label));
    setWindowTitle(qt(action.label));
    // Hidden fields are resolved as well, because the body and the fingerprint read their values
    // from here. All use the same `now`, so a date and a time in one form cannot come from
    // different moments.
    for (const HotelWorkspaceField& field : action.fields) {
        _resolved[field.key] = hotel_rules::resolveInitialValue(field.initialValue, now);
    }
    std::vector<const HotelWorkspaceField*> visible;
    for (const HotelWorkspaceField& field : action.fields) {
        if (!field.hidden) visible.push_back(&field);
    }
    // Stays unset when all fields are hidden; showEvent then puts the focus on the submit button.
    if (!visible.empty()) _firstVisibleKey = visible.front()->key;

    const QSize host = hostWindowSize(parent);
    const int width = hotel_rules::dialogContentWidth(host.width(), 700);
    auto* content = new QWidget;
    content->setFixedWidth(width);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (!visible.empty()) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(10);
        const bool twoColumns = width >= kTwoColumnsFrom;
        int row = 0;
        int col = 0;
        for (std::size_t i = 0; i < visible.size(); ++i) {
            const HotelWorkspaceField& field = *visible[i];
            QWidget* cell = buildField(field, i + 1 == visible.size());
            // A full-width cell first closes a half-filled row. With A, Notes, B in two columns, A
            // goes to row 0, Notes finds col at 1 and moves on to row 1, and B starts row 2. In
            // one column each cell takes this branch and spans both grid columns.
            if (!twoColumns || fullWidthField(field)) {
                if (col != 0) ++row;
                grid->addWidget(cell, row++, 0, 1, 2);
                col = 0;
                continue;
            }
            grid->addWidget(cell, row, col, Qt::AlignTop);
            if (++col == 2) {
                col = 0;
                ++row;
            }
        }
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        column->addLayout(grid);
    }
    _error = new SyncBanner("Check this Hotel action", {}, StatusTone::danger, AppIcon::error);
    _error->setObjectName("hotel-action-error");
    // Hidden until submit() fails to build the body; submitError() takes the hidden state to mean
    // that there is no error.
    _error->hide();
    column->addWidget(_error);

    _cancel = new QPushButton("Cancel");
    _cancel->setObjectName("hotel-action-cancel");
    _submit = new QPushButton(action.mutating ? qt(action.label) : QStringLiteral("Run"));
    _submit->setObjectName("hotel-action-submit");
    setButtonVariant(_submit, ButtonVariant::filled);
    setThemedIcon(_submit, action.mutating ? AppIcon::save : AppIcon::search, 18,
                  [](const AppSemanticColors& c) { return onPrimary(c); });
    _hint = new ElidedLabel(QStringLiteral("Ctrl+Enter ") + (action.mutating ? "saves" : "runs") + " · Esc cancels",
                            TextRole::bodySmall);
    _hint->setColorToken(&AppSemanticColors::inkMuted);
    _hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    QScrollArea* scroll = contentSizedScrollArea();
    scroll->setWidget(content);
    // The frame sizes itself from its child: the scroll area asks for the content's whole width.
    scroll->setMinimumWidth(width + scroll->verticalScrollBar()->sizeHint().width());
    auto* body = new QWidget;
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(8);
    // Only the fields scroll. The buttons and the shortcut line are added below the scroll area,
    // so they stay in view when the form is long.
    outer->addWidget(scroll, 1);
    outer->addWidget(new AppDialogActionBar({_cancel, _submit}));
    outer->addWidget(_hint);

    auto* frame = new AppDialogFrame(qt(action.label), action.mutating ? AppIcon::edit : AppIcon::search, body, 760);
    frame->setSubtitle(!text::isBlank(action.description) ? qt(action.description)
                       : action.mutating                  ? QStringLiteral("Hotel record update")
                                                          : QStringLiteral("Hotel filters and lookup"));
    QToolButton* close = hotelDialogCloseButton();
    frame->setActions({close});
    setBody(frame);

    // Taken from the finished editors, not from the resolved texts. An initial option that is not
    // in the list shows as unset, and comparing with the resolved text would report a change
    // nobody made.
    _initialFingerprint = draftFingerprint();
    // The keyboard goes through requestClose and submit rather than reject and accept, so it
    // cannot skip the discard question or the validation.
    new AppDialogKeyboardScope(this, [this] { requestClose(); }, [this] { submit(); }, false);
    connect(_cancel, &QPushButton::clicked, this, &HotelActionDialog::requestClose);
    connect(close, &QToolButton::clicked, this, &HotelActionDialog::requestClose);
    connect(_submit, &QPushButton::clicked, this, &HotelActionDialog::submit);
}

// Builds the caption, editor, error line and helper line for one visible field and registers them
// under its key. Keys must be unique within an action, since a second field with the same key
// would take over the first one's entry. `last` marks the final visible field, where Enter
// submits.
QWidget* HotelActionDialog::buildField(const HotelWorkspaceField& field, bool last) {
    Editor editor{.field = &field};
    auto* cell = new QWidget;
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    const QString label = qt(field.label);
    const std::string& initial = _resolved[field.key];
    if (field.kind == Kind::boolean) {
        auto* box = new SurfaceBox([](const QWidget* self) {
            const AppSemanticColors& c = appColors(self);
            return BoxStyle{.border = color(c.stroke), .radius = 6};
        });
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(10, 6, 10, 6);
        auto* tile = new AppSwitchTile(label, field.helpText ? qt(*field.helpText) : QString());
        tile->toggle()->setChecked(text::asciiLower(initial) == "true");
        tile->toggle()->setAccessibleName(label);
        inner->addWidget(tile);
        column->addWidget(box);
        editor.widget = tile->toggle();
        // Connected after setChecked because _error is created only once all the fields are built:
        // a switch that starts on would otherwise call hide() on a banner that is not there yet.
        connect(tile->toggle(), &QAbstractButton::toggled, this, [this] { _error->hide(); });
    } else {
        auto* caption = new ElidedLabel(label, TextRole::labelMedium);
        caption->setRole(TextRole::labelMedium, 700);
        column->addWidget(caption);
        if (field.kind == Kind::option) {
            auto* combo = new QComboBox;
            combo->setAccessibleName(label);
            // The invalid QVariant marks "nothing chosen". validate() and buildBody() read it as
            // an empty text, so the field is left out of the body.
            if (!field.required) combo->addItem("Any / not set", QVariant());
            for (const std::string& option : field.options) {
                // The readable form is only for display; the item's data keeps the option as the
                // action spells it, and that is what goes into the body.
                combo->addItem(qt(hotel_rules::humanizeEnum(option)), qt(option));
            }
            const int at = initial.empty() ? -1 : combo->findData(qt(initial));
            // A known initial value selects its own entry. Otherwise an optional field shows entry
            // 0, "Any / not set", and a required one shows no selection. The -1 has to be set
            // explicitly, because QComboBox selects the first item added to an empty list, and the
            // required check would then pass without a choice.
            combo->setCurrentIndex(at >= 0 ? at : (field.required ? -1 : 0));
            combo->setMinimumHeight(36);
            column->addWidget(combo);
            editor.widget = combo;
        } else if (multiLine(field)) {
            auto* box = new QPlainTextEdit(qt(initial));
            box->setAccessibleName(label);
            // Tab moves on to the next field instead of typing a tab into the text.
            box->setTabChangesFocus(true);
            const int lines = field.kind == Kind::json ? 4 : 1;
            const int lineHeight = box->fontMetrics().lineSpacing();
            box->setMinimumHeight(lineHeight * lines + 18);
            // JSON gets 4 to 10 lines and other long texts 1 to 3, plus 18 pixels each time. With
            // a line spacing of 16, that is 82 to 178 for JSON and 34 to 66 for notes.
            box->setMaximumHeight(lineHeight * (field.kind == Kind::json ? 10 : 3) + 18);
            if (field.kind == Kind::json) {
                QFont mono(QStringLiteral("Consolas"));
                // Lets Qt choose another fixed-width font where Consolas is not installed.
                mono.setStyleHint(QFont::Monospace);
                mono.setPointSizeF(12.5);
                box->setFont(mono);
            }
            column->addWidget(box);
            editor.widget = box;
        } else {
            auto* line = new QLineEdit(qt(initial));
            line->setAccessibleName(label);
            line->setMinimumHeight(36);
            if (field.kind == Kind::integer) {
                line->setValidator(new HotelIntegerFilter(line));
                line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            }
            // Enter moves on to the next widget and submits only from the last visible field. A
            // multi-line box has no such connection, so Enter starts a new line there.
            connect(line, &QLineEdit::returnPressed, this, [this, last] {
                if (last) {
                    submit();
                } else {
                    focusNextChild();
                }
            });
            if (field.kind == Kind::date) {
                auto* row = new QHBoxLayout;
                row->setSpacing(6);
                row->addWidget(line, 1);
                auto* pick = new QToolButton;
                setThemedIcon(pick, AppIcon::list, 18);
                pick->setToolTip("Choose date");
                pick->setAccessibleName("Choose date for " + label);
                pick->setFixedSize(36, 36);
                // The lambda keeps a reference to the field, which belongs to the action given to
                // the constructor. That action must therefore stay alive for as long as this
                // button can be clicked.
                connect(pick, &QToolButton::clicked, this, [this, &field] { pickDate(field); });
                row->addWidget(pick);
                column->addLayout(row);
            } else {
                column->addWidget(line);
            }
            editor.widget = line;
        }
    }
    editor.widget->setObjectName(qt("hotel-field-" + field.key));
    // The error line and the helper line take turns: submit() shows the one and hides the other.
    editor.message = new ElidedLabel(QString(), TextRole::bodySmall);
    editor.message->setColorSource([](const QWidget* self) {
        return color(StatusPalette::fromTheme(self, StatusTone::danger).foreground);
    });
    editor.message->setMaxLines(2);
    editor.message->hide();
    column->addWidget(editor.message);
    // A switch shows its help text inside its own tile, so its helper stays null and submit() has
    // to test for that.
    if (field.kind != Kind::boolean) {
        editor.helper = new ElidedLabel(field.helpText ? qt(*field.helpText) : fieldHint(field), TextRole::bodySmall);
        editor.helper->setColorToken(&AppSemanticColors::inkMuted);
        editor.helper->setMaxLines(2);
        column->addWidget(editor.helper);
    }
    // Only visible fields get an entry. The other methods take a missing entry to mean a hidden
    // field and use its resolved text.
    _editors[field.key] = editor;
    return cell;
}

void HotelActionDialog::showEvent(QShowEvent* event) {
    AppDialog::showEvent(event);
    // The focus is set on the next turn of the event loop, after the show event has been handled.
    // With `this` as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (QWidget* first = editor(_firstVisibleKey)) {
            first->setFocus(Qt::OtherFocusReason);
        } else {
            _submit->setFocus(Qt::OtherFocusReason);
        }
    });
}

// Gives null for a hidden field or an unknown key.
QWidget* HotelActionDialog::editor(const std::string& key) const {
    const auto it = _editors.find(key);
    return it == _editors.end() ? nullptr : it->second.widget;
}

// Asks isHidden rather than isVisible, because a child of a dialog that is not on screen is never
// visible, even when its message has been set to show.
QString HotelActionDialog::errorFor(const std::string& key) const {
    const auto it = _editors.find(key);
    return it == _editors.end() || it->second.message->isHidden() ? QString() : it->second.message->text();
}

QString HotelActionDialog::submitError() const { return _error->isHidden() ? QString() : _error->messageLabel()->text(); }

QString HotelActionDialog::hintLine() const { return _hint->text(); }

// Meant for the kinds edited as text. at() relies on the constructor having resolved each field of
// the action.
QString HotelActionDialog::textOf(const HotelWorkspaceField& field) const {
    const auto it = _editors.find(field.key);
    if (it == _editors.end()) return qt(_resolved.at(field.key));
    return editorText(it->second.widget);
}

// Writes the draft as compact JSON so that two states can be compared as strings. Texts go in
// exactly as typed, neither trimmed nor converted, so half-typed JSON or a lone "-" cannot throw
// here, and an added space counts as a change.
std::string HotelActionDialog::draftFingerprint() const {
    JsonMap draft = JsonMap::object();
    for (const HotelWorkspaceField& field : _action.fields) {
        const auto it = _editors.find(field.key);
        if (field.kind == Kind::boolean) {
            const auto* toggle = it == _editors.end() ? nullptr : qobject_cast<QAbstractButton*>(it->second.widget);
            draft[field.key] = toggle ? toggle->isChecked() : text::asciiLower(_resolved.at(field.key)) == "true";
        } else if (field.kind == Kind::option) {
            const auto* combo = it == _editors.end() ? nullptr : qobject_cast<QComboBox*>(it->second.widget);
            const QVariant value = combo ? combo->currentData() : QVariant(qt(_resolved.at(field.key)));
            // No selection and an empty choice both become null, so they compare as equal.
            draft[field.key] = value.isValid() && !value.toString().isEmpty() ? JsonMap(value.toString().toStdString())
                                                                               : JsonMap(nullptr);
        } else {
            draft[field.key] = textOf(field).toStdString();
        }
    }
    return json::compact(draft);
}

// An action that changes nothing has nothing to lose and closes without a question. Typing
// something and then restoring the old text also counts as unchanged.
bool HotelActionDialog::hasUnsavedChanges() const {
    return _action.mutating && draftFingerprint() != _initialFingerprint;
}

// Gives the message to show under the field, or an empty text when the value will do. Hidden
// fields are not checked here, so a bad value in one only comes to light in buildBody().
QString HotelActionDialog::validate(const HotelWorkspaceField& field) const {
    const auto it = _editors.find(field.key);
    if (it == _editors.end() || field.kind == Kind::boolean) return {};
    const QString label = qt(field.label);
    if (field.kind == Kind::option) {
        const auto* combo = qobject_cast<QComboBox*>(it->second.widget);
        const bool set = combo->currentData().isValid() && !combo->currentData().toString().isEmpty();
        return field.required && !set ? label + " is required." : QString();
    }
    const std::string value = text::trim(textOf(field).toStdString());
    // Spaces alone count as empty. An empty optional field stops here and never reaches the format
    // checks below.
    if (value.empty()) return field.required ? label + " is required." : QString();
    try {
        switch (field.kind) {
            case Kind::integer:
                (void)hotel_rules::typedValue(field.kind, value);
                break;
            case Kind::date:
                if (!hotel_rules::isDateText(value)) return "Use YYYY-MM-DD.";
                break;
            case Kind::dateTime:
                if (!DateTime::tryParse(value)) return "Enter a valid date and time.";
                break;
            // Parsed only to see whether it throws; buildBody() parses the text again for the
            // value.
            case Kind::json:
                (void)json::parse(value);
                break;
            default:
                break;
        }
    } catch (const std::exception&) {
        // Dates and date-times report through their return values, so the exceptions expected here
        // come from the integer and JSON cases, and two messages are enough.
        return field.kind == Kind::json ? QStringLiteral("Enter valid JSON.") : QStringLiteral("Enter a whole number.");
    }
    return {};
}

// Fields left empty are omitted rather than sent as null, while a boolean is sent in either state.
// Dotted keys nest: "settings.nightAuditTime" ends up inside a "settings" object. Throws when a
// text cannot be converted to its kind.
JsonMap HotelActionDialog::buildBody() const {
    JsonMap body = JsonMap::object();
    for (const HotelWorkspaceField& field : _action.fields) {
        const auto it = _editors.find(field.key);
        JsonMap value;
        if (field.kind == Kind::boolean) {
            const auto* toggle = it == _editors.end() ? nullptr : qobject_cast<QAbstractButton*>(it->second.widget);
            value = toggle ? toggle->isChecked() : text::asciiLower(_resolved.at(field.key)) == "true";
        } else if (field.kind == Kind::option) {
            const auto* combo = it == _editors.end() ? nullptr : qobject_cast<QComboBox*>(it->second.widget);
            const QString chosen = combo ? combo->currentData().toString() : qt(_resolved.at(field.key));
            if (chosen.isEmpty()) continue;
            value = chosen.toStdString();
        } else {
            const std::string entered = text::trim(textOf(field).toStdString());
            if (entered.empty()) continue;
            value = hotel_rules::typedValue(field.kind, entered);
        }
        hotel_rules::assignNested(body, field.key, std::move(value));
    }
    return body;
}

void HotelActionDialog::submit() {
    if (_asking) return;
    _error->hide();
    QWidget* firstInvalid = nullptr;
    // Goes through all the visible fields without stopping at the first bad one, so each message
    // is up to date and those for corrected fields disappear. The focus then goes to the first
    // invalid field in the action's order.
    for (const HotelWorkspaceField& field : _action.fields) {
        const auto it = _editors.find(field.key);
        if (it == _editors.end()) continue;
        const QString message = validate(field);
        it->second.message->setText(message);
        it->second.message->setVisible(!message.isEmpty());
        if (it->second.helper) it->second.helper->setVisible(message.isEmpty());
        if (!message.isEmpty() && !firstInvalid) firstInvalid = it->second.widget;
    }
    if (firstInvalid) {
        firstInvalid->setFocus(Qt::OtherFocusReason);
        return;
    }
    try {
        // Stored before accept(), so the answer is in place when the dialog reports that it has
        // finished.
        _answer = buildBody();
    } catch (const std::exception& error) {
        // Clears the answer, so a failed attempt leaves no body behind while the form stays open
        // for another try.
        _answer.reset();
        _error->setContent("Check this Hotel action", qt(hotel_rules::cleanError(error)), StatusTone::danger,
                           AppIcon::error);
        _error->show();
        return;
    }
    accept();
}

void HotelActionDialog::requestClose() {
    // One question at a time: while it is open, further requests to close are ignored, and
    // submit() returns early as well.
    if (_asking) return;
    if (!hasUnsavedChanges()) {
        reject();
        return;
    }
    _asking = true;
    // The reply comes after this method has returned, and the dialog may be gone by then. The
    // QPointer turns null in that case, and the callback stops before touching it.
    const QPointer<HotelActionDialog> self(this);
    AppConfirmationDialog* question = openAppConfirmationDialog(
        this,
        discardDraftRequest("Discard unsaved Hotel changes?",
                            "Changes entered for " + qt(_action.label) +
                                " have not been applied. Discard them and close this Hotel editor?"),
        [self](bool discard) {
            if (!self) return;
            self->_asking = false;
            // Keeping the draft only clears _asking, so the form can be edited, submitted or
            // closed again.
            if (discard && self->isVisible()) self->reject();
        });
    question->setObjectName("hotel-discard-confirmation");
}

void HotelActionDialog::pickDate(const HotelWorkspaceField& field) {
    QWidget* target = editor(field.key);
    if (!target) return;
    // Text that does not read as a date, including an empty field, opens the calendar on today.
    const std::optional<DateTime> typed = DateTime::tryParse(text::trim(editorText(target).toStdString()));
    QDate initial = QDate::currentDate();
    if (typed) {
        const DateTime::Fields f = typed->toLocal().fields();
        initial = QDate(f.year, f.month, f.day);
    }
    auto* picker = new HotelDatePicker(initial, this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // The picker is accepted later, from the event loop, so the editor is watched in case it has
    // been destroyed by then.
    const QPointer<QWidget> guard(target);
    connect(picker, &QDialog::accepted, this, [picker, guard] {
        if (!guard) return;
        const QDate chosen = picker->calendar->selectedDate();
        // Formatted by dateOnly, which also fills in "@today", so picked and preset dates look the
        // same.
        setEditorText(guard, qt(dateOnly(DateTime::local(chosen.year(), chosen.month(), chosen.day()))));
    });
    picker->open();
}

// --- Confirmation ---------------------------------------------------------------------------------------------------

HotelConfirmationDialog::HotelConfirmationDialog(const HotelWorkspaceAction& action, QWidget* parent)
    : AppDialog(parent) {
    setObjectName("hotel-confirmation-dialog");
    setAccessibleName(qt(action.label));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _banner = new SyncBanner("Review before continuing",
                             qt(action.confirmation.value_or("Continue with this Hotel action?")),
                             StatusTone::warning, AppIcon::info);
    column->addWidget(_banner);
    _cancel = new QPushButton("Cancel");
    _cancel->setObjectName("hotel-confirmation-cancel");
    _confirm = new QPushButton(qt(action.label));
    _confirm->setObjectName("hotel-confirmation-confirm");
    setButtonVariant(_confirm, ButtonVariant::filled);
    column->addWidget(new AppDialogActionBar({_cancel, _confirm}));
    auto* frame = new AppDialogFrame(qt(action.label), AppIcon::warning, content, 440);
    frame->setSubtitle("Confirm Hotel change");
    setBody(frame);
    // Where the form passes submit, this dialog passes nullptr: the answer is given only by
    // clicking the confirm button.
    new AppDialogKeyboardScope(this, [this] { reject(); }, nullptr, false);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_confirm, &QPushButton::clicked, this, [this] {
        // Set before accept(), so that whoever is told of the dialog's end already finds the
        // answer.
        _answer = true;
        accept();
    });
}

void HotelConfirmationDialog::showEvent(QShowEvent* event) {
    AppDialog::showEvent(event);
    // Starts on Cancel, so a stray press of Space declines the action instead of confirming it.
    QTimer::singleShot(0, this, [this] { _cancel->setFocus(Qt::OtherFocusReason); });
}

// Not a coroutine itself: the dialog is built during the call, and the task returned waits for its
// answer. `action` is passed by reference and must outlive the dialog, whose fields keep pointing
// into it.
QCoro::Task<std::optional<JsonMap>> askHotelAction(QWidget* parent, const HotelWorkspaceAction& action, DateTime now) {
    return awaitDialogAnswer(new HotelActionDialog(action, now, parent));
}

QCoro::Task<bool> confirmHotelAction(QWidget* parent, const HotelWorkspaceAction& action) {
    return awaitDialogAnswer(new HotelConfirmationDialog(action, parent));
}

}  // namespace pos
