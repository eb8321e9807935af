/*
 * Tests the two uses of the answer cache: compressing whole answers, which must expand to the same
 * text under any of the budgets tried, and storing answers by key, where the budget decides which
 * ones stay.
 */
#include "server/AnswerCache.h"
#include "lib/PayloadCompression.h"

#include <gtest/gtest.h>

using namespace cu;

namespace {

// The text depends only on n and size, so a repeated call gives the same answer byte for byte and
// later rounds can meet what earlier ones left in the cache. It may run past size by part of the
// last piece.
std::string Answer(int n, size_t size) {
    std::string s = "<A n=\"" + std::to_string(n) + "\">";
    while (s.size() < size)
        s += "part " + std::to_string(n * 31 + s.size() % 97) + ";";
    return s;
}

} // namespace

TEST(AnswerCache, EveryAnswerExpandsToItselfWhateverTheCacheHolds) {
    // Budgets: none, room for about two answers, room for all.
    for (size_t budget : {size_t(0), size_t(60000), size_t(1) << 24}) {
        TAnswerCache cache(budget);
        for (int round = 0; round < 3; ++round) {
            for (int n = 0; n < 6; ++n) {
                const std::string plain = Answer(n, 20000);
                std::string body = plain;
                cache.Compress(body, FastCompressionLevel);
                ASSERT_TRUE(IsCompressedPayload(body)) << budget;
                ExpandPayload(body);
                ASSERT_EQ(body, plain) << "budget " << budget << " answer " << n;
            }
        }
        std::string small = Answer(1, 8000);
        const std::string before = small;
        cache.Compress(small, FastCompressionLevel);
        EXPECT_EQ(small, before) << "small answers travel plain";
    }
}

TEST(AnswerCache, KeyedAnswersStayWithinTheBudgetAndAsksAreCounted) {
    TAnswerCache cache(25000);
    cache.Store("a", std::string(10000, 'a'));
    cache.Store("b", std::string(10000, 'b'));
    ASSERT_EQ(cache.Find("a"), std::string(10000, 'a'));
    // "a" and "b" fill 20000 of 25000 bytes, so 10000 more need one of them gone. The Find just
    // above made "a" the more recently used.
    cache.Store("c", std::string(10000, 'c')); // "b" was used least recently
    EXPECT_EQ(cache.Find("b"), std::nullopt);
    EXPECT_EQ(cache.Find("a"), std::string(10000, 'a'));
    EXPECT_EQ(cache.Find("c"), std::string(10000, 'c'));
    cache.Store("d", std::string(30000, 'd'));
    EXPECT_EQ(cache.Find("d"), std::nullopt) << "larger than the whole budget";
    // An empty answer still counts as found: Find gives an empty string, not nullopt.
    cache.Store("e", "");
    EXPECT_EQ(cache.Find("e"), std::string());

    // Asks are counted for each key by itself, and also for keys that were never stored.
    EXPECT_EQ(cache.NoteAsked("x"), 1u);
    EXPECT_EQ(cache.NoteAsked("y"), 1u);
    EXPECT_EQ(cache.NoteAsked("x"), 2u);
}
