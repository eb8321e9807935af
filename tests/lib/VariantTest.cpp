/*
 * Pins down how variants compare, convert and index. Integers compare by numeric value whatever
 * their width, but never with text. Conversions that cannot keep the meaning throw EVariantError,
 * as does indexing outside an array's shape.
 */
#include "lib/Variant.h"

#include <gtest/gtest.h>

namespace cu {
namespace {

TEST(Variant, IntegersOfDifferentWidthsAreTheSameValue) {
    EXPECT_EQ(Variant(int32_t(5)), Variant(int64_t(5)));
    EXPECT_EQ(Variant(uint64_t(5)), Variant(int32_t(5)));
    // Both have the same 64 bits set, yet the numbers differ.
    EXPECT_FALSE(Variant(uint64_t(UINT64_MAX)) == Variant(int64_t(-1)));
    EXPECT_FALSE(Variant(int32_t(5)) == Variant("5"));
    EXPECT_FALSE(Variant() == Variant::Null());
    EXPECT_EQ(Variant::Null(), Variant::Null());
}

// True converts to -1, and halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
TEST(Variant, Conversions) {
    struct Case {
        Variant v;
        const char* text;
        int64_t number;
    } cases[] = {
        {Variant(), "", 0},          {Variant::Null(), "", 0},
        {Variant(true), "True", -1}, {Variant(int32_t(-7)), "-7", -7},
        {Variant(2.5), "2.5", 2},    {Variant(3.5), "3.5", 4},
        {Variant("+12"), "+12", 12}, {Variant("false"), "false", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.v.AsString(), c.text);
        EXPECT_EQ(c.v.AsInt64(), c.number);
    }
    EXPECT_THROW(Variant("1.5").AsInt32(), EVariantError);
    EXPECT_THROW(Variant(int64_t(1) << 40).AsInt32(), EVariantError);
    EXPECT_THROW(Variant("").AsInt32(), EVariantError);
    EXPECT_THROW(VarArrayOf({}).AsString(), EVariantError);
    EXPECT_DOUBLE_EQ(Variant("1.5").AsDouble(), 1.5);
    try {
        Variant("abc").AsInt32();
    } catch (const EVariantError& e) {
        EXPECT_EQ(e.Message,
                  "Could not convert variant of type (String) into type (Integer): \"abc\"");
    }
}

TEST(Variant, ArrayBounds) {
    TVariantArray a(2, 3);
    a.At(1, 2) = Variant("x");
    EXPECT_EQ(a.At(1, 2), Variant("x"));
    // Dimensions count from 1 and indexes from 0, so size 3 has high bound 2.
    EXPECT_EQ(a.HighBound(2), 2);
    EXPECT_THROW(a.At(2, 0), EVariantError);
    // The number of indexes must match the number of dimensions.
    EXPECT_THROW(a.At(0), EVariantError);
    EXPECT_EQ(VarArrayOf({}).AsArray().HighBound(1), -1);
}

} // namespace
} // namespace cu
