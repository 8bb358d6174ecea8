// The "PICS" chunk: writing it, reading its table, reading one picture.
#include "book/book_pictures.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "base/byte_reader.h"
#include "book/book.h"
#include "book/book_pack.h"

const char* PictureFormatName(int format) {
    switch (format) {
        case PICTURE_PNG:
            return "png";
        case PICTURE_JPEG:
            return "jpeg";
        case PICTURE_GIF:
            return "gif";
        case PICTURE_WEBP:
            return "webp";
        default:
            return "?";
    }
}

// The chunk's data, little-endian:
//
//   u32  count            pictures, at most PICTURES_MAX
//   i32  cover            the cover's number, or -1
//   count entries of PICTURE_ENTRY_SIZE bytes:
//     u8   format         PICTURE_PNG 1, JPEG 2, GIF 3, WEBP 4
//     u8   encoding       0 the file as it is, 1 the file as a raw deflate stream
//     u8 x2               zero
//     u32  width, height  pixels, 1 to PICTURE_SIDE_MAX
//     u32  offset         of the picture's bytes from the chunk's data start
//     u32  length         stored bytes, 1 to PICTURE_BYTES_MAX
//     u32  size           the file's bytes, 1 to PICTURE_BYTES_MAX (length when encoding 0)
//   the pictures' bytes, in order
//
// The table comes first, so a reader learns every size without reading
// the pictures.
std::string EncodePictures(const BookPictures& pictures) {
    std::string out;
    uint32_t count = (uint32_t)pictures.pictures.size();
    PutLe32(&out, count);
    PutLe32(&out, (uint32_t)pictures.cover);
    uint32_t offset = PICTURE_TABLE_HEADER + count * PICTURE_ENTRY_SIZE;
    for (const BookPicture& picture : pictures.pictures) {
        out.push_back((char)picture.format);
        out.push_back(picture.deflated ? 1 : 0);
        out.append(2, '\0');
        PutLe32(&out, (uint32_t)picture.width);
        PutLe32(&out, (uint32_t)picture.height);
        PutLe32(&out, offset);
        PutLe32(&out, (uint32_t)picture.bytes.size());
        PutLe32(&out, picture.deflated ? picture.size : (uint32_t)picture.bytes.size());
        offset += (uint32_t)picture.bytes.size();
    }
    for (const BookPicture& picture : pictures.pictures) out += picture.bytes;
    return out;
}

bool DecodePictureTable(const uint8_t* data, size_t size, uint32_t chunkLength, int64_t chunkStart,
                        PictureTable* table, std::string* fault) {
    table->entries.clear();
    table->cover = -1;
    std::string bytes((const char*)data, size);
    Cursor in(bytes);
    uint32_t count = (uint32_t)in.Le32();
    int32_t cover = in.Le32();
    if (!in.Ok() || chunkLength < PICTURE_TABLE_HEADER) {
        *fault = "pictures: the table header is cut short";
        return false;
    }
    if (count > (uint32_t)PICTURES_MAX) {
        *fault = FormatMessage("pictures: %u pictures, more than %d", count, PICTURES_MAX);
        return false;
    }
    uint32_t tableEnd = PICTURE_TABLE_HEADER + count * PICTURE_ENTRY_SIZE;
    if (tableEnd > chunkLength) {
        *fault = FormatMessage("pictures: a table of %u entries passes the chunk's end", count);
        return false;
    }
    if (cover < -1 || cover >= (int32_t)count) {
        *fault = FormatMessage("pictures at 4: the cover %d is no picture", cover);
        return false;
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; i++) {
        size_t at = in.At();
        PictureEntry entry;
        entry.format = (int)in.U8();
        uint32_t encoding = in.U8();
        uint32_t zero = in.U8() | in.U8();
        entry.width = in.Le32();
        entry.height = in.Le32();
        uint32_t offset = (uint32_t)in.Le32();
        entry.length = (uint32_t)in.Le32();
        entry.size = (uint32_t)in.Le32();
        entry.offset = chunkStart + offset;
        entry.deflated = encoding == 1;
        bool sized = entry.deflated ? entry.size >= 1 && entry.size <= PICTURE_BYTES_MAX
                                    : encoding == 0 && entry.size == entry.length;
        bool fits = in.Ok() && zero == 0 && sized && entry.format >= PICTURE_PNG &&
                    entry.format <= PICTURE_WEBP && entry.width >= 1 &&
                    entry.width <= PICTURE_SIDE_MAX && entry.height >= 1 &&
                    entry.height <= PICTURE_SIDE_MAX && entry.length >= 1 &&
                    entry.length <= PICTURE_BYTES_MAX && offset >= tableEnd &&
                    offset <= chunkLength && entry.length <= chunkLength - offset;
        total += entry.length;
        if (!fits || total > PICTURES_TOTAL_MAX) {
            table->entries.clear();
            *fault = FormatMessage("pictures at %zu: entry %u does not fit", at, i);
            return false;
        }
        table->entries.push_back(entry);
    }
    table->cover = cover;
    return true;
}

