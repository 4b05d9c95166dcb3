#include "services/TextCleanup.h"
#include "support/CleanupReference.h"

#include <gtest/gtest.h>
#include <QByteArray>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Case
{
    const char* input;
    const char* expected;
};

QByteArray cleaned(QByteArray text)
{
    cleanPageText(text);
    return text;
}

QByteArray tidied(QByteArray text)
{
    tidyTitle(text);
    return text;
}

std::string hex(const QByteArray& bytes)
{
    return bytes.toHex(' ').toStdString();
}

QByteArray blanks(int count)
{
    return QByteArray(count, ' ');
}

// The worked example of the page cleanup, then the cases that tell a correct cleanup from a near miss. Hex
// escapes are split off with "" where a letter follows that would continue them.
const std::vector<Case> kCleanupCases = {
    {"Preis:&nbsp;<span>12.500</span>&nbsp;&euro;\tK&#252;hler &amp;lt;neu&amp;gt;\r\nGr\xC3\xBCn",
     "Preis: 12.500 &euro; K\xFC"
     "hler <neu>  Gr\xFCn"},
    {"", ""},
    {"&amp;#252;", "\xFC"},
    {"&lt;span&gt;", "<span>"},
    {"&uuml; &Auml; &euro; &#8364; &#x20; &#252", "&uuml; &Auml; &euro; &#8364; &#x20; &#252"},
    {"Zeile\n", "Zeile "},
    {"\r\n\t", "   "},
    {"a&nbsp;b&quot;c&amp;d&lt;e&gt;f", "a b\"c&d<e>f"},
    {"&#34;|&#38;|&#60;|&#62;|&#160;|", "\"|&|<|>| |"},
    {"&#220;&#214;&#196;&#252;&#228;&#246;&#223;&#233;&#180;", "\xDC\xD6\xC4\xFC\xE4\xF6\xDF\xE9\xB4"},
    {"\xC3\x9C\xC3\x96\xC3\x84\xC3\xBC\xC3\xA4\xC3\xB6\xC3\x9F\xC3\xA9\xC2\xB4",
     "\xDC\xD6\xC4\xFC\xE4\xF6\xDF\xE9\xB4"},
    // Letters match in either case, the byte pairs included.
    {"&NBSP;&Amp;LT;</SPAN><SpAn>&QUOT;", " <\""},
    {"\xE3\x8C|\xC3\x8C|\xE3\x9C", "\xDC|\xDC|\xDC"},
    {"\xE3\xFF|\xC3\xFF|\xE3\x9F", "\xDF|\xDF|\xDF"},
    {"\xE2\xB4|\xE3\x96|\xE3\xBC", "\xB4|\xD6|\xFC"},
    {"\xC3\xC3\xBC", "\xC3\xFC"},
};

// Replacements that make a match for a later replacement, and the ones that must not.
const std::vector<Case> kCascadeCases = {
    {"&am</span>p;", "&"},        {"<spa</span>n>", ""},      {"\xC3</span>\xBC", "\xFC"},
    {"\xE3<span>\x8C", "\xDC"},   {"&#2<span>52;", "\xFC"},   {"&a<span>m</span>p;", "&"},
    {"&amp;</span>lt;", "<"},     {"&amp;#38;#252;", "\xFC"}, {"&amp;#60;", "<"},
    {"&#38;#60;", "<"},           {"&AMP;#38;#160;", " "},    {"&amp;amp;", "&amp;"},
    {"&#38;#38;", "&#38;"},       {"&#38;amp;", "&amp;"},     {"&#38;lt;", "&lt;"},
    {"&amp;#38;lt;", "&lt;"},     {"&amp;quot;", "&quot;"},   {"&amp;nbsp;", "&nbsp;"},
    {"&</span>nbsp;", "&nbsp;"},  {"<sp<span>an>", "<span>"}, {"</span<span>>", "</span>"},
    {"&lt;/span&gt;", "</span>"}, {"\xC2&#180;", "\xC2\xB4"}, {"\xC2\xC2\xB4", "\xC2\xB4"},
};

const std::vector<QByteArray> kPatterns = {
    "&nbsp;",   "</span>",  "<span>",   "&quot;",   "&amp;",    "&lt;",     "&gt;",     "&#34;",
    "&#38;",    "&#60;",    "&#62;",    "\xC3\x9C", "\xC3\x96", "\xC3\x84", "\xC3\xBC", "\xC3\xA4",
    "\xC3\xB6", "\xC3\x9F", "\xC3\xA9", "\xC2\xB4", "&#160;",   "&#220;",   "&#214;",   "&#196;",
    "&#252;",   "&#228;",   "&#246;",   "&#223;",   "&#233;",   "&#180;",
};

// Bytes that turn up around the patterns: free ones among them, and the control characters.
const std::vector<QByteArray> kOtherBytes = {
    "&", "#", ";", "<", ">", "/", "0", "7", "\xC3", "\xE2", "\x8C", "\xFF", "\xFC", "\t", "\r", "\n", " ", "x", "E",
};

// The other case of a byte under Windows-1252, for the bytes the patterns hold.
char otherCase(char c)
{
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))
        return static_cast<char>(b ^ 0x20);
    switch (b) {
    case 0xC2:
    case 0xC3:
    case 0xE2:
    case 0xE3:
        return static_cast<char>(b ^ 0x20);
    case 0x8C:
    case 0x9C:
        return static_cast<char>(b ^ 0x10);
    case 0x9F:
        return '\xFF';
    case 0xFF:
        return '\x9F';
    default:
        return c;
    }
}

