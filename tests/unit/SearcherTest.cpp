/*
 * Tests Searcher against plain Pattern searches. findEnclosed, given separate opening and closing
 * patterns, must agree with one pattern that joins them by a lazy .*? on random texts and start
 * offsets. match on a pattern whose search runs too long must return empty and set limitHit. It
 * must also report a single message to the Recorder, however often it is called.
 */
#include "scanners/Searcher.h"
#include "support/RulesTestSupport.h"

#include <gtest/gtest.h>
#include <QByteArray>

#include <array>
#include <random>

TEST(Searcher, FindsAnEnclosedPartWhereOpeningLazilyFollowedByClosingFindsIt)
{
    const Pattern::Options options{.caseless = true, .dotAll = true};
    const struct
    {
        QByteArray opening;
        QByteArray closing;
    } shapes[] = {
        {R"(<tr[\ ]*>)", "</tr>"},
        {"<br", "<br"},
        {"img", R"(alt=""[\ ]*title="x"[\ ]*src="http.*?JPG)"},
    };
    const std::array<QByteArray, 12> pieces = {"<tr>",        "<TR >",       "</tr>", "<br", "img",  "alt=\"\" ",
                                               "title=\"x\"", " src=\"http", "a.jpg", "b",   "\r\n", "</tR>"};
    // A fixed seed makes every run draw the same texts, so a failure can be repeated.
    std::mt19937 random(7);
    for (const auto& shape : shapes) {
        const Pattern opening(shape.opening, options);
        const Pattern closing(shape.closing, options);
        const Pattern plain(shape.opening + ".*?" + shape.closing, options);
        for (int round = 0; round < 2000; ++round) {
            QByteArray text;
            // Draws 0 to 11 pieces; a draw of 0 leaves the text empty, and the start offset is
            // then 0.
            for (int piece = static_cast<int>(random() % 12); piece > 0; --piece)
                text += pieces[random() % pieces.size()];
            const qsizetype from = text.isEmpty() ? 0 : static_cast<qsizetype>(random() % text.size());
            Searcher search(nullptr);
            const Pattern::FindResult expected = plain.find(text, from);
            const Pattern::FindResult found = search.findEnclosed(opening, closing, text, from);
            ASSERT_EQ(found.found(), expected.found()) << text.toStdString() << " from " << from;
            if (found.found()) {
                ASSERT_EQ(found.begin, expected.begin) << text.toStdString();
                ASSERT_EQ(found.end, expected.end) << text.toStdString();
            }
        }
    }
}

TEST(Searcher, ASearchThatGivesUpCountsAsNoMatchAndIsReportedOnce)
{
    // Two ways to take every letter, and a mismatch at the end: a search that would try them all.
    const Pattern runaway(R"((a|a)+c)");
    const QByteArray text = QByteArray(40, 'a') + "!c";
    Recorder recorder;
    Searcher search(&recorder);
    EXPECT_TRUE(search.match(runaway, text).isEmpty());
    // The second search gives up too, yet the recorder must still hold only one message.
    EXPECT_TRUE(search.match(runaway, text).isEmpty());
    EXPECT_TRUE(search.limitHit());
    EXPECT_EQ(recorder.messages, QList<QByteArray>{"Fehler: page too complex to read, parts skipped"});
}
