#pragma once

#include "design_system/foundation/elided_label.h"

class QWidget;

namespace pos {

// The line under a form field that names what is wrong with it. Its room (one line unless asked for more) is always
// laid out, empty while the field is fine, so fields below never move while a person types; a message cut to that
// room is whole in the tooltip.
class FieldErrorLine : public ElidedLabel {
    Q_OBJECT
public:
    explicit FieldErrorLine(const QString& objectName, QWidget* parent = nullptr, int lines = 1);

    void setError(const QString& message);
    void clearError() { setError({}); }
    bool isShown() const { return !text().isEmpty(); }

    // As wide as the column gives it, whatever the message, so a message never widens the form.
    QSize sizeHint() const override { return {0, maxLines() * lineSpacing()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return false; }
};

// Shows or hides a form-level message (a banner) so that, once it has been shown, its room stays laid out until the
// form closes: clearing it while a person edits moves nothing under the pointer.
void setVisibleKeepingRoom(QWidget* message, bool visible);

}  // namespace pos
