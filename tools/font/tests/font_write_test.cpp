// The font file writer: what it lays out is what MakeFont reads, it refuses
// parts that would not make a font, and a failed write leaves nothing behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <cstring>

#include "font_image.h"
#include "font_test_support.h"
#include "test_support.h"
#include "type/type.h"
#include "type/type_write.h"

namespace {

// A strip of `glyphs` glyphs of 3 columns whose bytes count up, so that a
// bitmap read from the wrong place shows.
FontParts Strip(int height, int glyphs, int extraColumns) {
    FontParts parts;
    parts.flags = FONT_OFFSETS | FONT_SEQUENCES;
    parts.height = static_cast<uint8_t>(height);
    parts.stride = static_cast<uint16_t>(3 * glyphs + extraColumns);
    parts.width = 4;
    for (int i = 0; i < height * parts.stride; i++)
        parts.bitmap.push_back(i * 7 % 251 + 1);
    for (int g = 0; g <= glyphs; g++)
        parts.offsets.push_back(static_cast<uint16_t>(3 * g));
    return parts;
}

struct LayoutCase {
    const char* name;
    FontParts parts;
    size_t bitmapAt;
    size_t fileSize;
};

TEST(FontWrite, MakeFontReadsWhatEncodeFontLaysOut) {
    FontParts odd = Strip(7, 33, 2);            // 7 x 101 bytes: a filler byte follows
    odd.runs = {{0x41, 0x50}, {0x3B1, 0x3C1}};  // 16 + 17 glyphs
    FontParts cells;
    cells.firstChar = 32;
    cells.endChar = 40;
    cells.width = 5;
    cells.height = 3;
    cells.stride = 40;
    cells.bitmap.assign(120, 9);
    FontParts table = Strip(2, 4, 0);
    table.flags |= FONT_TABLE;
    table.table = {0};  // N = 0: the section is 4 bytes and the table pointer null
    table.runs = {{0x20AC, 0x20AF}};
    table.spacing = -3;
    LayoutCase cases[] = {
        {"odd bitmap", odd, 8, 8 + 707 + 1 + 24 + 2 * 34},
        {"fixed cells", cells, 8, 8 + 120},
        {"empty table", table, 12, 12 + 24 + 16 + 2 * 5},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(EncodeFont(c.parts, &bytes, &error)) << error;
        EXPECT_EQ(bytes.size(), c.fileSize);
        Font* font = KeepFont(MakeFont(bytes.data(), bytes.size(), c.name));
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->flags, c.parts.flags);
        EXPECT_EQ(font->spacing, c.parts.spacing);
        EXPECT_EQ(font->width, c.parts.width);
        EXPECT_EQ(font->height, c.parts.height);
        EXPECT_EQ(font->stride, c.parts.stride);
        EXPECT_EQ(font->table, nullptr);
        EXPECT_EQ(font->bitmap, bytes.data() + c.bitmapAt);
        EXPECT_EQ(0, memcmp(font->bitmap, c.parts.bitmap.data(), c.parts.bitmap.size()));
        EXPECT_EQ(font->glyphCount, FontPartsGlyphCount(c.parts));
        if (c.parts.flags & FONT_SEQUENCES) {
            ASSERT_NE(font->sequences, nullptr);
            for (size_t i = 0; i < c.parts.runs.size(); i++) {
                EXPECT_EQ(font->sequences[2 * i], c.parts.runs[i].first);
                EXPECT_EQ(font->sequences[2 * i + 1], c.parts.runs[i].last);
            }
            EXPECT_LT(font->sequences[2 * c.parts.runs.size()], 0);
        }
        if (c.parts.flags & FONT_OFFSETS) {
            ASSERT_NE(font->offsets, nullptr);
            for (size_t g = 0; g < c.parts.offsets.size(); g++)
                EXPECT_EQ(font->offsets[g], c.parts.offsets[g]);
        }
    }
}

TEST(FontWrite, RefusesPartsThatMakeNoFont) {
    struct Case {
        const char* name;
        void (*spoil)(FontParts*);
        const char* message;
    } cases[] = {
        {"short bitmap", [](FontParts* p) { p->bitmap.pop_back(); }, "bitmap"},
        {"offsets backwards", [](FontParts* p) { p->offsets[2] = 1; }, "backwards"},
        {"offsets past stride", [](FontParts* p) { p->offsets.back() = p->stride + 1; }, "stride"},
        {"offsets too few", [](FontParts* p) { p->offsets.pop_back(); }, "entries"},
        {"runs overlap",
         [](FontParts* p) {
             p->runs = {{10, 12}, {12, 13}};
         },
         "overlap"},
        {"run reversed",
         [](FontParts* p) {
             p->runs = {{10, 9}, {20, 24}};
         },
         "empty"},
        {"no runs", [](FontParts* p) { p->runs.clear(); }, "at least one run"},
        {"table without values", [](FontParts* p) { p->flags |= FONT_TABLE; }, "table"},
    };
    for (const Case& c : cases) {
        FontParts parts = Strip(3, 5, 0);
        parts.runs = {{100, 104}};
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(EncodeFont(parts, &bytes, &error)) << c.name << ": " << error;
        c.spoil(&parts);
        EXPECT_FALSE(EncodeFont(parts, &bytes, &error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

TEST(FontWrite, ReplacesAFileWholeOrNotAtAll) {
    TempDir dir;
    std::string path = dir.File("a.font");
    ASSERT_TRUE(WriteFile(path, "old"));
    std::vector<uint8_t> bytes = {1, 2, 3, 4};
    std::string error;
    ASSERT_TRUE(WriteFontFile(path.c_str(), bytes, &error)) << error;
    EXPECT_EQ(ReadFileOr(path), std::string("\x01\x02\x03\x04"));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // A directory in the way: the rename fails, the directory stays and the
    // temporary file goes.
    std::string blocked = dir.File("blocked.font");
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    EXPECT_FALSE(WriteFontFile(blocked.c_str(), bytes, &error));
    EXPECT_NE(error.find(blocked), std::string::npos) << error;
    EXPECT_EQ(Entries(dir.path()).size(), 2u);

    std::string nowhere = dir.File("no/such/dir.font");
    EXPECT_FALSE(WriteFontFile(nowhere.c_str(), bytes, &error));
    EXPECT_NE(error.find("cannot write " + nowhere), std::string::npos) << error;
}

}  // namespace
