// PalmDoc files made by an independent encoder, Debian's txt2pdbdoc, read
// back through PalmText byte for byte, with seeks at random positions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "book/book.h"
#include "book_fixtures.h"
#include "test_support.h"

namespace {

bool HaveTxt2PdbDoc() {
    return system("command -v txt2pdbdoc >/dev/null 2>&1") == 0;
}

// Skips locally when the tool is missing; under CI that is a failure.
#define REQUIRE_TXT2PDBDOC()                                                            \
    do {                                                                                \
        if (!HaveTxt2PdbDoc()) {                                                        \
            if (getenv("CI"))                                                           \
                FAIL() << "txt2pdbdoc is not installed (apt-get install "               \
                          "txt2pdbdoc); the interoperability tests need it";            \
            GTEST_SKIP() << "txt2pdbdoc is not installed (apt-get install txt2pdbdoc)"; \
        }                                                                               \
    } while (0)

// Text with lines of 0 to 300 bytes, some far longer, of printable bytes and
// the given extra bytes.
std::string SampleText(unsigned seed, int size, const std::string& extra) {
    std::mt19937 rng(seed);
    std::string alphabet = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ,.;'!?0123456789    " + extra;
    std::string text;
    while ((int)text.size() < size) {
        int length = rng() % 20 == 0 ? 2000 + rng() % 6000 : rng() % 300;
        for (int i = 0; i < length; ++i)
            text += alphabet[rng() % alphabet.size()];
        text += '\n';
    }
    return text;
}

std::string Shell(const std::string& s) {
    return "'" + s + "'";
}

void CheckReadsBack(const std::string& pdb, const std::string& source, unsigned seed) {
    testing::internal::CaptureStderr();
    PalmText text(pdb.c_str());
    std::vector<bookfix::Line> lines = bookfix::ReadAll(&text, PALM_LINE_BUFFER_SIZE);
    EXPECT_EQ(text.Length(), (int)source.size());
    EXPECT_TRUE(bookfix::Joined(lines) == source) << "decoded text differs from the source";
    for (const bookfix::Line& line : lines) {
        ASSERT_EQ(line.bytes, source.substr(line.pos, line.bytes.size()));
    }

    std::mt19937 rng(seed);
    for (int i = 0; i < 200; ++i) {
        int pos = (int)(rng() % source.size());
        text.Seek(pos);
        ASSERT_EQ(text.Tell(), pos);
        char* line = text.ReadLine(nullptr, -1);
        ASSERT_NE(line, nullptr);
        size_t end = source.find('\n', pos);
        std::string expected = source.substr(pos, end == std::string::npos ? end : end - pos + 1);
        expected = expected.substr(0, PALM_LINE_BUFFER_SIZE - 1);
        ASSERT_EQ(std::string(line), expected) << "at " << pos;
        ASSERT_EQ(text.Tell(), pos + (int)expected.size());
    }
    testing::internal::GetCapturedStderr();
}

TEST(Txt2PdbDoc, CompressedAndStoredReadBack) {
    REQUIRE_TXT2PDBDOC();
    TempDir dir;
    struct Case {
        const char* name;
        const char* flags;
        std::string text;
    } cases[] = {
        {"compressed", "-b", SampleText(1, 60000, "")},
        {"stored", "-b -c", SampleText(2, 30000, "")},
        {"compressed, high and control bytes", "-b",
         SampleText(3, 40000, "\x01\x02\x08\x1b\x7f\x80\xa9\xe9\xfc\xff\r")},
        {"compressed, all high bytes", "-b", SampleText(4, 20000, std::string(60, '\xe4'))},
        {"stored, high bytes", "-b -c", SampleText(5, 20000, "\xe4\xf6\xfc\r\x05")},
        {"one short line", "-b", "Hello, world.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string txt = dir.File("source.txt"), pdb = dir.File("book.pdb");
        ASSERT_TRUE(WriteFile(txt, c.text));
        std::string cmd = std::string("txt2pdbdoc ") + c.flags + " 'Test book' " + Shell(txt) +
                          " " + Shell(pdb) + " >/dev/null 2>&1";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        CheckReadsBack(pdb, c.text, 7);
    }
}

TEST(Txt2PdbDoc, DecodesOurTestDatabases) {
    // The other way round: the databases the tests build are PalmDoc as
    // txt2pdbdoc reads it, so the fixtures test the real format.
    REQUIRE_TXT2PDBDOC();
    TempDir dir;
    std::string text = SampleText(9, 20000, "\x80\xe9\x01");
    for (bookfix::PalmMode mode : {bookfix::PALM_STORED, bookfix::PALM_ENCODED}) {
        std::string pdb = dir.File("ours.pdb"), out = dir.File("out.txt");
        ASSERT_TRUE(WriteFile(pdb, bookfix::PalmBook(text, mode)));
        std::string cmd = "txt2pdbdoc -d " + Shell(pdb) + " " + Shell(out) + " >/dev/null 2>&1";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        EXPECT_TRUE(ReadFileOr(out) == text) << "mode " << mode;
    }
}

}  // namespace
