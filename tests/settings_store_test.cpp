// The settings table in memory: the hash, Get, the defaults and Clear.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "settings/settings.h"
#include "test_support.h"

namespace {

struct HashCase {
    const char* key;
    uint32_t hash;
    uint32_t bucket;
};

TEST(ConfigHash, MatchesKnownValues) {
    const HashCase cases[] = {
        {"abc", 0x18823, 19},
        {"", 0, 0},
        {"\x80", 0xFFFFFF80, 32},  // high bytes are sign-extended
        {"\xff", 0xFFFFFFFF, 36},
        {"\xc3\xa9t\xc3\xa9", 0x3EAD7D6, 23},
        {"AAAAAAAAAAAAAAAAAAAA", 0x7BDEF79E, 23},  // bits rotate round the word
    };
    for (const HashCase& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.hash, ConfigTable::Hash(c.key));
        EXPECT_EQ(c.bucket, ConfigTable::Hash(c.key) % ConfigTable::BUCKET_COUNT);
    }
}

TEST(ConfigHash, DefaultKeysLandInTheirBuckets) {
    const HashCase cases[] = {
        {"FONT_DIR", 0, 33},      {"BOOK_DIR", 0, 2},      {"FONT0_NORM", 0, 1},
        {"FONT0_ITAL", 0, 16},    {"FONT0_BOLD", 0, 2},    {"FONT0_FIXED", 0, 8},
        {"FONT1_NORM", 0, 33},    {"FONT1_ITAL", 0, 7},    {"FONT1_BOLD", 0, 34},
        {"FONT1_FIXED", 0, 7},    {"FONT2_NORM", 0, 19},   {"FONT2_ITAL", 0, 34},
        {"FONT2_BOLD", 0, 20},    {"FONT2_FIXED", 0, 10},  {"ALIGN", 0, 28},
        {"MARGIN_LEFT", 0, 18},   {"MARGIN_RIGHT", 0, 18}, {"MARGIN_TOP", 0, 11},
        {"MARGIN_BOTTOM", 0, 40}, {"LINESPACE", 0, 0},     {"ROTATION", 0, 25},
        {"TITLEBAR", 0, 6},       {"FONT_FGCOL", 0, 38},   {"FONT_BGCOL", 0, 34},
    };
    for (const HashCase& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.bucket, ConfigTable::Hash(c.key) % ConfigTable::BUCKET_COUNT);
    }
}

TEST(ConfigTable, StartsEmpty) {
    ConfigTable table;
    EXPECT_EQ(41, table.m_bucketCount);
    EXPECT_STREQ("quillo.cfg", table.m_fileName);
    for (ConfigEntry* head : table.m_buckets)
        EXPECT_EQ(nullptr, head);
}

TEST(ConfigTable, GetCreatesOneEntryPerKeyAndKeepsTheKeyPointer) {
    ConfigTable table;
    static const char key[] = "SOME_KEY";
    const char** slot = table.Get(key);
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(nullptr, *slot);
    *slot = "value";

    // An equal key from another buffer finds the same slot.
    char other[] = "SOME_KEY";
    EXPECT_EQ(slot, table.Get(other));
    EXPECT_STREQ("value", *table.Get(key));

    ConfigEntry* head = table.m_buckets[ConfigTable::Hash(key) % 41];
    ASSERT_NE(nullptr, head);
    EXPECT_EQ(key, head->key);
    EXPECT_EQ(nullptr, head->next);
}

TEST(ConfigTable, KeysDifferingInCaseAreDistinct) {
    ConfigTable table;
    *table.Get("MARGIN_LEFT") = "12";
    *table.Get("margin_left") = "5";
    EXPECT_STREQ("12", *table.Get("MARGIN_LEFT"));
    EXPECT_STREQ("5", *table.Get("margin_left"));
}

std::vector<std::string> ChainKeys(const ConfigTable& table, int bucket) {
    std::vector<std::string> keys;
    for (ConfigEntry* e = table.m_buckets[bucket]; e; e = e->next)
        keys.push_back(e->key);
    return keys;
}

TEST(ConfigTable, DefaultsChainInTableOrder) {
    TempDir dir(true);
    ConfigTable table;
    ASSERT_TRUE(table.SetDefaults());
    typedef std::vector<std::string> Keys;
    EXPECT_EQ((Keys{"BOOK_DIR", "FONT0_BOLD"}), ChainKeys(table, 2));
    EXPECT_EQ((Keys{"FONT1_ITAL", "FONT1_FIXED"}), ChainKeys(table, 7));
    EXPECT_EQ((Keys{"MARGIN_LEFT", "MARGIN_RIGHT"}), ChainKeys(table, 18));
    EXPECT_EQ((Keys{"FONT_DIR", "FONT1_NORM"}), ChainKeys(table, 33));
    EXPECT_EQ((Keys{"FONT1_BOLD", "FONT2_ITAL", "FONT_BGCOL"}), ChainKeys(table, 34));

    int entries = 0;
    for (int b = 0; b < 41; b++)
        entries += ChainKeys(table, b).size();
    EXPECT_EQ(24, entries);
}

TEST(ConfigTable, DefaultValuesAreTheLiterals) {
    TempDir dir(true);
    ConfigTable table;
    table.SetDefaults();
    EXPECT_STREQ("%t\t%03p / %03P ", *table.Get("TITLEBAR"));
    // The three fixed-pitch fonts share one literal.
    EXPECT_EQ(*table.Get("FONT0_FIXED"), *table.Get("FONT1_FIXED"));
    EXPECT_EQ(*table.Get("FONT0_FIXED"), *table.Get("FONT2_FIXED"));
    for (const ConfigDefault& d : CONFIG_DEFAULTS) {
        SCOPED_TRACE(d.key);
        EXPECT_EQ(d.value, *table.Get(d.key));
    }
}

TEST(ConfigTable, ClearEmptiesTheTableAndMayRunTwice) {
    TempDir dir(true);
    ASSERT_TRUE(WriteFile("quillo.cfg", "EXTRA=1\nMARGIN_TOP=3\n"));
    ConfigTable table;
    table.SetDefaults();
    table.Clear();
    for (ConfigEntry* head : table.m_buckets)
        EXPECT_EQ(nullptr, head);
    EXPECT_EQ(nullptr, table.m_copies);
    table.Clear();  // and the destructor clears once more
    EXPECT_EQ(nullptr, *table.Get("MARGIN_TOP"));
}

}  // namespace
