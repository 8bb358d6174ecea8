// The book descriptor: kinds by extension, titles, the container's chunks,
// and the container stream over its TEXT chunk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "book/book.h"
#include "book_fixtures.h"
#include "test_support.h"

using bookfix::Chunk;
using bookfix::ContainerBook;
using bookfix::Magic;
using bookfix::ReadAll;

namespace {

// A book as the reading loop holds it, its trace kept off the output; the
// book closes its own chunk file when it is put away.
struct OpenBook {
    std::string path;
    std::unique_ptr<Book> book;
    explicit OpenBook(const std::string& p) : path(p) {
        testing::internal::CaptureStderr();
        book.reset(new Book(path.c_str()));
        testing::internal::GetCapturedStderr();
    }
};

TEST(FileStem, CasesTable) {
    struct Case {
        const char* path;
        int bufSize;
        const char* stem;
    } cases[] = {
        {"books/war.and.peace.txt", 80, "war.and.peace"},
        {"books/README", 80, "README"},
        {"novel.TXT", 80, "novel"},
        {"a/b/c.pdb", 80, "c"},
        {"dotted.dir/README", 80, "README"},
        {"dotted.dir/", 80, ""},
        {"name.", 80, "name"},
        {".hidden", 80, ""},
        {"", 80, ""},
        {"books/abcdefgh.txt", 5, "abcd"},
        {"books/abcdefgh.txt", 1, ""},
    };
    for (const Case& c : cases) {
        char buf[80];
        memset(buf, 'X', sizeof buf);
        FileStem(c.path, buf, c.bufSize);
        EXPECT_STREQ(buf, c.stem) << c.path;
    }
}

TEST(Book, KindByExtension) {
    TempDir dir;
    struct Case {
        const char* name;
        BookKind kind;
        bool ok;
        const char* title;
    } cases[] = {
        {"war.and.peace.txt", KIND_PLAIN_TEXT, true, "war.and.peace"},
        {"book.pdb", KIND_PALMDOC, true, "book"},
        {"novel.TXT", KIND_CONTAINER, false, "novel"},
        {"README", KIND_CONTAINER, false, "README"},
        {"notes.txt.bak", KIND_CONTAINER, false, "notes.txt"},
        {"old.pdb~", KIND_CONTAINER, false, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The files hold plain text: only the extension decides.
        std::string path = dir.File(c.name);
        ASSERT_TRUE(WriteFile(path, "Just some text.\n"));
        OpenBook b(path);
        EXPECT_EQ(b.book->m_kind, c.kind);
        EXPECT_EQ(b.book->Ok(), c.ok);
        EXPECT_STREQ(b.book->m_title, c.title);
        EXPECT_EQ(b.book->m_chunks != nullptr, c.kind == KIND_CONTAINER);
        EXPECT_EQ(b.book->m_path, b.path.c_str());  // not copied
    }
}

TEST(Book, PlainAndPalmFilesAreNotOpenedHere) {
    testing::internal::CaptureStderr();
    Book text("/nonexistent/dir/missing.txt");
    Book palm("/nonexistent/dir/missing.pdb");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(text.Ok());
    EXPECT_TRUE(palm.Ok());
    std::unique_ptr<ITextStream> stream(text.OpenStream());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->ReadLine(nullptr, -1), nullptr);
}

TEST(Book, ContainerPrintsOpeningAndFailsWhenMissing) {
    testing::internal::CaptureStderr();
    Book book("/nonexistent/dir/README");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Opening /nonexistent/dir/README\n");
    EXPECT_FALSE(book.Ok());
    EXPECT_STREQ(book.m_title, "README");
    std::unique_ptr<ITextStream> stream(book.OpenStream());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Length(), 0);
    EXPECT_EQ(stream->ReadLine(nullptr, -1), nullptr);
}

TEST(Book, MagicDecidesOk) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"little-endian magic", ContainerBook("text\n"), true},
        {"byte-swapped magic", Chunk("BOOK", Magic(0x0CB00EDA) + Chunk("TEXT", "t")), false},
        {"magic too short",
         Chunk("BOOK", Chunk("MAGI", "\x0c\xb0") + "\x0e\xda" + Chunk("TEXT", "")), false},
        {"magic with more bytes",
         Chunk("BOOK", Chunk("MAGI",
                             "\x0c\xb0\x0e\xda"
                             "extra")),
         true},
        {"no MAGI", Chunk("BOOK", Chunk("TEXT", "t")), false},
        {"no BOOK", Magic() + Chunk("TEXT", "t"), false},
        {"BOOK after another chunk", Chunk("JUNK", "zz") + ContainerBook("t"), true},
        {"empty file", "", false},
        {"plain text", "Hello world, this is text.\n", false},
        {"BOOK length unpatched", "BOOK\xff\xff\xff\xff" + Magic() + Chunk("TEXT", "t"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File("book.qb");
        ASSERT_TRUE(WriteFile(path, c.bytes));
        OpenBook b(path);
        EXPECT_EQ(b.book->Ok(), c.ok);
        EXPECT_EQ(b.book->m_kind, KIND_CONTAINER);
    }
}

