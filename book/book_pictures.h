// A converted book's pictures as a container book carries them: each as the
// file it was found as (PNG, JPEG, GIF or WebP bytes), with its format and
// its pixel size read from its header, in the "PICS" chunk that follows
// TEXT inside BOOK. Readers that do not know the chunk skip it. The text
// names a picture by its number (base/codes.h: CC_PICTURE), so the layout
// knows a picture's size from the table alone and the bytes are read only
// when the picture is drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum PictureFormat {
    PICTURE_NONE = 0,
    PICTURE_PNG = 1,
    PICTURE_JPEG = 2,
    PICTURE_GIF = 3,
    PICTURE_WEBP = 4,
};

// "png", "jpeg", "gif", "webp", or "?" for any other value.
const char* PictureFormatName(int format);

// One picture, as the converter stores it: the picture's file, or, as an
// EPUB's archive holds it, that file deflated (a raw deflate stream), so
// that converting the book copies the bytes and never inflates them.
struct BookPicture {
    int format = PICTURE_NONE;
    int32_t width = 0;   // pixels, from the picture's own header
    int32_t height = 0;
    std::string bytes;   // the picture's file, or its deflate stream
    bool deflated = false;
    uint32_t size = 0;   // bytes of the file (deflated: once inflated)
};

// A book's pictures: numbered from 0 in the order of pictures, the number
// the text uses; cover is the number of the book's named cover, or -1.
struct BookPictures {
    std::vector<BookPicture> pictures;
    int32_t cover = -1;
};

// One picture as the table of a stored chunk describes it: where its bytes
// lie in the book file.
struct PictureEntry {
    int format;
    int32_t width;
    int32_t height;
    int64_t offset;   // of its first byte in the file (0 while only decoded)
    uint32_t length;  // stored bytes
    bool deflated;
    uint32_t size;    // bytes of the picture's file: length unless deflated
};

struct PictureTable {
    std::vector<PictureEntry> entries;
    int32_t cover = -1;
};

// The picture an entry describes, without its bytes.
BookPicture PictureOfEntry(const PictureEntry& entry);

// The chunk's bytes for pictures. Pictures outside the bounds below (a
// format, size or length the reader refuses) must not be given: the
// converter keeps them out (their descriptions stay in the text).
std::string EncodePictures(const BookPictures& pictures);

// Reads the chunk's table from data, the chunk's first size bytes (at least
// the table; the pictures' bytes may follow or not) of a chunk of
// chunkLength bytes whose data starts at chunkStart in its file. Every
// entry must lie inside the chunk. False with a fault (its offset
// included) for a table that does not follow the layout or leaves the
// bounds; *table is then empty.
bool DecodePictureTable(const uint8_t* data, size_t size, uint32_t chunkLength, int64_t chunkStart,
                        PictureTable* table, std::string* fault);

// What ReadPictureTable found in a container book.
enum PicturesFound {
    PICTURES_NONE = 0,  // no "PICS" chunk after TEXT (or no readable BOOK chunk)
    PICTURES_READ = 1,
    PICTURES_DAMAGED = 2,  // a "PICS" chunk whose table DecodePictureTable refused
};

// The picture table of the container book at path: the first "PICS" chunk
// after the first TEXT chunk inside BOOK. Reads the table only.
PicturesFound ReadPictureTable(const char* path, PictureTable* table, std::string* fault);

// The picture's file of one entry of the table read from the same path,
// inflated when stored deflated. False when the file cannot be read there
// (changed or cut since) or does not inflate to the entry's size.
bool ReadPictureBytes(const char* path, const PictureEntry& entry, std::string* bytes);

// Every picture of the book at path, its stored bytes included (packing a
// converted book again). PICTURES_NONE and an empty *pictures when it has
// none.
PicturesFound ReadBookPictures(const char* path, BookPictures* pictures, std::string* fault);

// The first bytes of the file that a raw deflate stream holds, at most
// most of them: all of them when the stream ends first. False for a stream
// that is damaged before that.
bool InflatePrefix(const std::string& deflated, size_t most, std::string* out);
// The whole file, which must be exactly size bytes (at most
// PICTURE_BYTES_MAX); false otherwise, *out then empty.
bool InflatePicture(const std::string& deflated, uint32_t size, std::string* out);

// The lines `quillo-book info` shows for pictures: "pictures: N", the
// cover's number when there is one, then a line each ("  0: png 40 x 30,
// 1234 bytes"). Nothing for a book without pictures.
std::vector<std::string> DescribePictures(const BookPictures& pictures);
std::vector<std::string> DescribePictureTable(const PictureTable& table);

// Bounds. A book's picture is an illustration of a page: the largest
// photographs that books carry are some megabytes as JPEG, and a page
// shows no more than a few megapixels.
const uint32_t PICTURE_BYTES_MAX = 16u << 20;    // bytes of one picture's file
const int32_t PICTURE_SIDE_MAX = 16384;          // pixels of a side, from the header
const int PICTURES_MAX = 4096;                   // pictures of one book (illustrated books: hundreds)
const uint64_t PICTURES_TOTAL_MAX = 128u << 20;  // bytes of all of a book's pictures
const int PICTURE_ENTRY_SIZE = 24;  // format, encoding, 2 zero bytes, width, height, offset, length, size
const int PICTURE_TABLE_HEADER = 8;              // count, cover
