// The invariants of a conversion into the viewer's text, shared by the
// fuzz targets of the importers, stated by the viewer's own limits rather
// than the text builder's: a book that converted is valid UTF-8 in lines
// that fit the smallest line buffer (PalmDoc's), each ending in LF,
// without NUL bytes or control bytes but a tab that sets a paragraph in,
// at most as long as a 24-bit page start reaches, with
// no more chapter marks than the page table keeps, every line back in the
// normal font at its end; a book that did not convert has one line of
// error and no text. A text converted with hyphenation may also hold
// break points (0x1F), each between two visible bytes of a word.
#pragma once

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "book/book.h"
#include "book/book_pictures.h"
#include "image/image.h"
#include "import/import.h"
#include "import/text_builder.h"
#include "layout/textrenderer.h"

const size_t VIEWER_TEXT_MAX = 0xFFFFFF;
const size_t VIEWER_LINE_MAX = PALM_LINE_BUFFER_SIZE - 1;

// Length of the valid UTF-8 sequence at s (at most n bytes), or 0.
inline size_t Utf8SequenceAt(const unsigned char* s, size_t n) {
    if (s[0] < 0x80) return 1;
    size_t length = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC2 ? 2 : 0;
    if (length == 0 || s[0] > 0xF4 || length > n) return 0;
    for (size_t i = 1; i < length; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
    }
    uint32_t cp = length == 2 ? ((s[0] & 0x1F) << 6) | (s[1] & 0x3F)
                : length == 3 ? ((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F)
                              : ((s[0] & 0x07) << 18) | ((s[1] & 0x3F) << 12) |
                                    ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
    bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    return overlong || surrogate || cp > 0x10FFFF ? 0 : length;
}

inline void CheckImportedText(const std::string& text, bool breakPoints = false) {
    FUZZ_CHECK(text.size() <= VIEWER_TEXT_MAX, "text of %zu bytes", text.size());
    FUZZ_CHECK(text.empty() || text.back() == '\n', "the text does not end in LF");
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t lineStart = 0;
    int chapters = 0;
    int font = 1;
    bool textSinceMark = false;  // visible text since the start or the last chapter mark
    for (size_t i = 0; i < text.size();) {
        FUZZ_CHECK(s[i] != 0, "a NUL byte at %zu", i);
        if (i == lineStart) {
            // Control codes: escape and code byte pairs at the line start.
            while (i + 1 < text.size() && s[i] == 0x0B && s[i + 1] != '\n') {
                FUZZ_CHECK(memchr("\x01\x02\x10\x11\x12\x16\x17\x18\x21", s[i + 1], 9) != nullptr ||
                               memchr("\x28\x29\x2A\x2B\x2C\x37\x38\x39\x3C", s[i + 1], 9) != nullptr,
                           "an unknown code %02X at %zu", s[i + 1], i);
                if (s[i + 1] == 0x21) {
                    FUZZ_CHECK(textSinceMark, "a chapter mark at %zu without text before it", i);
                    chapters++;
                    textSinceMark = false;
                }
                i += 2;
            }
            // A paragraph set in begins with a tab right after its codes.
            if (i < text.size() && s[i] == '\t') i++;
            if (i >= text.size()) break;
        }
        if (breakPoints && s[i] == 0x1F) {
            FUZZ_CHECK(i > lineStart && s[i - 1] != ' ' && s[i - 1] != '\t' && s[i - 1] != 0x1F,
                       "a break point at %zu after no letter", i);
            FUZZ_CHECK(i + 1 < text.size() && s[i + 1] != ' ' && s[i + 1] != '\n',
                       "a break point at %zu before no letter", i);
            i++;
            continue;
        }
        if (s[i] != '\n') {
            FUZZ_CHECK((s[i] >= 0x20 || (s[i] >= 1 && s[i] <= 4)) && s[i] != 0x7F,
                       "a stray control byte %02X at %zu", s[i], i);
            if (s[i] > 4) textSinceMark = true;
        }
        if (s[i] == '\n') {
            FUZZ_CHECK(i + 1 - lineStart <= VIEWER_LINE_MAX, "a line of %zu bytes",
                       i + 1 - lineStart);
            FUZZ_CHECK(font == 1, "the line ending at %zu leaves font %d", i, font);
            lineStart = i + 1;
            i++;
            continue;
        }
        if (s[i] >= 1 && s[i] <= 4) font = s[i];
        size_t n = Utf8SequenceAt(s + i, text.size() - i);
        FUZZ_CHECK(n > 0, "invalid UTF-8 at %zu", i);
        i += n;
    }
    FUZZ_CHECK(chapters <= TEXT_CHAPTERS_MAX, "%d chapter marks", chapters);
}

// The picture lines of a converted text name pictures the book holds, the
// cover line only first and only for the book's cover; every picture is
// one the picture layer reads as its table says, within the bounds, and
// the pictures travel in a PICS chunk that reads back.
inline void CheckImportedPictures(const ImportedBook& book) {
    const std::vector<BookPicture>& pictures = book.pictures.pictures;
    FUZZ_CHECK(pictures.size() <= (size_t)PICTURES_MAX, "%zu pictures", pictures.size());
    FUZZ_CHECK(book.pictures.cover >= -1 && book.pictures.cover < (int32_t)pictures.size(),
               "the cover %d of %zu pictures", book.pictures.cover, pictures.size());
    uint64_t total = 0;
    for (const BookPicture& picture : pictures) {
        total += picture.bytes.size();
        ImageHeader header;
        // A deflated picture's header is read from the file it inflates to.
        std::string head = picture.bytes;
        if (picture.deflated && !InflatePicture(picture.bytes, picture.size, &head))
            InflatePrefix(picture.bytes, 64 * 1024, &head);
        FUZZ_CHECK(picture.bytes.size() <= PICTURE_BYTES_MAX && picture.size <= PICTURE_BYTES_MAX &&
                       (picture.deflated || picture.size == picture.bytes.size()) &&
                       ReadImageHeader((const uint8_t*)head.data(), head.size(), &header,
                                       nullptr) &&
                       header.width == picture.width && header.height == picture.height &&
                       (int)header.format == picture.format,
                   "a picture of %zu bytes kept as %d x %d that reads otherwise",
                   picture.bytes.size(), picture.width, picture.height);
    }
    FUZZ_CHECK(total <= PICTURES_TOTAL_MAX, "%llu bytes of pictures", (unsigned long long)total);
    const std::string& text = book.text;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t code = at;
        while (code + 1 < end && text[code] == 0x0B) {
            char c = text[code + 1];
            if (c == CC_PICTURE || c == CC_COVER) {
                long number = strtol(text.c_str() + code + 2, nullptr, 10);
                FUZZ_CHECK(isdigit((unsigned char)text[code + 2]) && number >= 0 &&
                               number < (long)pictures.size(),
                           "a picture line at %zu names picture %ld of %zu", at, number,
                           pictures.size());
                FUZZ_CHECK(c != CC_COVER || (at == 0 && number == book.pictures.cover),
                           "a cover line at %zu for picture %ld", at, number);
                break;
            }
            code += 2;
        }
        at = end + 1;
    }
    if (pictures.empty()) return;
    std::string chunk = EncodePictures(book.pictures);
    PictureTable table;
    std::string fault;
    FUZZ_CHECK(DecodePictureTable((const uint8_t*)chunk.data(), chunk.size(), (uint32_t)chunk.size(),
                                  0, &table, &fault) &&
                   table.entries.size() == pictures.size(),
               "the pictures do not read back: %s", fault.c_str());
}

inline void CheckUtf8Label(const std::string& label) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(label.data());
    for (size_t i = 0; i < label.size();) {
        size_t n = Utf8SequenceAt(s + i, label.size() - i);
        FUZZ_CHECK(n > 0 && s[i] != 0, "a title or author that is not UTF-8 at %zu", i);
        i += n;
    }
}

inline void CheckImportResult(bool ok, const ImportedBook& book, const std::string& error,
                              bool breakPoints = false) {
    if (ok) {
        CheckImportedText(book.text, breakPoints);
        CheckUtf8Label(book.title);
        CheckUtf8Label(book.author);
        CheckUtf8Label(book.annotation);
        CheckImportedPictures(book);
        return;
    }
    FUZZ_CHECK(!error.empty(), "a failure without a message");
    FUZZ_CHECK(error.find('\n') == std::string::npos, "a message of more than one line: %s",
               error.c_str());
    FUZZ_CHECK(book.text.empty(), "a failure that left %zu bytes of text", book.text.size());
}
