// A Variant keeps the kind it was made with and converts only where the value allows.

#include "platform/classlib/variants.h"

#include <gtest/gtest.h>

TEST(Variant, KeepsItsKind)
{
    EXPECT_EQ(Variant().VarType(), TVarType::varEmpty);
    EXPECT_EQ(Variant(std::int16_t{5}).VarType(), TVarType::varSmallint);
    EXPECT_EQ(Variant(86).VarType(), TVarType::varInteger);
    EXPECT_EQ(Variant(std::uint8_t{5}).VarType(), TVarType::varByte);
    EXPECT_EQ(Variant(std::int64_t{5}).VarType(), TVarType::varInt64);
    EXPECT_EQ(Variant(1.5f).VarType(), TVarType::varSingle);
    EXPECT_EQ(Variant(1.5).VarType(), TVarType::varDouble);
    EXPECT_EQ(Variant(Currency{1}).VarType(), TVarType::varCurrency);
    EXPECT_EQ(Variant(TDateTime{1}).VarType(), TVarType::varDate);
    EXPECT_EQ(Variant(true).VarType(), TVarType::varBoolean);
    EXPECT_EQ(Variant("text").VarType(), TVarType::varString);
    EXPECT_NE(Variant(1), Variant(true));
}

TEST(Variant, ConvertsWhereTheValueAllows)
{
    EXPECT_EQ(Variant(std::int16_t{-5}).AsInteger(), -5);
    EXPECT_EQ(Variant(std::uint8_t{200}).AsInteger(), 200);
    EXPECT_EQ(Variant(true).AsInteger(), -1);
    EXPECT_EQ(Variant(false).AsInteger(), 0);
    EXPECT_TRUE(Variant(1).AsBoolean());
    EXPECT_FALSE(Variant(0).AsBoolean());
    EXPECT_EQ(Variant(3).AsDouble(), 3.0);
    EXPECT_EQ(Variant(1.5f).AsDouble(), 1.5);

    EXPECT_THROW(Variant(std::int64_t{1} << 40).AsInteger(), EVariantTypeCastError);
    EXPECT_THROW(Variant("12").AsInteger(), EVariantTypeCastError);
    EXPECT_THROW(Variant(1.5).AsInteger(), EVariantTypeCastError);
    EXPECT_THROW(Variant().AsBoolean(), EVariantTypeCastError);
    EXPECT_THROW(Variant(1).AsString(), EVariantTypeCastError);
    try {
        Variant("x").AsInteger();
    } catch (const EVariantTypeCastError &e) {
        EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Integer)");
    }
}
