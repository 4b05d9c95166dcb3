#include "scanners/Pattern.h"

#include <gtest/gtest.h>
#include <QByteArray>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Outcome = Pattern::FindResult::Outcome;

struct FindCase
{
    const char* pattern;
    Pattern::Options options;
    QByteArray subject;
    qsizetype from;
    Outcome outcome;
    qsizetype begin;
    qsizetype end;
};

constexpr Pattern::Options kPlain{};
constexpr Pattern::Options kCaseless{.caseless = true, .dotAll = false};
constexpr Pattern::Options kDotAll{.caseless = false, .dotAll = true};

} // namespace

TEST(Pattern, FindsAsItsOptionsSay)
{
    const std::vector<FindCase> cases = {
        // An empty match never counts: the search goes on to a real one, or finds nothing.
        {"a*", kPlain, "bba", 0, Outcome::Found, 2, 3},
        {"a*", kPlain, "bbb", 0, Outcome::NotFound, -1, -1},
        {"x?", kPlain, "", 0, Outcome::NotFound, -1, -1},
        {"[0-9]*", kPlain, "EUR 12", 0, Outcome::Found, 4, 6},
        // Caseless is for ASCII letters; the page bytes of other letters stay themselves.
        {"jpg", kCaseless, "bild.JPG", 0, Outcome::Found, 5, 8},
        {"jpg", kPlain, "bild.JPG", 0, Outcome::NotFound, -1, -1},
        {"\xFC", kCaseless, "M\xDCnchen", 0, Outcome::NotFound, -1, -1},
        {"\xFC", kPlain, "M\xFCnchen", 0, Outcome::Found, 1, 2},
        // Dot-all lets "." cross the line breaks that a page may still hold.
        {"a.b", kDotAll, "a\nb", 0, Outcome::Found, 0, 3},
        {"a.b", kPlain, "a\nb", 0, Outcome::NotFound, -1, -1},
        {"<tr>.*?</tr>", kDotAll, "<tr>\r\n1</tr><tr>2</tr>", 0, Outcome::Found, 0, 12},
        // From an offset, clamped to the subject.
        {"ab", kPlain, "abab", 1, Outcome::Found, 2, 4},
        {"ab", kPlain, "abab", 3, Outcome::NotFound, -1, -1},
        {"ab", kPlain, "abab", 99, Outcome::NotFound, -1, -1},
        {"ab", kPlain, "abab", -5, Outcome::Found, 0, 2},
        // Bytes that are not UTF-8 are just bytes.
        {"\xC3.", kPlain, "\xFF\xC3\x28", 0, Outcome::Found, 1, 3},
    };
    for (const FindCase& c : cases) {
        const Pattern pattern(c.pattern, c.options);
        const Pattern::FindResult result = pattern.find(c.subject, c.from);
        const std::string name = std::string(c.pattern) + " in " + c.subject.toStdString();
        EXPECT_EQ(result.outcome, c.outcome) << name;
        EXPECT_EQ(result.begin, c.begin) << name;
        EXPECT_EQ(result.end, c.end) << name;
    }
}

TEST(Pattern, ASliceIsSearchedAsAWholeText)
{
    const QByteArray page = "EZ03/2005x";
    const QByteArrayView cell = QByteArrayView(page).sliced(2, 7);
    const Pattern date(R"(\b[0-9]?[0-9]\/[0-9]{4}\b)");
    EXPECT_FALSE(date.find(page).found());
    const Pattern::FindResult found = date.find(cell);
    ASSERT_TRUE(found.found());
    EXPECT_EQ(found.in(cell), QByteArrayView("03/2005"));
    EXPECT_EQ(Pattern::FindResult().in(cell), QByteArrayView());
}

TEST(Pattern, ASearchThatRunsAwayStopsAtTheLimit)
{
    // Exponential backtracking: without the limit this search would outlive the machine.
    const Pattern pattern("(x+x+)+y");
    const Pattern::FindResult result = pattern.find(QByteArray(64, 'x') + "-y");
    EXPECT_TRUE(result.limitHit());
    EXPECT_FALSE(result.found());
    EXPECT_EQ(result.in("anything"), QByteArrayView());
    // The limit leaves the thread fit for the next search.
    EXPECT_TRUE(pattern.find("xxy").found());
}

TEST(Pattern, IsCompiledToMachineCode)
{
    // The match limit only bounds a hostile page's cost when the JIT runs the search.
    EXPECT_TRUE(Pattern("<tr[\\ ]*>.*?</tr>", kDotAll).isJitCompiled());
}

TEST(Pattern, AFaultyPatternIsRefusedWithItsReason)
{
    try {
        Pattern("a(b");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("a(b"), std::string::npos) << error.what();
    }
}

TEST(Pattern, ThreadsShareOnePatternAndItsCopies)
{
    const Pattern price(R"([0-9]+ EUR)", kCaseless);
    const Pattern copy = price;
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const Pattern& mine = t % 2 == 0 ? price : copy;
            for (int i = 0; i < 2000; ++i) {
                const QByteArray number = QByteArray::number(t * 100000 + i);
                const QByteArray subject = QByteArray(i % 50, ' ') + number + " eur";
                const Pattern::FindResult result = mine.find(subject);
                if (!result.found() || result.in(subject) != QByteArrayView(number + " eur"))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}
