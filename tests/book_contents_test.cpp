// The table of contents chunk: encoded, decoded, refused when damaged,
// written into a container book and found there again, and made from an
// importer's labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/book.h"
#include "book/book_contents.h"
#include "book/book_pack.h"
#include "book_fixtures.h"
#include "test_support.h"

namespace {

// Extras of contents alone, kept while the write that borrows them runs.
const ContainerExtras* Extras(const BookContents* contents) {
    static ContainerExtras extras;
    extras = ContainerExtras();
    extras.contents = contents;
    return &extras;
}

std::string Le(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back((char)(value >> (8 * i)));
    return out;
}

// One entry's bytes as the layout gives them.
std::string Entry(int level, uint32_t position, const std::string& label) {
    return Le((uint32_t)level, 1) + Le(position, 4) + Le((uint32_t)label.size(), 2) + label;
}

BookContents Sample() {
    BookContents contents;
    contents.entries = {{0, 0, "Genesis"}, {1, 40, "Chapter 1"}, {1, 90, "Chapter 2 \xC3\xA9"}};
    return contents;
}

std::string Labels(const BookContents& contents) {
    std::string out;
    for (const ContentsEntry& e : contents.entries)
        out += std::to_string(e.level) + ":" + std::to_string(e.position) + ":" + e.label + ";";
    return out;
}

TEST(ContentsChunk, EncodesTheLayoutAndReadsItBack) {
    std::string bytes = EncodeContents(Sample());
    EXPECT_EQ(bytes, Le(3, 4) + Entry(0, 0, "Genesis") + Entry(1, 40, "Chapter 1") +
                         Entry(1, 90, "Chapter 2 \xC3\xA9"));
    BookContents back;
    std::string fault;
    ASSERT_TRUE(DecodeContents(bytes, 100, &back, &fault)) << fault;
    EXPECT_EQ(Labels(back), Labels(Sample()));
}

TEST(ContentsChunk, EncodingHoldsEntriesToTheBounds) {
    BookContents contents;
    contents.entries = {{40, -5, std::string(CONTENTS_LABEL_MAX - 1, 'x') + "\xC3\xA9 more"},
                        {2, 7, "two\nlines"},
                        {0, 8, "cut \xC3 here"}};
    BookContents back;
    std::string fault;
    ASSERT_TRUE(DecodeContents(EncodeContents(contents), 10, &back, &fault)) << fault;
    ASSERT_EQ(back.entries.size(), 3u);
    EXPECT_EQ(back.entries[0].level, CONTENTS_LEVEL_MAX);
    EXPECT_EQ(back.entries[0].position, 0);
    EXPECT_EQ(back.entries[0].label, std::string(CONTENTS_LABEL_MAX - 1, 'x'));
    EXPECT_EQ(back.entries[1].label, "two");
    EXPECT_EQ(back.entries[2].label, "cut ");
}

TEST(ContentsChunk, DamagedDataIsRefusedWithItsFault) {
    const std::string good = Entry(0, 5, "One");
    struct Case {
        const char* what;
        std::string data;
        const char* fault;  // a part of the message
    } cases[] = {
        {"empty", "", "too short"},
        {"count cut", Le(1, 2), "too short"},
        {"count past the bytes", Le(2, 4) + good, "cannot fit"},
        {"huge count", Le(0xFFFFFFFF, 4) + good, "cannot fit"},
        {"label cut", Le(1, 4) + good.substr(0, good.size() - 1), "cut short"},
        {"header cut", Le(2, 4) + good + std::string(7, '\0').substr(0, 3) + "abcd", "cut short"},
        {"level", Le(1, 4) + Entry(CONTENTS_LEVEL_MAX + 1, 0, "x"), "level 17"},
        {"position past the text", Le(1, 4) + Entry(0, 101, "x"), "position 101"},
        {"negative position", Le(1, 4) + Entry(0, 0x80000000u, "x"), "outside the text"},
        {"bad UTF-8", Le(1, 4) + Entry(0, 0, "a\xC3"), "UTF-8"},
        {"line feed", Le(1, 4) + Entry(0, 0, "a\nb"), "UTF-8"},
        {"long label", Le(1, 4) + Entry(0, 0, std::string(CONTENTS_LABEL_MAX + 1, 'a')), "UTF-8"},
        {"trailing bytes", Le(1, 4) + good + "z", "after the last entry"},
    };
    for (const Case& c : cases) {
        BookContents back;
        back.entries = {{0, 0, "stale"}};
        std::string fault;
        EXPECT_FALSE(DecodeContents(c.data, 100, &back, &fault)) << c.what;
        EXPECT_TRUE(back.entries.empty()) << c.what;
        EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
    }
    BookContents none;
    std::string fault;
    EXPECT_TRUE(DecodeContents(Le(0, 4), 0, &none, &fault));
    EXPECT_TRUE(DecodeContents(Le(1, 4) + Entry(0, 100, ""), 100, &none, &fault)) << fault;
}

TEST(ContentsChunk, TravelsInAContainerBookThatStillOpens) {
    TempDir dir;
    std::string path = dir.File("kjv.qbk"), error, fault;
    std::string text(100, 'a');
    BookContents contents = Sample();
    ASSERT_TRUE(WriteContainerBook(path.c_str(), "KJV", text, &error, Extras(&contents))) << error;
    BookContents back;
    EXPECT_EQ(ReadBookContents(path.c_str(), &back, &fault), CONTENTS_READ) << fault;
    EXPECT_EQ(Labels(back), Labels(contents));
    Book book(path.c_str());
    ASSERT_TRUE(book.Ok());
    ITextStream* stream = book.OpenStream();
    EXPECT_EQ(bookfix::Joined(bookfix::ReadAll(stream)), text);
    delete stream;
    Inspection inspection;
    InspectContainer(ReadFileOr(path), &inspection);
    EXPECT_TRUE(inspection.faults.empty());
    std::string lines;
    for (const std::string& line : inspection.lines)
        lines += line + "\n";
    EXPECT_NE(lines.find("contents: 3\n  Genesis (at 0)\n    Chapter 1 (at 40)\n"),
              std::string::npos)
        << lines;

    // Without entries the book is the one written before contents existed.
    std::string plain = dir.File("plain.qbk"), bare = dir.File("bare.qbk");
    BookContents empty;
    ASSERT_TRUE(WriteContainerBook(plain.c_str(), "KJV", text, &error, Extras(&empty)));
    ASSERT_TRUE(WriteContainerBook(bare.c_str(), "KJV", text, &error));
    EXPECT_EQ(ReadFileOr(plain), ReadFileOr(bare));
    EXPECT_EQ(ReadBookContents(bare.c_str(), &back, &fault), CONTENTS_NONE);
}

TEST(ContentsChunk, ADamagedChunkLeavesTheBookReadable) {
    TempDir dir;
    std::string path = dir.File("bad.qbk"), error, fault;
    BookContents contents = Sample();
    ASSERT_TRUE(WriteContainerBook(path.c_str(), "Bad", std::string(100, 'a'), &error, Extras(&contents)));
    std::string bytes = ReadFileOr(path);
    size_t toc = bytes.find("TOC ");
    ASSERT_NE(toc, std::string::npos);
    bytes[toc + CHUNK_HEADER_SIZE + 4 + 1] = (char)0xFF;  // the first entry's position
    WriteFile(path, bytes);
    BookContents back;
    EXPECT_EQ(ReadBookContents(path.c_str(), &back, &fault), CONTENTS_DAMAGED);
    EXPECT_NE(fault.find("entry 0"), std::string::npos) << fault;
    EXPECT_TRUE(back.entries.empty());
    Book book(path.c_str());
    EXPECT_TRUE(book.Ok());
    Inspection inspection;
    InspectContainer(bytes, &inspection);
    ASSERT_EQ(inspection.faults.size(), 1u);
    EXPECT_NE(inspection.faults[0].find("TOC"), std::string::npos);
}

TEST(ContentsChunk, LabelsOfAConversionLeadToItsChapterMarks) {
    const std::string mark = CHAPTER_MARK;
    // The first chapter starts the text without a mark; two more follow.
    std::string text =
        "One\nbody\n" + mark + "Two\nbody\n" + mark + "Three\n\x0b\x11\x03 Part b\x01 \nb\n";
    int32_t two = (int32_t)text.find(mark) + 2, three = (int32_t)text.rfind(mark) + 2;
    struct Case {
        std::vector<std::string> labels;
        std::string expected;
    } cases[] = {
        {{"One", "Two", "Three"},
         "0:0:One;0:" + std::to_string(two) + ":Two;0:" + std::to_string(three) + ":Three;"},
        // A single top entry over its chapters; sections follow their chapter.
        {{"Book", "  One", "    a", "  Two", "  Three", "    b"},
         "0:0:Book;1:0:One;2:0:a;1:" + std::to_string(two) + ":Two;1:" + std::to_string(three) +
             ":Three;2:" + std::to_string(text.find("\nb\n") + 1) + ":b;"},
        // Indented as a whole: levels count from the least indented. As
        // many entries as marks: the text before the first mark is a preface.
        {{"  One", "  Two"},
         "0:" + std::to_string(two) + ":One;0:" + std::to_string(three) + ":Two;"},
        // More entries than chapters: the rest stay at the last.
        {{"A", "B", "C", "D"},
         "0:0:A;0:" + std::to_string(two) + ":B;0:" + std::to_string(three) +
             ":C;0:" + std::to_string(three) + ":D;"},
        {{}, ""},
        {{}, ""},
    };
    // A section leads to the line showing its label inside its chapter
    // (not to "Two" in chapter 2), after the entry before it.
    std::string partB = std::to_string(text.find("\x0b\x11"));
    cases[5] = {{"One", "Two", "  Three", "Three", "  Part b", "  Part b", "  Two"},
                "0:0:One;0:" + std::to_string(two) + ":Two;1:" + std::to_string(two) +
                    ":Three;0:" + std::to_string(three) + ":Three;1:" + partB +
                    ":Part b;1:" + partB + ":Part b;1:" + partB + ":Two;"};
    for (const Case& c : cases)
        EXPECT_EQ(Labels(ContentsFromLabels(c.labels, text)), c.expected);
    EXPECT_EQ(ChapterMarkPositions(text), (std::vector<int32_t>{two - 2, three - 2}));
    EXPECT_TRUE(ChapterMarkPositions("a" + mark + "\n").empty());
}

}  // namespace
