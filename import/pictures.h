// The pictures a conversion keeps: each found once by its name in the book
// (an archive name, a file name, a record number), stored as the file it
// was found as, numbered in the order the text first names them. A picture
// is kept only when the picture layer reads its header (a format it draws,
// a size it decodes) and it fits the bounds of book/book_pictures.h;
// anything else is refused and its description stays in the text.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "book/book_pictures.h"

class PictureStore {
public:
    // Keeps the pictures in *out, which must outlive the store.
    explicit PictureStore(BookPictures* out) : m_out(out) {}

    // How a picture's bytes are fetched the first time its name is asked
    // for: false when there are none (no such file, or larger than most).
    typedef bool (*Fetch)(void* context, const std::string& name, size_t most,
                          std::string* bytes);

    // The number of the picture called name: fetched and checked the first
    // time (at most PICTURE_BYTES_MAX bytes), the same number (or the same
    // refusal) after. -1 when it is refused.
    int Number(const std::string& name, Fetch fetch, void* context);
    // The same for bytes at hand.
    int Add(const std::string& name, std::string&& bytes);
    // The same for a picture's file as a raw deflate stream of the file's
    // declared size (an EPUB's archive holds most so): kept as it is, its
    // header read from the first bytes inflated, so that converting the
    // book never inflates the pictures. A stream that does not inflate that
    // far is refused; one damaged further on is found when drawn.
    int AddDeflated(const std::string& name, std::string&& deflated, uint64_t size);
    // The number of a name asked for before, or -2 when it is new.
    int Known(const std::string& name) const;
    // Marks picture number as the book's cover.
    void SetCover(int number);

    // Refused pictures (each name once): unreadable, not a picture drawn,
    // or past a bound.
    size_t Refused() const { return m_refused; }

private:
    int Keep(const std::string& name, const std::string& head, std::string&& bytes, bool deflated,
             uint64_t size);

    BookPictures* m_out;
    std::unordered_map<std::string, int> m_byName;
    uint64_t m_total = 0;
    size_t m_refused = 0;
};

// Base64 (RFC 4648, white space anywhere, '=' padding optional) decoded
// into *out. False for any other character, or when more than most bytes
// would come out; *out is then empty.
bool DecodeBase64(const char* text, size_t length, size_t most, std::string* out);
