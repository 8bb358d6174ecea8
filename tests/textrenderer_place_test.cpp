// The place file kept beside a page index: its bytes case by case, its
// name, and reading and writing it on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/byte_reader.h"
#include "layout/reading_place.h"
#include "test_support.h"

namespace {

bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::string Le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    return out;
}

std::string PlaceBytes(uint32_t version, int32_t length, int32_t position) {
    return "QPOS" + Le32(version) + Le32(length) + Le32(position);
}

TEST(ReadingPlace, BytesCaseByCase) {
    struct Case {
        std::string bytes;
        const char* reason;  // null: read, as length 1000 at 250
    } cases[] = {
        {PlaceBytes(1, 1000, 250), nullptr},
        {"", "shorter than a place file"},
        {PlaceBytes(1, 1000, 250).substr(0, 15), "shorter than a place file"},
        {PlaceBytes(1, 1000, 250) + "\n", "longer than a place file"},
        {"QPOT" + PlaceBytes(1, 1000, 250).substr(4), "not a place file"},
        {PlaceBytes(2, 1000, 250), "a version this program does not read"},
        {PlaceBytes(1, -1, 0), "a position outside its text"},
        {PlaceBytes(1, 1000, -1), "a position outside its text"},
        {PlaceBytes(1, 1000, 1001), "a position outside its text"},
    };
    for (const Case& c : cases) {
        ReadingPlace place = {7, 7};
        const char* reason = nullptr;
        bool ok = ParseReadingPlace(c.bytes, &place, &reason);
        EXPECT_EQ(c.reason == nullptr, ok) << PrintableBytes(c.bytes);
        if (c.reason) {
            EXPECT_STREQ(c.reason, reason) << PrintableBytes(c.bytes);
            EXPECT_EQ(7, place.position) << "left as it was";
        } else {
            EXPECT_EQ(1000, place.textLength);
            EXPECT_EQ(250, place.position);
            EXPECT_EQ(c.bytes, FormatReadingPlace(place));
        }
    }
    // The end of the text is a place; so is the start of an empty one.
    ReadingPlace place;
    const char* reason = nullptr;
    EXPECT_TRUE(ParseReadingPlace(PlaceBytes(1, 1000, 1000), &place, &reason));
    EXPECT_TRUE(ParseReadingPlace(PlaceBytes(1, 0, 0), &place, &reason));
}

TEST(ReadingPlace, NameBesideTheIndex) {
    char name[16];
    ASSERT_TRUE(ReadingPlaceName("Tale.ind", name, sizeof name));
    EXPECT_STREQ("Tale.pos", name);
    ASSERT_TRUE(ReadingPlaceName("Tale", name, sizeof name));
    EXPECT_STREQ("Tale.pos", name);
    ASSERT_TRUE(ReadingPlaceName("a.ind.ind", name, sizeof name));
    EXPECT_STREQ("a.ind.pos", name);
    EXPECT_FALSE(ReadingPlaceName("a-long-stem-name.ind", name, sizeof name));
}

// Absent says nothing; a damaged file and the place of another text are
// ignored with one line each and left as they are; a saved place reads
// back and leaves no temporary file.
TEST(ReadingPlace, OnDisk) {
    TempDir dir(true);
    ReadingPlace place = {0, 0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(PLACE_ABSENT, LoadReadingPlace("none.pos", 100, &place));
    mkdir("dir.pos", 0755);
    EXPECT_EQ(PLACE_ABSENT, LoadReadingPlace("dir.pos", 100, &place));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());

    ASSERT_TRUE(WriteFile("bad.pos", "not a place"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(PLACE_IGNORED, LoadReadingPlace("bad.pos", 100, &place));
    EXPECT_EQ("bad.pos: ignored: shorter than a place file\n",
              testing::internal::GetCapturedStderr());
    std::string bytes;
    ASSERT_TRUE(ReadFile("bad.pos", &bytes));
    EXPECT_EQ("not a place", bytes);

    ASSERT_TRUE(SaveReadingPlace("Tale.pos", ReadingPlace{1000, 640}));
    EXPECT_FALSE(FileExists("Tale.pos.tmp"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(PLACE_IGNORED, LoadReadingPlace("Tale.pos", 999, &place));
    EXPECT_EQ("Tale.pos: ignored: the place of another text\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(PLACE_LOADED, LoadReadingPlace("Tale.pos", 1000, &place));
    EXPECT_EQ(640, place.position);

    EXPECT_FALSE(SaveReadingPlace("missing/Tale.pos", ReadingPlace{1000, 640}));
    EXPECT_FALSE(FileExists("missing/Tale.pos.tmp"));
}

}  // namespace