TEST(Book, TitleFromInfo) {
    TempDir dir;
    std::string longTitle(120, 'T');
    struct Case {
        const char* name;
        std::string head;  // HEAD chunk bytes, or empty for none
        std::string title;
    } cases[] = {
        {"title", Chunk("HEAD", Chunk("INFO", std::string("War and Peace\0", 14))),
         "War and Peace"},
        {"empty INFO", Chunk("HEAD", Chunk("INFO", std::string(1, '\0'))), "mybook"},
        {"no INFO", Chunk("HEAD", Chunk("AUTH", "Tolstoy")), "mybook"},
        {"no HEAD", "", "mybook"},
        {"INFO without NUL", Chunk("HEAD", Chunk("INFO", "Anna")), "Anna"},
        {"INFO of 120 bytes", Chunk("HEAD", Chunk("INFO", longTitle + '\0')),
         std::string(BOOK_TITLE_MAX - 1, 'T')},
        {"INFO after other chunks", Chunk("HEAD", Chunk("XXXX", "1") + Chunk("INFO", "Emma\0")),
         "Emma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File("mybook");
        ASSERT_TRUE(WriteFile(path, Chunk("BOOK", Magic() + c.head + Chunk("TEXT", "body\n"))));
        OpenBook b(path);
        ASSERT_TRUE(b.book->Ok());
        EXPECT_EQ(std::string(b.book->m_title), c.title);
        std::unique_ptr<ITextStream> stream(b.book->OpenStream());
        EXPECT_STREQ(stream->ReadLine(nullptr, -1), "body\n");
    }
}

TEST(Book, LongFileNameTitleIsCut) {
    TempDir dir;
    std::string name(150, 'n');
    OpenBook b(dir.File(name + ".txt"));
    EXPECT_EQ(std::string(b.book->m_title), std::string(BOOK_TITLE_MAX - 1, 'n'));
}

TEST(Book, ChunksOfOtherTagsAreSkipped) {
    TempDir dir;
    std::string path = dir.File("book");
    std::string body = Chunk("JUNK", "abc") + Magic() + Chunk("OTHR", "123456") +
                       Chunk("HEAD", Chunk("INFO", std::string("Title\0", 6))) +
                       Chunk("MORE", "x") + Chunk("TEXT", "the text\n");
    ASSERT_TRUE(WriteFile(path, Chunk("BOOK", body)));
    OpenBook b(path);
    ASSERT_TRUE(b.book->Ok());
    EXPECT_STREQ(b.book->m_title, "Title");
    EXPECT_EQ(b.book->m_textCount, 1);
    EXPECT_EQ(b.book->m_textLen[0], 9);
    std::unique_ptr<ITextStream> stream(b.book->OpenStream());
    EXPECT_STREQ(stream->ReadLine(nullptr, -1), "the text\n");
}

TEST(BookStream, OnlyFirstOfSiblingTexts) {
    TempDir dir;
    std::string path = dir.File("book");
    std::string bytes =
        Chunk("BOOK", Magic() + Chunk("TEXT", "first\nend") + Chunk("TEXT", "second\n")) +
        Chunk("TAIL", "tail\n");
    ASSERT_TRUE(WriteFile(path, bytes));
    OpenBook b(path);
    ASSERT_TRUE(b.book->Ok());
    EXPECT_EQ(b.book->m_textCount, 1);
    std::unique_ptr<ITextStream> stream(b.book->OpenStream());
    EXPECT_EQ(stream->Length(), 9);
    std::vector<bookfix::Line> lines = ReadAll(stream.get());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].bytes, "first\n");
    EXPECT_EQ(lines[1].bytes, "end");
    EXPECT_EQ(lines[1].pos, 6);
    // Past the end lands on it, though chunks follow in the file.
    stream->Seek(500);
    EXPECT_EQ(stream->Tell(), 9);
    EXPECT_EQ(stream->ReadLine(nullptr, -1), nullptr);
    stream->Seek(2);
    char buf[3];
    EXPECT_STREQ(stream->ReadLine(buf, sizeof buf), "rs");
}

TEST(BookStream, TextThatLooksLikeChunksIsStillText) {
    // The text holds bytes that form a TEXT header: still one text chunk.
    TempDir dir;
    std::string path = dir.File("book");
    std::string text = Chunk("TEXT", "inner\n") + "outer\n";
    ASSERT_TRUE(WriteFile(path, ContainerBook(text)));
    OpenBook b(path);
    EXPECT_EQ(b.book->m_textCount, 1);
    std::unique_ptr<ITextStream> stream(b.book->OpenStream());
    EXPECT_EQ(stream->Length(), (int)text.size());
    EXPECT_EQ(bookfix::Joined(ReadAll(stream.get())), text);
}

