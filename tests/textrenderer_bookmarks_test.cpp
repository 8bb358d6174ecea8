// The bookmark file kept beside a page index: its bytes case by case, its
// name, and reading and writing it on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "layout/bookmark_file.h"
#include "test_support.h"

namespace {

std::string Le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    return out;
}

std::string BookmarkBytes(uint32_t version, int32_t length, const std::vector<int32_t>& positions,
                          uint32_t count = UINT32_MAX) {
    std::string out = "QBMK" + Le32(version) + Le32(length);
    out += Le32(count == UINT32_MAX ? static_cast<uint32_t>(positions.size()) : count);
    for (int32_t position : positions)
        out += Le32(static_cast<uint32_t>(position));
    return out;
}

std::vector<int32_t> Spaced(int count, int32_t step) {
    std::vector<int32_t> positions;
    for (int i = 0; i < count; i++)
        positions.push_back(i * step);
    return positions;
}

TEST(BookmarkFile, BytesCaseByCase) {
    const std::vector<int32_t> three = {0, 250, 1000};
    struct Case {
        std::string bytes;
        const char* reason;  // null: taken
    } cases[] = {
        {BookmarkBytes(1, 1000, three), nullptr},
        {BookmarkBytes(1, 1000, {}), nullptr},
        {BookmarkBytes(1, 100000, Spaced(BOOKMARK_MAX, 100)), nullptr},
        {"", "shorter than a bookmark file"},
        {BookmarkBytes(1, 1000, {}).substr(0, 15), "shorter than a bookmark file"},
        {"QBMX" + BookmarkBytes(1, 1000, three).substr(4), "not a bookmark file"},
        {"QPOS" + Le32(1) + Le32(1000) + Le32(250), "not a bookmark file"},
        {BookmarkBytes(2, 1000, three), "a version this program does not read"},
        {BookmarkBytes(1, -1, {}), "a negative text length"},
        {BookmarkBytes(1, 100000, Spaced(BOOKMARK_MAX + 1, 90)),
         "more bookmarks than a book keeps"},
        {BookmarkBytes(1, 1000, three, 0xFFFFFFFF - 1), "more bookmarks than a book keeps"},
        {BookmarkBytes(1, 1000, three, 4), "shorter than its bookmarks"},
        {BookmarkBytes(1, 1000, three).substr(0, 27), "shorter than its bookmarks"},
        {BookmarkBytes(1, 1000, three, 2), "longer than its bookmarks"},
        {BookmarkBytes(1, 1000, three) + "\n", "longer than its bookmarks"},
        {BookmarkBytes(1, 1000, {0, 1001}), "a position outside its text"},
        {BookmarkBytes(1, 1000, {-1, 5}), "a position outside its text"},
        {BookmarkBytes(1, 1000, {5, 5}), "positions out of order"},
        {BookmarkBytes(1, 1000, {6, 5}), "positions out of order"},
    };
    for (const Case& c : cases) {
        BookmarkList list;
        list.textLength = 7;
        list.positions = {7};
        const char* reason = nullptr;
        bool ok = ParseBookmarks(c.bytes, &list, &reason);
        EXPECT_EQ(c.reason == nullptr, ok) << PrintableBytes(c.bytes.substr(0, 40));
        if (c.reason) {
            EXPECT_STREQ(c.reason, reason) << PrintableBytes(c.bytes.substr(0, 40));
            EXPECT_EQ(7, list.textLength) << "left as it was";
            EXPECT_EQ(std::vector<int32_t>{7}, list.positions) << "left as it was";
        } else {
            EXPECT_EQ(c.bytes, FormatBookmarks(list));
        }
    }
    BookmarkList list;
    const char* reason = nullptr;
    ASSERT_TRUE(ParseBookmarks(BookmarkBytes(1, 1000, three), &list, &reason));
    EXPECT_EQ(1000, list.textLength);
    EXPECT_EQ(three, list.positions);
}

TEST(BookmarkFile, NameBesideTheIndex) {
    char name[16];
    ASSERT_TRUE(BookmarkFileName("Tale.ind", name, sizeof name));
    EXPECT_STREQ("Tale.bmk", name);
    ASSERT_TRUE(BookmarkFileName("Tale", name, sizeof name));
    EXPECT_STREQ("Tale.bmk", name);
    EXPECT_FALSE(BookmarkFileName("a-long-stem-name.ind", name, sizeof name));
}

// Absent says nothing; a damaged file and the bookmarks of another text
// are ignored with one line each and left as they are; a saved list reads
// back and leaves no temporary file.
TEST(BookmarkFile, OnDisk) {
    TempDir dir(true);
    BookmarkList list;
    testing::internal::CaptureStderr();
    EXPECT_EQ(BOOKMARKS_ABSENT, LoadBookmarks("none.bmk", 100, &list));
    mkdir("dir.bmk", 0755);
    EXPECT_EQ(BOOKMARKS_ABSENT, LoadBookmarks("dir.bmk", 100, &list));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());

    // Far longer than any bookmark file: refused without reading it all.
    std::string big =
        BookmarkBytes(1, 100000, Spaced(BOOKMARK_MAX, 100)) + std::string(1 << 20, 'x');
    for (const std::string& bad : {std::string("not bookmarks"), big}) {
        ASSERT_TRUE(WriteFile("bad.bmk", bad));
        testing::internal::CaptureStderr();
        EXPECT_EQ(BOOKMARKS_IGNORED, LoadBookmarks("bad.bmk", 100, &list));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(0u, err.find("bad.bmk: ignored: "));
        EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n'));
        std::string bytes;
        ASSERT_TRUE(ReadFile("bad.bmk", &bytes));
        EXPECT_EQ(bad, bytes);
    }
    EXPECT_TRUE(list.positions.empty());

    BookmarkList saved;
    saved.textLength = 1000;
    saved.positions = {10, 640};
    ASSERT_TRUE(SaveBookmarks("Tale.bmk", saved));
    struct stat info;
    EXPECT_NE(0, stat("Tale.bmk.tmp", &info));
    testing::internal::CaptureStderr();
    EXPECT_EQ(BOOKMARKS_IGNORED, LoadBookmarks("Tale.bmk", 999, &list));
    EXPECT_EQ("Tale.bmk: ignored: the bookmarks of another text\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(BOOKMARKS_LOADED, LoadBookmarks("Tale.bmk", 1000, &list));
    EXPECT_EQ(saved.positions, list.positions);

    EXPECT_FALSE(SaveBookmarks("missing/Tale.bmk", saved));
}

}  // namespace