// A random piece of page text that is likely to start a cascade: a pattern in mixed case, a pattern with a
// span tag inside it, a beginning or an end of a pattern, or a byte that sits around patterns.
QByteArray randomPiece(std::mt19937& random)
{
    QByteArray pattern = kPatterns[random() % kPatterns.size()];
    for (char& c : pattern)
        if (random() % 4 == 0)
            c = otherCase(c);
    const auto cut = static_cast<qsizetype>(1 + random() % (pattern.size() - 1));
    switch (random() % 6) {
    case 0:
    case 1:
        return pattern;
    case 2:
        return pattern.first(cut) + kPatterns[1 + random() % 2] + pattern.sliced(cut);
    case 3:
        return pattern.first(cut);
    case 4:
        return pattern.sliced(cut);
    default:
        return kOtherBytes[random() % kOtherBytes.size()];
    }
}

QByteArray randomText(std::mt19937& random, int pieces)
{
    QByteArray text;
    for (int i = 0; i < pieces; ++i)
        text += randomPiece(random);
    return text;
}

bool differsFromReference(const QByteArray& input)
{
    return cleaned(input) != CleanupReference::cleanPageText(input);
}

// Drops ever smaller stretches of a failing input while it keeps failing, so the report shows a short one.
QByteArray shrunk(QByteArray input)
{
    for (qsizetype length = input.size() / 2; length >= 1; length /= 2) {
        for (qsizetype at = 0; at + length <= input.size();) {
            QByteArray smaller = input;
            smaller.remove(at, length);
            if (differsFromReference(smaller))
                input = smaller;
            else
                at += length;
        }
    }
    return input;
}

void expectLikeReference(const QByteArray& input)
{
    if (!differsFromReference(input))
        return;
    const QByteArray shortest = shrunk(input);
    FAIL() << "input: " << hex(shortest) << "\nexpected: " << hex(CleanupReference::cleanPageText(shortest))
           << "\nactual: " << hex(cleaned(shortest));
}

} // namespace

TEST(TextCleanup, CleanPageTextDecodesReferencesAndJoinsLines)
{
    for (const Case& c : kCleanupCases)
        EXPECT_EQ(cleaned(c.input), QByteArray(c.expected)) << "input: " << hex(c.input);
}

TEST(TextCleanup, CleanPageTextFollowsCascadesInOrder)
{
    for (const Case& c : kCascadeCases)
        EXPECT_EQ(cleaned(c.input), QByteArray(c.expected)) << "input: " << hex(c.input);
}

TEST(TextCleanup, CleanPageTextKeepsEveryOtherByte)
{
    QByteArray all;
    for (int c = 0; c < 256; ++c)
        all.append(static_cast<char>(c));
    QByteArray expected = all;
    expected['\t'] = expected['\n'] = expected['\r'] = ' ';
    EXPECT_EQ(cleaned(all), expected);
}

TEST(TextCleanup, CleanPageTextLeavesSharedCopiesAlone)
{
    const QByteArray original("a&nbsp;b");
    QByteArray copy = original;
    cleanPageText(copy);
    EXPECT_EQ(copy, QByteArray("a b"));
    EXPECT_EQ(original, QByteArray("a&nbsp;b"));
}

TEST(TextCleanup, CleanPageTextEqualsOrderedPasses)
{
    for (const Case& c : kCleanupCases)
        expectLikeReference(c.input);
    for (const Case& c : kCascadeCases)
        expectLikeReference(c.input);

    std::mt19937 random(20240611);
    for (int i = 0; i < 6000 && !HasFatalFailure(); ++i)
        expectLikeReference(randomText(random, 1 + static_cast<int>(random() % 16)));
    // Long texts without a single free byte make one piece of the whole text.
    expectLikeReference(QByteArray("&amp;#38;#252;").repeated(20000));
    expectLikeReference(QByteArray("&a<span>m</span>p;\xC3").repeated(20000));
    // Pieces with many occurrences, beyond what the single sweep records.
    expectLikeReference(QByteArray("&nbsp;").repeated(17) + "</span>");
    expectLikeReference(QByteArray("&amp;").repeated(40) + "lt;<span>");
    for (int i = 0; i < 20 && !HasFatalFailure(); ++i)
        expectLikeReference(randomText(random, 5000));
}

TEST(TextCleanup, TidyTitle)
{
    const QByteArray vw("VW");
    const QByteArray golf("Golf");
    const std::vector<std::pair<QByteArray, QByteArray>> cases = {
        {">VW Golf<", "VW Golf"},
        {"<b>Golf</b>", "b Golf /b"},
        {vw + blanks(23) + golf, vw + blanks(23) + golf},
        {vw + blanks(24) + golf, "VWGolf"},
        {vw + blanks(25) + golf, "VW Golf"},
        {vw + blanks(30) + golf, vw + blanks(6) + golf},
        {vw + blanks(48) + golf, "VWGolf"},
        {vw + "<" + blanks(22) + ">" + golf, "VWGolf"},
        {blanks(27) + golf + blanks(2), golf},
        {"  \t Golf\n ", "\t Golf\n"},
        {blanks(5), ""},
        {"", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(tidied(input), expected) << "input: '" << input.toStdString() << "'";
}

TEST(TextCleanup, RemoveDots)
{
    const std::vector<Case> cases = {
        {"12.500", "12500"}, {"1.234.567", "1234567"}, {"9,5", "9,5"}, {"...", ""}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(removeDots(c.input), QByteArray(c.expected)) << "input: " << c.input;
}

TEST(TextCleanup, FirstWord)
{
    const std::vector<Case> cases = {
        {"VW Golf", "VW"}, {" Golf", ""}, {"Opel", "Opel"}, {"Alfa\tRomeo Giulia", "Alfa\tRomeo"}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstWord(c.input), QByteArray(c.expected)) << "input: " << c.input;
}