TEST(BookStream, SuspendThenReadOn) {
    TempDir dir;
    std::string path = dir.File("book");
    ASSERT_TRUE(WriteFile(path, ContainerBook("one\ntwo\nthree\n", "T") + Chunk("JUNK", "x\n")));
    for (bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "with Resume" : "without Resume");
        OpenBook b(path);
        std::unique_ptr<ITextStream> stream(b.book->OpenStream());
        EXPECT_STREQ(stream->ReadLine(nullptr, -1), "one\n");
        stream->Suspend();
        EXPECT_EQ(b.book->m_chunks->m_file, nullptr);
        stream->Suspend();  // a second Suspend keeps the first position
        if (resume) stream->Resume();
        EXPECT_EQ(stream->Tell(), 4);
        EXPECT_STREQ(stream->ReadLine(nullptr, -1), "two\n");
        EXPECT_STREQ(stream->ReadLine(nullptr, -1), "three\n");
        EXPECT_EQ(stream->ReadLine(nullptr, -1), nullptr);
    }
}

TEST(BookStream, OkContainerWithoutTextIsEmpty) {
    TempDir dir;
    std::string path = dir.File("book");
    ASSERT_TRUE(WriteFile(path, Chunk("BOOK", Magic() + Chunk("HEAD", Chunk("INFO", "T\0")))));
    OpenBook b(path);
    ASSERT_TRUE(b.book->Ok());
    EXPECT_EQ(b.book->m_textCount, 0);
    std::unique_ptr<ITextStream> stream(b.book->OpenStream());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Length(), 0);
    EXPECT_EQ(stream->ReadLine(nullptr, -1), nullptr);
    stream->Seek(10);
    EXPECT_EQ(stream->Tell(), 0);
    stream->Suspend();
    stream->Resume();
}

TEST(BookStream, TextChunkPastFileEndIsNotText) {
    TempDir dir;
    std::string path = dir.File("book");
    std::string bytes = Chunk("BOOK", Magic() + std::string("TEXT\x00\x10\x00\x00", 8) + "short\n");
    ASSERT_TRUE(WriteFile(path, bytes));
    OpenBook b(path);
    EXPECT_EQ(b.book->m_textCount, 0);
    std::unique_ptr<ITextStream> stream(b.book->OpenStream());
    EXPECT_EQ(stream->ReadLine(nullptr, -1), nullptr);
}

TEST(BookDeathTest, UnknownKindAsserts) {
    Book book("x.txt");
    book.m_kind = KIND_NONE;
    EXPECT_EXIT(book.OpenStream(), testing::ExitedWithCode(0),
                "ASSERT: 'false' failed in \\.\\\\src\\\\book\\(109\\)");
}

}  // namespace

// What is not a regular file is never a book, under any of the three names,
// and is never opened: a FIFO without a writer would hold the open, and
// /dev/zero has no end. Each stream over one is empty at once.
TEST(Book, FilesThatAreNotRegularAreRefusedUnopened) {
    TempDir dir;
    for (const char* name : {"pipe.txt", "pipe.pdb", "pipe.qbk"})
        ASSERT_EQ(mkfifo(dir.File(name).c_str(), 0600), 0) << name;
    for (const char* name : {"zero.txt", "zero.pdb", "zero.qbk"})
        ASSERT_EQ(symlink("/dev/zero", dir.File(name).c_str()), 0) << name;
    for (const char* name : {"folder.txt", "folder.pdb", "folder.qbk"})
        ASSERT_EQ(mkdir(dir.File(name).c_str(), 0700), 0) << name;
    ASSERT_EQ(symlink(dir.File("pipe.txt").c_str(), dir.File("link.txt").c_str()), 0);
    for (const char* name : {"pipe.txt", "pipe.pdb", "pipe.qbk", "zero.txt", "zero.pdb",
                             "zero.qbk", "folder.txt", "folder.pdb", "folder.qbk", "link.txt"}) {
        std::string path = dir.File(name);
        OpenBook b(path);
        EXPECT_FALSE(b.book->Ok()) << name;
        EXPECT_TRUE(IsNotRegularFile(path.c_str())) << name;
        ASSERT_NE(BookFileFault(path.c_str()), nullptr) << name;
        EXPECT_EQ(OpenBookFile(path.c_str()), nullptr) << name;
        EXPECT_EQ(errno, name[0] == 'f' ? EISDIR : ENXIO) << name;
        testing::internal::CaptureStderr();
        NormalText plain(path.c_str());
        PalmText palm(path.c_str());
        ChunkFile chunks(path.c_str());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(plain.Length(), 0) << name;
        EXPECT_EQ(plain.ReadLine(nullptr, -1), nullptr) << name;
        EXPECT_EQ(palm.Length(), 0) << name;
        EXPECT_EQ(palm.ReadLine(nullptr, -1), nullptr) << name;
        EXPECT_FALSE(chunks.EnsureOpen()) << name;
        EXPECT_FALSE(ContainerIsWhole(path.c_str())) << name;
    }
    std::string text = dir.File("plain.txt");
    ASSERT_TRUE(WriteFile(text, "a line\n"));
    EXPECT_FALSE(IsNotRegularFile(text.c_str()));
    EXPECT_FALSE(IsNotRegularFile(dir.File("missing.txt").c_str()))
        << "a missing file is not refused here";
    EXPECT_EQ(BookFileFault(text.c_str()), nullptr);
    long long size = 0;
    FILE* file = OpenBookFile(text.c_str(), &size);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(size, 7);
    char line[16];
    EXPECT_STREQ(fgets(line, sizeof line, file), "a line\n") << "read as any file once opened";
    fclose(file);
}

