/*
 * Checks the Windows-1252 codec through round trips and single characters, and checks the column
 * widths that cut texts to their database column, where a width of zero leaves a text at any
 * length.
 */
#include "store/Windows1252.h"
#include "store/ColumnWidths.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(Windows1252, EveryByteSurvivesTheRoundTripThroughUnicode)
{
    QByteArray all;
    // All 256 byte values, 0 to 255 in order, so each one passes through the round trip once.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = Windows1252::decode(all);
    // Each byte decodes to exactly one character, including the bytes the code page leaves
    // unassigned, such as 0x81 in the cases below.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(Windows1252::encode(text), all);
    // and through UTF-8, which is what the database holds
    EXPECT_EQ(Windows1252::encode(QString::fromUtf8(text.toUtf8())), all);
}

TEST(Windows1252, MapsToTheCharactersPeopleRead)
{
    const struct
    {
        char byte;
        char16_t character;
    } cases[] = {
        {'A', u'A'},        {char(0x80), u'€'}, {char(0xFC), u'ü'}, {char(0xDF), u'ß'},
        {char(0x8C), u'Œ'}, {char(0x9F), u'Ÿ'}, {char(0xB4), u'´'}, {char(0x81), u'\u0081'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Windows1252::decode(QByteArrayView(&c.byte, 1)), QString(QChar(c.character))) << int(c.character);
        EXPECT_EQ(Windows1252::encode(QString(QChar(c.character))), QByteArray(1, c.byte)) << int(c.character);
    }
}

TEST(Windows1252, CharactersWithoutAByteBecomeQuestionMarks)
{
    // The arrow and the emoji each become a single question mark, even though the emoji takes two
    // UTF-16 units.
    EXPECT_EQ(Windows1252::encode(u"a→b😀c"_s), QByteArray("a?b?c"));
}

TEST(ColumnWidths, TextsAreCutToTheirColumn)
{
    EXPECT_EQ(ColumnWidths::widthOf(u"FAHRZEUG", u"MODELL"), 75);
    // The table name is given in lower case here, and the width is still found.
    EXPECT_EQ(ColumnWidths::widthOf(u"fahrzeug", u"plz"), 6);
    EXPECT_EQ(ColumnWidths::widthOf(u"QUERIES", u"STATUS"), 30);
    EXPECT_EQ(ColumnWidths::widthOf(u"FAHRZEUG", u"URL"), 0); // a blob has no width

    EXPECT_EQ(ColumnWidths::cut(QByteArray(80, 'x'), 75), QByteArray(75, 'x'));
    EXPECT_EQ(ColumnWidths::cut(QByteArrayView("short"), 75), QByteArray("short"));
    // Width zero cuts nothing, so all 80 bytes stay.
    EXPECT_EQ(ColumnWidths::cut(QByteArray(80, 'x'), 0).size(), 80);
    EXPECT_EQ(ColumnWidths::cut(u"1234567"_s, 6), u"123456"_s);
}
