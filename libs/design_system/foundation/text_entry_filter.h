#pragma once

class QLineEdit;
class QPlainTextEdit;

namespace pos {

// Free text typed at the till: control characters (U+0000 to U+001F, U+007F) are dropped as they are typed or
// pasted, and at most `maxLength` UTF-16 code units are kept.
void filterTextEntry(QLineEdit* field, int maxLength);
// The same for a multi-line box whose text is one logical line (line breaks are control characters too).
void filterTextEntry(QPlainTextEdit* field, int maxLength);
// The same for a note of several lines: line breaks and tabs are kept, every other control character dropped.
void filterMultiLineTextEntry(QPlainTextEdit* field, int maxLength);

}  // namespace pos