// A MAGI header claiming 4,000 bytes over the magic and a short TEXT.
std::string LongMagi() {
    std::string magi = Magic() + Chunk("TEXT", "t");
    magi[4] = (char)0xA0;  // 4000 = 0x0FA0, little-endian
    magi[5] = 0x0F;
    return magi;
}

// The check the conversion cache makes of a stored copy: the BOOK chunk
// ends at the end of the file and MAGI comes first with the magic.
TEST(Book, ContainerIsWholeOnlyWhenItsOuterChunkFitsTheFile) {
    TempDir dir;
    std::string whole = ContainerBook("some text\n", "Title");
    struct Case {
        const char* what;
        std::string bytes;
        bool whole;
    } cases[] = {
        {"as written", whole, true},
        {"no title", ContainerBook("x"), true},
        {"cut short", whole.substr(0, whole.size() - 1), false},
        {"grown", whole + "x", false},
        {"headers only", whole.substr(0, 20), false},
        {"MAGI not first", Chunk("BOOK", Chunk("HEAD", "") + Magic() + Chunk("TEXT", "t")), false},
        {"magic of the other byte order", Chunk("BOOK", Magic(0x0CB00EDA) + Chunk("TEXT", "t")),
         false},
        {"MAGI of 2 bytes", Chunk("BOOK", Chunk("MAGI", "\x0C\xB0") + Chunk("TEXT", "tt")), false},
        {"MAGI longer than BOOK", Chunk("BOOK", LongMagi()), false},
        {"another outer tag", Chunk("KOOB", Magic() + Chunk("TEXT", "t")), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        std::string path = dir.File("copy.qbk");
        ASSERT_TRUE(WriteFile(path, c.bytes));
        EXPECT_EQ(ContainerIsWhole(path.c_str()), c.whole) << c.what;
    }
    EXPECT_FALSE(ContainerIsWhole(dir.File("missing.qbk").c_str()));
}

// The kinds the first bytes show, for the book tool.
TEST(Book, KindForContent) {
    std::string palm(78, '\0');
    palm.replace(60, 8, "TEXtREAd");
    std::string teal = palm;
    teal.replace(64, 4, "TlDc");
    std::string mobi = palm;
    mobi.replace(60, 8, "BOOKMOBI");
    // A container whose title happens to put "TEXt" where a Palm database
    // keeps its type.
    std::string palmTyped = ContainerBook(std::string(80, 'x'));
    palmTyped.replace(60, 4, "TEXt");
    std::string palmNamedBook = palm;
    palmNamedBook.replace(0, 8, std::string("BOOK\x10\0\0\0", 8));
    struct Case {
        const char* what;
        std::string head;
        BookKind kind;
    } cases[] = {
        {"PalmDoc", palm, KIND_PALMDOC},
        {"TealDoc", teal, KIND_PALMDOC},
        {"MOBI", mobi, KIND_NONE},
        {"container", ContainerBook("t"), KIND_CONTAINER},
        {"container with TEXt at 60", palmTyped, KIND_CONTAINER},
        {"PalmDoc named BOOK without MAGI", palmNamedBook, KIND_PALMDOC},
        {"text that starts with BOOK", "BOOK of hours\n", KIND_NONE},
        {"damaged container", "BOOK" + std::string("\xF0\xFF\xFF\xFF", 4), KIND_NONE},
        {"short", "BOO", KIND_NONE},
        {"plain text", "Once upon a time\n", KIND_NONE},
        {"empty", "", KIND_NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BookKindForContent(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()),
                  c.kind)
            << c.what;
    }
}
