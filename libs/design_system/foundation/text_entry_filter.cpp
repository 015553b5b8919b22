/*
 * Keeps control characters and excess length out of text fields. A QLineEdit takes a length limit
 * and a validator that repairs the input; a QPlainTextEdit has neither, so a textChanged handler
 * cleans the whole text after a change and writes it back. Both ways go through dropControls,
 * where a predicate picks the characters to remove.
 */
#include "design_system/foundation/text_entry_filter.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QValidator>

namespace pos {
namespace {

bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

bool isControlOutsideLines(QChar c) { return isControl(c) && c != u'\n' && c != u'\t'; }

// Removes control characters; `cursor` moves left by the ones removed before it.
void dropControls(QString& text, int& cursor, bool (*dropped)(QChar) = &isControl) {
    QString kept;
    kept.reserve(text.size());
    int removedBefore = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (dropped(text[i])) {
            // In "a\x01b" with the cursor at 3, the removal at index 1 moves it to 2; a removal at
            // or after the cursor leaves it alone.
            if (i < cursor) ++removedBefore;
            continue;
        }
        kept.append(text[i]);
    }
    text = kept;
    cursor -= removedBefore;
}

class ControlCharacterValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
        dropControls(input, pos);
        // The input is repaired in place and not refused, so a paste keeps its other characters.
        return Acceptable;
    }
};

void filterPlainTextEntry(QPlainTextEdit* field, int maxLength, bool (*dropped)(QChar)) {
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, maxLength, dropped] {
        QString text = field->toPlainText();
        QTextCursor cursor = field->textCursor();
        int position = cursor.position();
        dropControls(text, position, dropped);
        // QPlainTextEdit turns a typed line break into U+2029.
        if (dropped == &isControl) {
            text.remove(QChar::ParagraphSeparator);
            text.remove(QChar::LineSeparator);
        }
        // The cut is made at the end, so typing in the middle of a full field pushes out its last
        // character.
        if (text.size() > maxLength) text.truncate(maxLength);
        // Clean text must not be written back: setPlainText clears the undo history and resets the
        // cursor.
        if (text == field->toPlainText()) return;
        // Without this, setPlainText would emit textChanged and enter this handler again.
        const QSignalBlocker quiet(field);
        field->setPlainText(text);
        cursor = field->textCursor();
        // The cut can leave the old position past the end: with 12 characters kept, 15 becomes 12.
        cursor.setPosition(std::min<int>(position, text.size()));
        field->setTextCursor(cursor);
    });
}

}  // namespace

void filterTextEntry(QLineEdit* field, int maxLength) {
    field->setMaxLength(maxLength);
    field->setValidator(new ControlCharacterValidator(field));
}

void filterTextEntry(QPlainTextEdit* field, int maxLength) { filterPlainTextEntry(field, maxLength, &isControl); }

void filterMultiLineTextEntry(QPlainTextEdit* field, int maxLength) {
    filterPlainTextEntry(field, maxLength, &isControlOutsideLines);
}

}  // namespace pos
