#include "design_system/foundation/message_name.h"

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(MessageName, LongNamesAreCutWholeCharactersAtATime) {
    const QString sixty(60, 'a');
    EXPECT_EQ(nameForMessage(sixty), sixty);
    EXPECT_EQ(nameForMessage(""), "");
    const QString cut = nameForMessage(QString(500, 'b'));
    EXPECT_EQ(cut, QString(59, 'b') + QChar(0x2026));
    // A character outside the basic plane is two UTF-16 units: it is kept whole or left out, never halved.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8D\x8C");
    EXPECT_EQ(nameForMessage(QString(58, 'c') + emoji + QString(10, 'c')), QString(58, 'c') + QChar(0x2026));
    EXPECT_EQ(nameForMessage(QString(57, 'c') + emoji + QString(10, 'c')), QString(57, 'c') + emoji + QChar(0x2026));
    // Blanks before the cut are dropped so the ellipsis follows a word.
    EXPECT_EQ(nameForMessage(QString(50, 'd') + QString(20, ' ') + "e"), QString(50, 'd') + QChar(0x2026));
}

}  // namespace
}  // namespace pos
