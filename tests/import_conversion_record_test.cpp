// The records a conversion child sends back: the author beside the book,
// and the streams no writer of ours sends refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "import/conversion_record.h"

namespace {

// Goes through the real record writer, which gives an empty string for a name that is empty or
// longer than CONVERSION_AUTHOR_MAX. Cases that need such a record on the wire therefore build it
// by hand from "A", Length and the bytes.
std::string Author(const std::string& name) {
    ImportedBook book;
    book.author = name;
    return AuthorRecord(book);
}

// An empty list gives an empty string, so the empty table below is also built by hand.
std::string Contents(const std::vector<std::string>& labels) {
    ImportedBook book;
    book.contents = labels;
    return ContentsRecord(book);
}

// A whole successful result: the start record is made from the book, then the raw title and text
// follow in that order, with nothing between them.
std::string Book(const std::string& title, const std::string& text) {
    ImportedBook book;
    book.title = title;
    book.text = text;
    return ResultRecordStart(true, book, "") + title + text;
}

// The result of a failed conversion, carrying the error in place of a book.
std::string Refusal(const std::string& error) {
    return ResultRecordStart(false, ImportedBook(), error);
}

// Four bytes, lowest first, for the length field of hand-built records: 258 gives 02 01 00 00.
std::string Length(uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(char(value >> shift));
    return bytes;
}

TEST(ConversionRecords, TheAuthorComesWithTheBook) {
    EXPECT_EQ("", Author("")) << "no author, no record";
    EXPECT_EQ("", Author(std::string(CONVERSION_AUTHOR_MAX + 1, 'a'))) << "too long to send";
    struct Case {
        const char* what;
        std::string stream;
        bool whole;
        std::string author;
    } cases[] = {
        {"author then book", Author("Mary Shelley") + Book("T", "text"), true, "Mary Shelley"},
        {"progress around it",
         ProgressRecord(1, 2) + Author("A") + ProgressRecord(2, 2) + Book("T", "x"), true, "A"},
        {"the longest author", Author(std::string(CONVERSION_AUTHOR_MAX, 'a')) + Book("T", "x"),
         true, std::string(CONVERSION_AUTHOR_MAX, 'a')},
        {"a book without", Book("T", "x"), true, ""},
        {"two authors", Author("A") + Author("B") + Book("T", "x"), false, ""},
        {"an author of a refusal", Author("A") + Refusal("not a ZIP archive"), false, ""},
        {"an empty author", "A" + Length(0) + Book("T", "x"), false, ""},
        {"an author too long",
         "A" + Length(CONVERSION_AUTHOR_MAX + 1) + std::string(CONVERSION_AUTHOR_MAX + 1, 'a') +
             Book("T", "x"),
         false, ""},
        {"an author after the book", Book("T", "x") + Author("A"), false, ""},
        {"an author alone", Author("A"), false, ""},
    };
    for (const Case& c : cases) {
        ConversionRecordReader reader;
        bool taken = true;
        // Once Take has refused a byte, the && keeps the rest of the stream from reaching the
        // reader.
        for (char byte : c.stream)  // byte by byte, as a slow pipe gives them
            taken = taken && reader.Take(&byte, 1);
        bool ok = false;
        ImportedBook book;
        std::string error;
        // A stream may be refused by Take midway or by Finish at its end; the cases don't tell
        // which. Finish is not called after a refused Take.
        bool whole = taken && reader.Finish(&ok, &book, &error);
        EXPECT_EQ(c.whole, whole) << c.what;
        // A refused stream ends its case here, so the author listed for it is never compared.
        if (!whole) continue;
        EXPECT_TRUE(ok) << c.what;
        EXPECT_EQ(c.author, book.author) << c.what;
        EXPECT_EQ("T", book.title) << c.what;
    }
}

// The contents travel too, or a book converted in its own process would
// lose the table the viewer's "c" shows.
TEST(ConversionRecords, TheContentsComeWithTheBook) {
    EXPECT_EQ("", Contents({})) << "no contents, no record";
    // The indents and the empty label must come back unchanged, which the comparison of whole
    // vectors checks.
    std::vector<std::string> labels = {"Part One", "  Chapter 1", "", "  Chapter 2"};
    struct Case {
        const char* what;
        std::string stream;
        bool whole;
        std::vector<std::string> contents;
    } cases[] = {
        {"contents then book", Contents(labels) + Book("T", "x"), true, labels},
        {"with an author and progress",
         Author("A") + ProgressRecord(1, 2) + Contents({"One"}) + Book("T", "x"), true, {"One"}},
        {"a line feed inside a label is cut there", Contents({"One\nhidden", "Two"}) + Book("T", "x"),
         true, {"One", "Two"}},
        {"two tables", Contents({"A"}) + Contents({"B"}) + Book("T", "x"), false, {}},
        {"contents of a refusal", Contents({"A"}) + Refusal("not a ZIP archive"), false, {}},
        {"an empty table", "C" + Length(0) + Book("T", "x"), false, {}},
        {"a last label without its line feed", "C" + Length(3) + "A\nB" + Book("T", "x"), false,
         {}},
        {"a table too long", "C" + Length(CONVERSION_CONTENTS_MAX + 1) + Book("T", "x"), false, {}},
        {"contents after the book", Book("T", "x") + Contents({"A"}), false, {}},
    };
    for (const Case& c : cases) {
        ConversionRecordReader reader;
        bool taken = true;
        // Reads of seven straddle the records. "C", Length(3) and "A\nB" make 8 bytes, so the
        // first read ends after the line feed and the second starts with "B" and runs on into the
        // book. The min shortens the last read to what is left.
        for (size_t at = 0; at < c.stream.size(); at += 7)  // in reads of a few bytes
            taken = taken && reader.Take(c.stream.data() + at, std::min<size_t>(7, c.stream.size() - at));
        bool ok = false;
        ImportedBook book;
        std::string error;
        bool whole = taken && reader.Finish(&ok, &book, &error);
        EXPECT_EQ(c.whole, whole) << c.what;
        if (!whole) continue;
        // A whole stream could still carry a refusal, so ok is checked apart from whole.
        EXPECT_TRUE(ok) << c.what;
        EXPECT_EQ(c.contents, book.contents) << c.what;
        // The text shows that the reader found the end of the table and took none of its bytes for
        // the book.
        EXPECT_EQ("x", book.text) << c.what;
    }
}

}  // namespace
