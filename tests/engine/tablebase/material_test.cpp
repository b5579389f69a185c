// Table names: the materials the published sets name, and their reading.
#include "engine/tablebase/material.h"

#include <gtest/gtest.h>

#include <set>

namespace tarvix::syzygy {
namespace {

// The published sets have 5, 30, 110, 365 and 1001 tables of 3 to 7 pieces.
TEST(TableMaterial, CanonicalNamesAreThePublishedSets) {
    int per_size[8] = {};
    std::set<std::string> names;
    for (const Material& m : canonical_materials(7)) {
        ++per_size[m.pieces()];
        EXPECT_TRUE(names.insert(m.name()).second) << m.name();
        EXPECT_TRUE(m.canonical()) << m.name();
    }
    EXPECT_EQ(std::vector<int>(per_size + 3, per_size + 8), (std::vector<int>{5, 30, 110, 365, 1001}));
    for (const char* name : {"KQvK", "KQvKR", "KRvKR", "KBNvKP", "KPPvKP", "KQRvKQR", "KRRvKBN", "KBBBBBvK"})
        EXPECT_TRUE(names.count(name)) << name;
    // The weaker side first, or fewer pieces first: the flip is the name.
    for (const char* name : {"KRvKQ", "KvKQ", "KPvKBN", "KRvKQR"}) {
        EXPECT_FALSE(names.count(name)) << name;
        EXPECT_TRUE(names.count(Material::parse(name)->flipped().name())) << name;
    }
}

TEST(TableMaterial, ReadsNamesAndPositions) {
    const auto m = Material::parse("KRPvKR");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name(), "KRPvKR");
    EXPECT_EQ(m->pieces(), 5);
    EXPECT_TRUE(m->has_pawns());
    EXPECT_FALSE(m->symmetric());
    EXPECT_NE(m->key(), m->flipped().key());
    EXPECT_EQ(Material::parse("KPvKR")->flipped().name(), "KRvKP");
    for (const char* bad : {"", "KQK", "QvK", "KvQ", "KxvK", "KqvK", "KKvK", "KQQQQQvKR"})
        EXPECT_FALSE(Material::parse(bad).has_value()) << bad;

    // The side with fewer pawns leads a pawn table's index, White when even.
    EXPECT_EQ(Material::parse("KPPvKP")->leading_pawn_color(), Black);
    EXPECT_EQ(Material::parse("KPvKP")->leading_pawn_color(), White);
    EXPECT_EQ(Material::parse("KRvKP")->leading_pawn_color(), Black);
    EXPECT_EQ(Material::parse("KPvKR")->leading_pawn_color(), White);
}

}  // namespace
}  // namespace tarvix::syzygy
