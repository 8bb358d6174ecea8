// Plain text streams: line pieces, kept bytes, positions, missing files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "book/book.h"
#include "book_fixtures.h"
#include "test_support.h"

using bookfix::Line;
using bookfix::ReadAll;

namespace {

struct TextFile {
    TempDir dir;
    std::string path;
    explicit TextFile(const std::string& bytes) : path(dir.File("book.txt")) {
        EXPECT_TRUE(WriteFile(path, bytes));
    }
};

TEST(NormalText, EmptyFileHasNoLines) {
    TextFile file("");
    NormalText text(file.path.c_str());
    EXPECT_EQ(text.Length(), 0);
    EXPECT_EQ(text.ReadLine(nullptr, -1), nullptr);
    EXPECT_EQ(text.Tell(), 0);
}

TEST(NormalText, LongLineComesInTwoPiecesThroughOwnBuffer) {
    std::string line(9000, 'x');
    line += "\n";
    TextFile file(line + "next\n");
    NormalText text(file.path.c_str());
    ASSERT_EQ(text.Length(), 9006);

    char* first = text.ReadLine(nullptr, -1);
    ASSERT_EQ(first, text.m_lineBuffer);
    EXPECT_EQ(strlen(first), 8191u);
    EXPECT_EQ(text.Tell(), 8191);
    char* second = text.ReadLine(nullptr, -1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::string(second), std::string(809, 'x') + "\n");
    EXPECT_EQ(text.Tell(), 9001);
    EXPECT_STREQ(text.ReadLine(nullptr, -1), "next\n");
}

TEST(NormalText, BytesPassUnchanged) {
    // CR LF stays, control and high bytes stay, last line keeps no LF.
    std::string bytes =
        "one\r\n\x1b"
        "a\x01\x80\xff two\r\nlast";
    TextFile file(bytes);
    NormalText text(file.path.c_str());
    std::vector<Line> lines = ReadAll(&text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].bytes, "one\r\n");
    EXPECT_EQ(lines[1].bytes,
              "\x1b"
              "a\x01\x80\xff two\r\n");
    EXPECT_EQ(lines[2].bytes, "last");
    EXPECT_EQ(lines[2].pos, 16);
    EXPECT_EQ(text.ReadLine(nullptr, -1), nullptr);
}

TEST(NormalText, NulInsideLineEndsCStringButNotPosition) {
    TextFile file(std::string("ab\0cd\nef\n", 9));
    NormalText text(file.path.c_str());
    char* line = text.ReadLine(nullptr, -1);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "ab");
    EXPECT_EQ(text.Tell(), 6);
    EXPECT_STREQ(text.ReadLine(nullptr, -1), "ef\n");
}

TEST(NormalText, SeekInsideLineResumesAtThatByte) {
    TextFile file("first line\nsecond line here\nthird\n");
    NormalText text(file.path.c_str());
    text.ReadLine(nullptr, -1);
    int t = text.Tell();
    text.Seek(t + 5);
    EXPECT_EQ(text.Tell(), t + 5);
    EXPECT_STREQ(text.ReadLine(nullptr, -1), "d line here\n");
}

TEST(NormalText, SeekPastEndIsNotClamped) {
    TextFile file("abc\n");
    NormalText text(file.path.c_str());
    text.Seek(100);
    EXPECT_EQ(text.Tell(), 100);
    EXPECT_EQ(text.ReadLine(nullptr, -1), nullptr);
}

TEST(NormalText, CallerBufferLimitsPieces) {
    TextFile file("abcdefgh\n");
    NormalText text(file.path.c_str());
    char buf[4];
    EXPECT_STREQ(text.ReadLine(buf, sizeof buf), "abc");
    EXPECT_STREQ(text.ReadLine(buf, sizeof buf), "def");
    EXPECT_STREQ(text.ReadLine(buf, sizeof buf), "gh\n");
    EXPECT_EQ(text.ReadLine(buf, sizeof buf), nullptr);
    EXPECT_EQ(text.ReadLine(buf, 0), nullptr);
}

TEST(NormalText, SuspendResumeKeepsPosition) {
    TextFile file("one\ntwo\nthree\n");
    NormalText text(file.path.c_str());
    text.ReadLine(nullptr, -1);
    text.Suspend();
    EXPECT_EQ(text.m_file, nullptr);
    text.Resume();
    EXPECT_EQ(text.Tell(), 4);
    EXPECT_STREQ(text.ReadLine(nullptr, -1), "two\n");
    text.Resume();  // a second Resume keeps the open file and its place
    EXPECT_STREQ(text.ReadLine(nullptr, -1), "three\n");
}

TEST(NormalText, MissingFileIsEmptyStream) {
    TempDir dir;
    std::string path = dir.File("gone.txt");
    NormalText text(path.c_str());
    EXPECT_EQ(text.Length(), 0);
    EXPECT_EQ(text.ReadLine(nullptr, -1), nullptr);
    text.Seek(0);
    EXPECT_EQ(text.Tell(), 0);
    text.Suspend();
    text.Resume();
    EXPECT_EQ(text.ReadLine(nullptr, -1), nullptr);
    EXPECT_STREQ(text.m_path, path.c_str());
}

TEST(NormalText, FileRemovedBeforeResumeGivesEmptyReads) {
    TextFile file("one\ntwo\n");
    NormalText text(file.path.c_str());
    text.ReadLine(nullptr, -1);
    text.Suspend();
    remove(file.path.c_str());
    text.Resume();
    EXPECT_EQ(text.ReadLine(nullptr, -1), nullptr);
    EXPECT_EQ(text.Tell(), 4);
    EXPECT_EQ(text.Length(), 8);
}

}  // namespace