PicturesFound ReadPictureTable(const char* path, PictureTable* table, std::string* fault) {
    table->entries.clear();
    table->cover = -1;
    long long size = 0;
    FILE* file = OpenBookFile(path, &size);
    if (!file) return PICTURES_NONE;
    ChunkHeader header;
    int32_t textLength = -1;
    PicturesFound found = PICTURES_NONE;
    if (FindChunkAfterText(file, size, "PICS", &header, &textLength)) {
        long data = ftell(file);
        // The table alone: at most its header and PICTURES_MAX entries.
        size_t most = PICTURE_TABLE_HEADER + (size_t)PICTURES_MAX * PICTURE_ENTRY_SIZE;
        size_t want = (size_t)header.length < most ? (size_t)header.length : most;
        std::string bytes(want, '\0');
        if (want > 0 && fread(&bytes[0], 1, want, file) != want) bytes.clear();
        found = DecodePictureTable((const uint8_t*)bytes.data(), bytes.size(),
                                   (uint32_t)header.length, data, table, fault)
                    ? PICTURES_READ
                    : PICTURES_DAMAGED;
    }
    fclose(file);
    return found;
}

bool InflatePrefix(const std::string& deflated, size_t most, std::string* out) {
    out->assign(most, '\0');
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = (Bytef*)deflated.data();
    z.avail_in = (uInt)deflated.size();
    z.next_out = (Bytef*)&(*out)[0];
    z.avail_out = (uInt)most;
    int status = Z_OK;
    while (status == Z_OK && z.avail_out > 0) status = inflate(&z, Z_NO_FLUSH);
    bool ok = status == Z_OK || status == Z_STREAM_END || (status == Z_BUF_ERROR && z.avail_out == 0);
    out->resize(ok ? most - z.avail_out : 0);
    inflateEnd(&z);
    return ok;
}

bool InflatePicture(const std::string& deflated, uint32_t size, std::string* out) {
    out->clear();
    if (size == 0 || size > PICTURE_BYTES_MAX) return false;
    // One byte more than the size shows a stream that goes on past it.
    if (!InflatePrefix(deflated, (size_t)size + 1, out) || out->size() != size) {
        out->clear();
        return false;
    }
    return true;
}

bool ReadPictureBytes(const char* path, const PictureEntry& entry, std::string* bytes) {
    bytes->clear();
    if (entry.deflated) {
        PictureEntry stored = entry;
        stored.deflated = false;
        std::string deflated;
        return ReadPictureBytes(path, stored, &deflated) &&
               InflatePicture(deflated, entry.size, bytes);
    }
    if (entry.length == 0 || entry.length > PICTURE_BYTES_MAX) return false;
    long long size = 0;
    FILE* file = OpenBookFile(path, &size);
    if (!file) return false;
    bool ok = entry.offset >= 0 && (long long)entry.offset + entry.length <= size &&
              fseek(file, (long)entry.offset, SEEK_SET) == 0;
    if (ok) {
        bytes->resize(entry.length);
        ok = fread(&(*bytes)[0], 1, entry.length, file) == entry.length;
    }
    fclose(file);
    if (!ok) bytes->clear();
    return ok;
}

BookPicture PictureOfEntry(const PictureEntry& entry) {
    BookPicture picture;
    picture.format = entry.format;
    picture.width = entry.width;
    picture.height = entry.height;
    picture.deflated = entry.deflated;
    picture.size = entry.size;
    return picture;
}

PicturesFound ReadBookPictures(const char* path, BookPictures* pictures, std::string* fault) {
    pictures->pictures.clear();
    pictures->cover = -1;
    PictureTable table;
    PicturesFound found = ReadPictureTable(path, &table, fault);
    if (found != PICTURES_READ) return found;
    for (const PictureEntry& entry : table.entries) {
        BookPicture picture = PictureOfEntry(entry);
        PictureEntry stored = entry;
        stored.deflated = false;
        if (!ReadPictureBytes(path, stored, &picture.bytes)) {
            pictures->pictures.clear();
            *fault = "pictures: a picture's bytes cannot be read";
            return PICTURES_DAMAGED;
        }
        pictures->pictures.push_back(std::move(picture));
    }
    pictures->cover = table.cover;
    return PICTURES_READ;
}

namespace {

struct Described {
    int format;
    int32_t width, height;
    uint64_t size, stored;
    bool deflated;
};

std::vector<std::string> Describe(const std::vector<Described>& pictures, int32_t cover) {
    std::vector<std::string> lines;
    if (pictures.empty()) return lines;
    lines.push_back(FormatMessage("pictures: %zu", pictures.size()));
    if (cover >= 0) lines.push_back(FormatMessage("cover: picture %d", cover));
    for (size_t i = 0; i < pictures.size(); i++) {
        const Described& p = pictures[i];
        std::string line = FormatMessage("  %zu: %s %d x %d, %llu bytes", i,
                                         PictureFormatName(p.format), p.width, p.height,
                                         (unsigned long long)p.size);
        if (p.deflated) line += FormatMessage(", stored deflated in %llu", (unsigned long long)p.stored);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::vector<std::string> DescribePictures(const BookPictures& pictures) {
    std::vector<Described> described;
    for (const BookPicture& p : pictures.pictures) {
        described.push_back({p.format, p.width, p.height, p.deflated ? p.size : p.bytes.size(),
                             p.bytes.size(), p.deflated});
    }
    return Describe(described, pictures.cover);
}

std::vector<std::string> DescribePictureTable(const PictureTable& table) {
    std::vector<Described> described;
    for (const PictureEntry& e : table.entries)
        described.push_back({e.format, e.width, e.height, e.size, e.length, e.deflated});
    return Describe(described, table.cover);
}
