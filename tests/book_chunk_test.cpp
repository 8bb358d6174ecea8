// The chunk file: searching, positions relative to the current chunk, line
// reads cut at the chunk's end, hostile lengths, and writing mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <unistd.h>

#include "book/book.h"
#include "book_fixtures.h"
#include "test_support.h"

using bookfix::Chunk;
using bookfix::PutLe32;

namespace {

struct ChunkFixture {
    TempDir dir;
    std::string path;
    explicit ChunkFixture(const std::string& bytes) : path(dir.File("book.qb")) {
        EXPECT_TRUE(WriteFile(path, bytes));
    }
};

long FilePos(ChunkFile& chunks) {
    return chunks.m_file ? ftell(chunks.m_file) : -1;
}

int OpenCount(ChunkFile& chunks) {
    return (int)(chunks.m_top - &chunks.m_levels[0]);
}

std::string Header(const std::string& tag, int32_t length) {
    std::string out = tag;
    PutLe32(&out, (uint32_t)length);
    return out;
}

TEST(ChunkFile, OpensLazilyAndPrintsNothingElse) {
    ChunkFixture file(Chunk("BOOK", ""));
    testing::internal::CaptureStderr();
    ChunkFile chunks(file.path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Opening " + file.path + "\n");
    EXPECT_EQ(chunks.m_file, nullptr);
    EXPECT_FALSE(chunks.m_writing);
    EXPECT_TRUE(chunks.EnsureOpen());
    EXPECT_EQ(FilePos(chunks), 0);
}

TEST(ChunkFile, EmptyBookHasNoChildren) {
    ChunkFixture file(Chunk("BOOK", ""));
    ChunkFile chunks(file.path.c_str());
    ASSERT_TRUE(chunks.Enter("BOOK"));
    EXPECT_EQ(chunks.m_chunkLength, 0);
    EXPECT_FALSE(chunks.Enter("MAGI"));
    EXPECT_EQ(FilePos(chunks), 8);
    EXPECT_EQ(OpenCount(chunks), 1);
    EXPECT_STREQ(chunks.m_tag, "BOOK");
}

TEST(ChunkFile, NullTagEntersNextChunk) {
    ChunkFixture file(Chunk("BOOK", Chunk("ABCD", "xyz") + Chunk("TEXT", "t")));
    ChunkFile chunks(file.path.c_str());
    ASSERT_TRUE(chunks.Enter("BOOK"));
    ASSERT_TRUE(chunks.Enter(nullptr));
    EXPECT_STREQ(chunks.m_tag, "ABCD");
    EXPECT_EQ(chunks.m_chunkLength, 3);
    EXPECT_EQ(chunks.m_chunkStart, 16);
}

TEST(ChunkFile, SearchSkipsSiblingsAndGoesOnPastEnclosingChunk) {
    std::string bytes =
        Chunk("BOOK", Chunk("AAAA", "1234") + Chunk("BBBB", "")) + Chunk("CCCC", "after");
    ChunkFixture file(bytes);
    ChunkFile chunks(file.path.c_str());
    ASSERT_TRUE(chunks.Enter("BOOK"));
    ASSERT_TRUE(chunks.Enter("BBBB"));
    chunks.Leave();
    ASSERT_TRUE(chunks.Enter("CCCC"));  // beyond BOOK's end
    char buf[16];
    EXPECT_EQ(chunks.ReadBlock(buf), 5);
    EXPECT_EQ(std::string(buf, 5), "after");
    EXPECT_EQ(OpenCount(chunks), 2);
}

TEST(ChunkFile, FailedSearchRestoresEverything) {
    // Each case: a search that must fail, from inside a chunk "OUTR".
    struct Case {
        const char* name;
        std::string after;  // what follows the entered chunk's header
    } cases[] = {
        {"no match", Chunk("AAAA", "12") + Chunk("BBBB", "3")},
        {"truncated header", Chunk("AAAA", "12") + "TE"},
        {"negative length", Chunk("AAAA", "12") + Header("ZZZZ", -10) + Chunk("TEXT", "")},
        {"length past end", Header("ZZZZ", 1000) + Chunk("TEXT", "")},
        {"huge length", Header("ZZZZ", 0x7FFFFFF0) + Chunk("TEXT", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkFixture file(Chunk("OUTR", "abc") + c.after);
        ChunkFile chunks(file.path.c_str());
        ASSERT_TRUE(chunks.Enter("OUTR"));
        chunks.Leave();
        long pos = FilePos(chunks);
        EXPECT_FALSE(chunks.Enter("TEXT"));
        EXPECT_EQ(FilePos(chunks), pos);
        EXPECT_EQ(OpenCount(chunks), 0);
        EXPECT_STREQ(chunks.m_tag, "OUTR");
        EXPECT_EQ(chunks.m_chunkStart, 8);
        EXPECT_EQ(chunks.m_chunkLength, 3);
        EXPECT_EQ(chunks.Tell(), 3);
        char buf[8];
        EXPECT_EQ(chunks.ReadLine(buf, sizeof buf), nullptr);
    }
}

TEST(ChunkFile, PositionsAreRelativeAndClampedToTheChunk) {
    ChunkFixture file(Chunk("BOOK", Chunk("TEXT", std::string(100, 'a'))) + Chunk("MORE", "zz"));
    ChunkFile chunks(file.path.c_str());
    ASSERT_TRUE(chunks.Enter("BOOK"));
    ASSERT_TRUE(chunks.Enter("TEXT"));
    EXPECT_EQ(chunks.Tell(), 0);
    chunks.Seek(250);
    EXPECT_EQ(chunks.Tell(), 100);
    char buf[256];
    EXPECT_EQ(chunks.ReadLine(buf, sizeof buf), nullptr);
    chunks.Seek(-5);
    EXPECT_EQ(chunks.Tell(), 0);
    chunks.Seek(98);
    EXPECT_STREQ(chunks.ReadLine(buf, sizeof buf), "aa");
}

TEST(ChunkFile, LineReadStopsAtChunkEnd) {
    ChunkFixture file(Chunk("TEXT", "one\ntwo") + Chunk("NEXT", "three\n"));
    ChunkFile chunks(file.path.c_str());
    ASSERT_TRUE(chunks.Enter("TEXT"));
    char buf[64];
    EXPECT_STREQ(chunks.ReadLine(buf, sizeof buf), "one\n");
    EXPECT_STREQ(chunks.ReadLine(buf, sizeof buf), "two");
    EXPECT_EQ(chunks.Tell(), 7);
    EXPECT_EQ(chunks.ReadLine(buf, sizeof buf), nullptr);
    // A small buffer gives pieces, still cut at the end.
    chunks.Seek(0);
    char small[3];
    EXPECT_STREQ(chunks.ReadLine(small, sizeof small), "on");
    EXPECT_STREQ(chunks.ReadLine(small, sizeof small), "e\n");
    EXPECT_STREQ(chunks.ReadLine(small, sizeof small), "tw");
    EXPECT_STREQ(chunks.ReadLine(small, sizeof small), "o");
    EXPECT_EQ(chunks.ReadLine(small, sizeof small), nullptr);
}

TEST(ChunkFile, LeaveKeepsCurrentChunk) {
    ChunkFixture file(Chunk("BOOK", Chunk("HEAD", "12345") + Chunk("TEXT", "x")));
    ChunkFile chunks(file.path.c_str());
    ASSERT_TRUE(chunks.Enter("BOOK"));
    ASSERT_TRUE(chunks.Enter("HEAD"));
    chunks.Leave();
    EXPECT_EQ(chunks.Tell(), 5);
    EXPECT_EQ(FilePos(chunks), 8 + 8 + 5);
    ASSERT_TRUE(chunks.Enter("TEXT"));
}

TEST(ChunkFile, LeaveWithNothingOpenDoesNothing) {
    ChunkFixture file(Chunk("BOOK", "abcdef"));
    ChunkFile chunks(file.path.c_str());
    ASSERT_TRUE(chunks.Enter("BOOK"));
    chunks.Leave();
    long pos = FilePos(chunks);
    chunks.Leave();
    chunks.Leave();
    EXPECT_EQ(FilePos(chunks), pos);
    EXPECT_EQ(OpenCount(chunks), 0);
}

TEST(ChunkFile, AtMostThirtyOneChunksOpen) {
    std::string bytes = "leaf";
    for (int i = 0; i < 40; ++i)
        bytes = Chunk("NEST", bytes);
    ChunkFixture file(bytes);
    ChunkFile chunks(file.path.c_str());
    for (int i = 0; i < CHUNK_LEVELS - 1; ++i)
        ASSERT_TRUE(chunks.Enter("NEST")) << i;
    long pos = FilePos(chunks);
    EXPECT_FALSE(chunks.Enter("NEST"));
    EXPECT_EQ(FilePos(chunks), pos);
    EXPECT_EQ(OpenCount(chunks), CHUNK_LEVELS - 1);
    chunks.Close();
    EXPECT_EQ(OpenCount(chunks), 0);
}

TEST(ChunkFile, BlockAndValueReads) {
    std::string magic;
    PutLe32(&magic, 0xDA0EB00C);
    ChunkFixture file(Chunk("MAGI", magic + "rest") + "\x01\x02");
    ChunkFile chunks(file.path.c_str());
    ASSERT_TRUE(chunks.Enter("MAGI"));
    EXPECT_EQ((uint32_t)chunks.ReadU32(), 0xDA0EB00Cu);
    char buf[16] = {};
    EXPECT_EQ(chunks.ReadBlock(buf), 4);  // the rest only
    EXPECT_EQ(std::string(buf, 4), "rest");
    EXPECT_EQ(chunks.ReadBlock(buf), 0);
    chunks.Seek(0);
    EXPECT_EQ(chunks.ReadBlock(buf, 3), 3);
    chunks.Leave();
    EXPECT_EQ(chunks.ReadU32(), 0);  // two bytes left in the file
}

TEST(ChunkFile, ShortBlockOnTruncatedChunk) {
    // The length is checked against the file when searching, so the file
    // is cut after the chunk has been entered.
    ChunkFixture file(Chunk("DATA", "abcdefgh"));
    ChunkFile chunks(file.path.c_str());
    ASSERT_TRUE(chunks.Enter("DATA"));
    chunks.m_savedPos = (int)ftell(chunks.m_file);
    fclose(chunks.m_file);
    chunks.m_file = nullptr;
    ASSERT_EQ(truncate(file.path.c_str(), 12), 0);
    char buf[16];
    EXPECT_EQ(chunks.ReadBlock(buf), 4);
}

TEST(ChunkFile, ReopensAtSavedPosition) {
    ChunkFixture file(Chunk("TEXT", "one\ntwo\n"));
    ChunkFile chunks(file.path.c_str());
    ASSERT_TRUE(chunks.Enter("TEXT"));
    char buf[16];
    chunks.ReadLine(buf, sizeof buf);
    chunks.m_savedPos = (int)ftell(chunks.m_file);
    fclose(chunks.m_file);
    chunks.m_file = nullptr;
    EXPECT_STREQ(chunks.ReadLine(buf, sizeof buf), "two\n");
    EXPECT_EQ(chunks.Tell(), 8);
}

TEST(ChunkFile, MissingFileGivesFailureResults) {
    TempDir dir;
    std::string path = dir.File("none");
    ChunkFile chunks(path.c_str());
    char buf[8];
    EXPECT_FALSE(chunks.EnsureOpen());
    EXPECT_FALSE(chunks.Enter("BOOK"));
    EXPECT_FALSE(chunks.Enter(nullptr));
    chunks.Leave();
    EXPECT_EQ(OpenCount(chunks), 0);
    EXPECT_EQ(chunks.ReadU32(), 0);
    EXPECT_EQ(chunks.ReadBlock(buf), -1);
    EXPECT_EQ(chunks.Tell(), -1);
    EXPECT_EQ(chunks.ReadLine(buf, sizeof buf), nullptr);
    EXPECT_FALSE(chunks.Write("x", 1));
    chunks.Close();
}

TEST(ChunkFileWriting, SixteenByteExample) {
    TempDir dir;
    std::string path = dir.File("out.qb");
    ChunkFile chunks(path.c_str(), true);
    ASSERT_TRUE(chunks.Enter("BOOK"));
    ASSERT_TRUE(chunks.Enter("HEAD"));
    chunks.Leave();
    chunks.Leave();
    chunks.Close();
    EXPECT_EQ(ReadFileOr(path), std::string("BOOK\x08\0\0\0HEAD\0\0\0\0", 16));
}

TEST(ChunkFileWriting, WrittenBookReadsBack) {
    TempDir dir;
    std::string path = dir.File("out.qb");
    {
        ChunkFile writer(path.c_str(), true);
        ASSERT_TRUE(writer.Enter("BOOK"));
        ASSERT_TRUE(writer.Enter("MAGI"));
        ASSERT_TRUE(writer.Write("\x0c\xb0\x0e\xda", 4));
        writer.Leave();
        ASSERT_TRUE(writer.Enter("TEXT"));
        ASSERT_TRUE(writer.Write("hello\n", 6));
        ASSERT_TRUE(writer.Write("", 0));
        // Close stores the lengths of TEXT and BOOK, still open here.
        writer.Close();
    }
    std::string expected =
        Chunk("BOOK", Chunk("MAGI", "\x0c\xb0\x0e\xda") + Chunk("TEXT", "hello\n"));
    EXPECT_EQ(ReadFileOr(path), expected);
}

TEST(ChunkFileWriting, WriterDoesNotReopenAfterClose) {
    TempDir dir;
    std::string path = dir.File("out.qb");
    ChunkFile writer(path.c_str(), true);
    ASSERT_TRUE(writer.Enter("BOOK"));
    writer.Close();
    std::string written = ReadFileOr(path);
    EXPECT_EQ(written, Chunk("BOOK", ""));
    EXPECT_FALSE(writer.Enter("MORE"));
    EXPECT_FALSE(writer.Write("x", 1));
    writer.Close();
    EXPECT_EQ(ReadFileOr(path), written);
}

TEST(ChunkFileWriting, RefusesWhatCannotBeWritten) {
    TempDir dir;
    std::string path = dir.File("out.qb");
    ChunkFile writer(path.c_str(), true);
    EXPECT_FALSE(writer.Enter(nullptr));
    EXPECT_FALSE(writer.Enter("AB"));
    EXPECT_FALSE(writer.Write("x", -1));
    for (int i = 0; i < CHUNK_LEVELS - 1; ++i)
        ASSERT_TRUE(writer.Enter("NEST"));
    EXPECT_FALSE(writer.Enter("NEST"));
    writer.Close();
    std::string bytes = ReadFileOr(path);
    ASSERT_EQ(bytes.size(), 8u * (CHUNK_LEVELS - 1));
    // The outermost length counts the 30 nested headers.
    EXPECT_EQ(bytes.substr(0, 8), Header("NEST", 8 * (CHUNK_LEVELS - 2)));

    ChunkFixture file(Chunk("BOOK", ""));
    ChunkFile reader(file.path.c_str());
    EXPECT_FALSE(reader.Write("x", 1));
}

}  // namespace
