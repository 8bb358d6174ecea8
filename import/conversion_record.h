// What a conversion run in another process sends back through a pipe:
// records, integers little-endian,
//   'P' u64 done, u64 total                     how far the conversion has come
//   'A' u32 length L, L bytes                   the book's author (1 to
//                                               CONVERSION_AUTHOR_MAX bytes), at
//                                               most once, and only before a 'B'
//   'C' u32 length L, L bytes                   the book's contents, each label
//                                               ended by a line feed, the last
//                                               one too (1 to
//                                               CONVERSION_CONTENTS_MAX bytes), at
//                                               most once, and only before a 'B'
//   'I' u32 length L, L bytes                   the book's pictures, as a PICS chunk's data
//                                               (book/book_pictures.h), at most once, just before B
//   'B' u8 truncated (0 or 1), u32 title length T, u32 text length X, T + X bytes
//   'E' u32 length L, L bytes                   the converter's one line
// where B or E comes last. The reading side takes the bytes as they come
// and trusts none of them: the writer may be a process that a hostile book
// took over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "import/import.h"

// No record is larger: a book's text stops at the 16 MiB a page table
// addresses, and its title and error line are short.
const uint32_t CONVERSION_RECORD_MAX = 64u << 20;
const size_t CONVERSION_PROGRESS_RECORD_SIZE = 17;
// An author's name is a line of metadata; one longer is no writer's of ours.
const uint32_t CONVERSION_AUTHOR_MAX = 4096;
// The contents a container book keeps are at most CONTENTS_ENTRIES_MAX
// labels of a line each; 8 MiB holds any such table many times over.
const uint32_t CONVERSION_CONTENTS_MAX = 8u << 20;
// The pictures' record holds a table and at most a book's pictures' bytes.
const uint64_t CONVERSION_PICTURES_RECORD_MAX =
    5 + PICTURE_TABLE_HEADER + (uint64_t)PICTURES_MAX * PICTURE_ENTRY_SIZE + PICTURES_TOTAL_MAX;

// The pictures' record of book, or nothing when it has no pictures.
std::string PicturesRecord(const ImportedBook& book);

// The progress record of done out of total.
std::string ProgressRecord(uint64_t done, uint64_t total);
// The author record of book, empty when the book names no author (or one
// longer than CONVERSION_AUTHOR_MAX, which is not sent).
std::string AuthorRecord(const ImportedBook& book);
// The contents record of book, empty when the book has no contents (or
// contents longer than CONVERSION_CONTENTS_MAX, which are not sent). A
// label holding a line feed, which no converter of ours writes, is cut there.
std::string ContentsRecord(const ImportedBook& book);
// The result record up to its variable part: for a book ('B', ok) the
// header, to be followed by book.title and book.text (so that the text is
// never copied); for a refusal ('E') the whole record with error.
std::string ResultRecordStart(bool ok, const ImportedBook& book, const std::string& error);

// The reading side.
class ConversionRecordReader {
public:
    // Takes the next bytes of the stream. False once the stream holds what
    // no writer of ours sends (an unknown record, a record over
    // CONVERSION_RECORD_MAX, bytes after the result); it then stays false.
    bool Take(const char* data, size_t size);
    // The share done in percent, from the last progress record (0 before).
    int Percent() const { return m_percent; }
    // Once the stream has ended: true when it ended with a whole result
    // record and nothing after it, with *ok telling a book (in *book, its
    // title, text, truncated flag, author, contents and the pictures of a
    // pictures' record) from a refusal (its line in *error). A pictures'
    // record is taken only as PicturesRecord writes it: a table
    // DecodePictureTable reads, of one picture at least, with the pictures'
    // bytes one after the other to the record's end.
    bool Finish(bool* ok, ImportedBook* book, std::string* error) const;

private:
    size_t RecordSize();
    void TakeRecords();
    void TakePictures(size_t size);

    std::string m_pending;  // bytes not yet taken
    int m_percent = 0;
    std::string m_author;  // from the author record, when one came
    bool m_authorTaken = false;
    std::string m_contents;  // the contents record's labels, line-fed, when one came
    bool m_contentsTaken = false;
    bool m_malformed = false;
    char m_result = 0;        // 'B' or 'E' once the result record has begun whole
    size_t m_resultSize = 0;  // its size, header included
    bool m_picturesSeen = false;
    BookPictures m_pictures;
};
