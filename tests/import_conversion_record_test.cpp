// The records a conversion child sends back: the author beside the book,
// and the streams no writer of ours sends refused.
#include <gtest/gtest.h>

#include <string>

#include "import/conversion_record.h"

namespace {

std::string Author(const std::string& name) {
    ImportedBook book;
    book.author = name;
    return AuthorRecord(book);
}

std::string Book(const std::string& title, const std::string& text) {
    ImportedBook book;
    book.title = title;
    book.text = text;
    return ResultRecordStart(true, book, "") + title + text;
}

std::string Refusal(const std::string& error) {
    return ResultRecordStart(false, ImportedBook(), error);
}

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
        for (char byte : c.stream)  // byte by byte, as a slow pipe gives them
            taken = taken && reader.Take(&byte, 1);
        bool ok = false;
        ImportedBook book;
        std::string error;
        bool whole = taken && reader.Finish(&ok, &book, &error);
        EXPECT_EQ(c.whole, whole) << c.what;
        if (!whole) continue;
        EXPECT_TRUE(ok) << c.what;
        EXPECT_EQ(c.author, book.author) << c.what;
        EXPECT_EQ("T", book.title) << c.what;
    }
}

}  // namespace
