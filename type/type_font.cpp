// Font files: checking an image, laying a Font record over it, loading files.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "type/canvas.h"
#include "type/glyph_unpack.h"
#include "type/type.h"

// Font file layout (all values little-endian):
//
//   0  flags      FONT_OFFSETS 1, FONT_TABLE 4, FONT_NOFILL 8, FONT_BOLD 0x10,
//                 FONT_SEQUENCES 0x40, FONT_PACKED 0x80
//   1  spacing    signed, added to each advance of a proportional font
//   2  firstChar  first character with a glyph (fonts without sequences)
//   3  endChar    one past the last
//   4  width      cell width; the advance of the space in every font
//   5  height     bitmap rows
//   6  stride     16 bits, bytes per bitmap row
//   8  table      (FONT_TABLE) count N, then N + 1 values: 2N + 4 bytes
//      bitmap     height x stride coverage bytes, one filler byte when odd;
//                 in a packed font (FONT_PACKED, which needs FONT_OFFSETS)
//                 the uint32 byte count B of the glyph streams, the B bytes
//                 and one filler byte when B is odd
//      sequences  (FONT_SEQUENCES) int32 pairs (first, last), inclusive runs
//                 of code points, ended by a pair whose first is negative
//      offsets    (FONT_OFFSETS) uint16 column of each glyph, plus one more
//      starts     (FONT_PACKED) uint32 start of each glyph's stream in the
//                 B bytes, plus one more: from 0, never decreasing, up to B
//
// A packed glyph is width x height coverage bytes, its width the offsets'
// difference (at most FONT_PACKED_COLUMNS_MAX), deflated on its own
// (RFC 1951, no header); the viewer unpacks it when it is first drawn.
// Today's fonts have no FONT_PACKED and load as they always have.
//
// Each section follows the one before. Nothing in the file is trusted: the
// layout is measured against the image size before any record is built.

namespace {

struct FontLayout {
    size_t tableAt;  // 0 when there is no table or N is 0
    size_t bitmapAt;
    size_t sequencesAt;  // 0 when absent
    size_t sequencesBytes;
    size_t offsetsAt;  // where the offsets table is or would be
    int32_t glyphCount;
    size_t packedAt;  // FONT_PACKED: the first byte of the streams (else 0)
    uint32_t packedBytes;
    size_t startsAt;  // FONT_PACKED: the starts table
};

uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

int32_t Read32(const uint8_t* p) {
    uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(v);
}

size_t Remaining(size_t size, size_t at) {
    return at <= size ? size - at : 0;
}

// Walks the runs from `at`; on success sets the table's length (terminating
// pair included) and the number of glyphs the runs name.
const char* MeasureSequences(const uint8_t* image, size_t size, size_t at, size_t* bytes,
                             int64_t* glyphs) {
    const int64_t glyphLimit = INT32_MAX;
    int64_t count = 0;
    for (size_t p = at;; p += 8) {
        if (Remaining(size, p) < 8) return "sequences table has no terminator";
        int32_t first = Read32(image + p);
        int32_t last = Read32(image + p + 4);
        if (first < 0) {
            *bytes = p + 8 - at;
            *glyphs = count;
            return nullptr;
        }
        if (last < first) return "a run of the sequences table ends before it starts";
        count += static_cast<int64_t>(last) - first + 1;
        if (count > glyphLimit) return "sequences name too many glyphs";
    }
}

const char* CheckOffsets(const uint8_t* image, size_t size, const FontLayout& layout,
                         uint16_t stride) {
    size_t available = Remaining(size, layout.offsetsAt) / 2;
    if (static_cast<size_t>(layout.glyphCount) + 1 > available) {
        return "glyph count runs beyond the offsets table";
    }
    const uint8_t* offsets = image + layout.offsetsAt;
    for (int32_t g = 0; g < layout.glyphCount; g++) {
        if (Read16(offsets + 2 * g + 2) < Read16(offsets + 2 * g)) return "offsets decrease";
    }
    if (Read16(offsets + 2 * layout.glyphCount) > stride) return "offsets point past the row";
    return nullptr;
}

// The starts table of a packed font, behind its offsets, and the width of
// each packed glyph.
const char* CheckPacked(const uint8_t* image, size_t size, FontLayout* layout) {
    const uint8_t* offsets = image + layout->offsetsAt;
    for (int32_t g = 0; g < layout->glyphCount; g++) {
        if (Read16(offsets + 2 * g + 2) - Read16(offsets + 2 * g) > FONT_PACKED_COLUMNS_MAX)
            return "a packed glyph is wider than 255 columns";
    }
    layout->startsAt = layout->offsetsAt + 2 * (static_cast<size_t>(layout->glyphCount) + 1);
    size_t count = static_cast<size_t>(layout->glyphCount) + 1;
    if (Remaining(size, layout->startsAt) / 4 < count) return "glyph count runs beyond the starts";
    const uint8_t* starts = image + layout->startsAt;
    uint32_t previous = 0;
    for (size_t g = 0; g < count; g++) {
        uint32_t start = static_cast<uint32_t>(Read32(starts + 4 * g));
        if (g == 0 && start != 0) return "the first glyph's stream does not start at 0";
        if (start < previous) return "starts decrease";
        previous = start;
    }
    if (previous != layout->packedBytes) return "the last start is not the end of the streams";
    return nullptr;
}

// Returns null when the image is a sound font, else the reason it is not.
const char* CheckImage(const uint8_t* image, size_t size, FontLayout* layout) {
    if (!image || size < static_cast<size_t>(FONT_HEADER_SIZE)) {
        return "file shorter than its header";
    }
    uint8_t flags = image[0];
    uint8_t firstChar = image[2], endChar = image[3], width = image[4], height = image[5];
    uint16_t stride = Read16(image + 6);
    if ((flags & (FONT_TABLE | FONT_OFFSETS)) && reinterpret_cast<uintptr_t>(image) % 2 != 0) {
        return "image does not start on an even address";
    }
    // Without a sequences table the glyphs are the characters firstChar up
    // to endChar: a font with none of them cannot stand in for anything.
    if (!(flags & FONT_SEQUENCES) && endChar <= firstChar) {
        return endChar == firstChar ? "character range is empty"
                                    : "character range ends before it starts";
    }
    *layout = FontLayout();
    size_t at = FONT_HEADER_SIZE;
    if (flags & FONT_TABLE) {
        if (Remaining(size, at) < 2) return "table runs past the end of the file";
        size_t n = Read16(image + at);
        if (Remaining(size, at) < 2 * n + 4) return "table runs past the end of the file";
        layout->tableAt = n ? at + 2 : 0;
        at += 2 * n + 4;
    }
    size_t bitmapBytes = static_cast<size_t>(height) * stride;
    if (flags & FONT_PACKED) {
        if (!(flags & FONT_OFFSETS)) return "packed glyphs without an offsets table";
        if (Remaining(size, at) < 4) return "glyph streams run past the end of the file";
        layout->packedBytes = static_cast<uint32_t>(Read32(image + at));
        bitmapBytes = 4 + static_cast<size_t>(layout->packedBytes);
        layout->packedAt = at + 4;
    }
    if (Remaining(size, at) < bitmapBytes) {
        return (flags & FONT_PACKED) ? "glyph streams run past the end of the file"
                                     : "bitmap runs past the end of the file";
    }
    layout->bitmapAt = at;
    at += bitmapBytes + (bitmapBytes & 1);

    int64_t runGlyphs = 0;
    if (flags & FONT_SEQUENCES) {
        const char* why = MeasureSequences(image, size, at, &layout->sequencesBytes, &runGlyphs);
        if (why) return why;
        layout->sequencesAt = at;
        at += layout->sequencesBytes;
    }
    layout->offsetsAt = at;

    int32_t charGlyphs = endChar > firstChar ? endChar - firstChar : 0;
    if (flags & FONT_OFFSETS) {
        layout->glyphCount =
            (flags & FONT_SEQUENCES) ? static_cast<int32_t>(runGlyphs) : charGlyphs;
        const char* why = CheckOffsets(image, size, *layout, stride);
        if (why || !(flags & FONT_PACKED)) return why;
        return CheckPacked(image, size, layout);
    }
    layout->glyphCount = charGlyphs;
    if (static_cast<size_t>(charGlyphs) * width > stride) return "cells run past the row";
    return nullptr;
}

int32_t* CopySequences(const uint8_t* from, size_t bytes) {
    int32_t* copy = static_cast<int32_t*>(malloc(bytes));
    if (!copy) return nullptr;
    for (size_t i = 0; i < bytes / 4; i++)
        copy[i] = Read32(from + 4 * i);
    return copy;
}

unsigned PrintableAddress(const uint8_t* image, size_t at) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(image) + at);
}

}  // namespace

namespace {

// The record over an image CheckImage has laid out. The record points into
// `image`; `tables` holds the same bytes wherever CheckImage read them (the
// image itself, or a loader's copy of a file's header and tables), and the
// header, the sequences and, with copyOffsets, the offsets are taken from it.
Font* BuildFont(const uint8_t* image, const uint8_t* tables, const FontLayout& layout,
                const char* name, bool copyOffsets) {
    // The name lives behind the record, padded to an even length.
    size_t nameBytes = strlen(name) + 1;
    nameBytes += nameBytes & 1;
    size_t recordBytes = sizeof(Font) + nameBytes;
    Font* font = static_cast<Font*>(calloc(1, recordBytes));
    if (!font) {
        fprintf(stderr, "Bad font %s: out of memory\n", name);
        return nullptr;
    }
    font->flags = tables[0];
    font->spacing = static_cast<int8_t>(tables[1]);
    font->firstChar = tables[2];
    font->endChar = tables[3];
    font->width = tables[4];
    font->height = tables[5];
    font->stride = Read16(tables + 6);
    fprintf(stderr, "FONT %p %d\n", static_cast<void*>(font), static_cast<int>(recordBytes));
    char* nameStorage = reinterpret_cast<char*>(font + 1);
    memcpy(nameStorage, name, strlen(name) + 1);
    font->name = nameStorage;

    font->table =
        layout.tableAt ? reinterpret_cast<const uint16_t*>(image + layout.tableAt) : nullptr;
    font->bitmap = image + layout.bitmapAt;
    if (font->flags & FONT_SEQUENCES) {
        fprintf(stderr, "sequences at %x\n", PrintableAddress(image, layout.sequencesAt));
        font->sequences = CopySequences(tables + layout.sequencesAt, layout.sequencesBytes);
        if (!font->sequences) {
            fprintf(stderr, "Bad font %s: out of memory\n", name);
            free(font);
            return nullptr;
        }
    }
    fprintf(stderr, "offsets at %x\n", PrintableAddress(image, layout.offsetsAt));
    if (font->flags & FONT_OFFSETS) {
        const uint8_t* offsets = tables + layout.offsetsAt;
        if (copyOffsets) {
            size_t bytes = 2 * (static_cast<size_t>(layout.glyphCount) + 1);
            uint8_t* copy = static_cast<uint8_t*>(malloc(bytes));
            if (!copy) {
                fprintf(stderr, "Bad font %s: out of memory\n", name);
                free(const_cast<int32_t*>(font->sequences));
                free(font);
                return nullptr;
            }
            offsets = static_cast<const uint8_t*>(memcpy(copy, offsets, bytes));
        }
        font->offsets = reinterpret_cast<const uint16_t*>(offsets);
    }
    font->glyphCount = layout.glyphCount;
    if (font->flags & FONT_PACKED) {
        // The starts are always a copy, read bytewise: the drawing trusts them.
        size_t count = static_cast<size_t>(layout.glyphCount) + 1;
        uint32_t* starts = static_cast<uint32_t*>(malloc(4 * count));
        if (!starts) {
            fprintf(stderr, "Bad font %s: out of memory\n", name);
            if (copyOffsets) free(const_cast<uint16_t*>(font->offsets));
            free(const_cast<int32_t*>(font->sequences));
            free(font);
            return nullptr;
        }
        for (size_t g = 0; g < count; g++)
            starts[g] = static_cast<uint32_t>(Read32(tables + layout.startsAt + 4 * g));
        font->packed = image + layout.packedAt;
        font->packedStarts = starts;
        font->packedBytes = layout.packedBytes;
    }
    return font;
}

}  // namespace

Font* MakeFont(const uint8_t* image, size_t size, const char* name) {
    if (!name) name = "";
    FontLayout layout;
    const char* why = CheckImage(image, size, &layout);
    if (why) {
        fprintf(stderr, "Bad font %s: %s\n", name, why);
        return nullptr;
    }
    return BuildFont(image, image, layout, name, false);
}

namespace {

// A font file is mapped, not copied, and start-up reads none of its bitmap:
// the header and the tables are checked in a copy of just those bytes, so
// that the mapping's pages are read only when a page measures the font (its
// offsets) or draws its glyphs (the bitmap rows they cross). The checked
// arrays the drawing trusts, sequences and offsets, are copies, so that the
// file changing under the mapping cannot move them out of the bounds the
// check found. Any bound CheckImage enforces is enforced on the same bytes.
bool ReadAt(int fd, uint8_t* into, size_t at, size_t count) {
    while (count > 0) {
        ssize_t got = pread(fd, into, count, static_cast<off_t>(at));
        if (got <= 0) return false;
        into += got, at += static_cast<size_t>(got), count -= static_cast<size_t>(got);
    }
    return true;
}

// Reads into probe, each at its own offset, the bytes CheckImage reads: the
// header and the table before the bitmap, and everything after it. The
// bitmap's extent is the one CheckImage gives it (header, table count,
// height x stride); bytes past the end of the file are left to its checks.
bool ReadCheckedBytes(int fd, size_t size, uint8_t* probe) {
    const size_t countEnd = FONT_HEADER_SIZE + 2;  // the header and the table's count
    if (!ReadAt(fd, probe, 0, size < countEnd ? size : countEnd)) return false;
    if (size < static_cast<size_t>(FONT_HEADER_SIZE)) return true;
    size_t bitmapAt = FONT_HEADER_SIZE;
    if ((probe[0] & FONT_TABLE) && size >= countEnd) {
        bitmapAt += 2 * static_cast<size_t>(Read16(probe + FONT_HEADER_SIZE)) + 4;
    }
    if (bitmapAt > size) bitmapAt = size;
    if (!ReadAt(fd, probe, 0, bitmapAt)) return false;
    size_t bitmapEnd = bitmapAt + static_cast<size_t>(probe[5]) * Read16(probe + 6);
    if (probe[0] & FONT_PACKED) {
        // The streams' byte count is read; the streams are not.
        if (size - bitmapAt < 4) return ReadAt(fd, probe + bitmapAt, bitmapAt, size - bitmapAt);
        if (!ReadAt(fd, probe + bitmapAt, bitmapAt, 4)) return false;
        bitmapEnd = bitmapAt + 4 + static_cast<uint32_t>(Read32(probe + bitmapAt));
    }
    return bitmapEnd >= size || ReadAt(fd, probe + bitmapEnd, bitmapEnd, size - bitmapEnd);
}

// Opens a regular file of at most FONT_FILE_MAX bytes, without blocking (a
// FIFO named as a font cannot hold start-up). -1 otherwise.
int OpenFontFile(const char* path, size_t* size) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > FONT_FILE_MAX) {
        close(fd);
        return -1;
    }
    *size = static_cast<size_t>(info.st_size);
    return fd;
}

// *refused (when given) tells a null font whose bytes were refused, with
// its line, from one that memory or a read failed.
Font* MapFont(int fd, size_t size, const char* name, bool* refused = nullptr) {
    if (refused) *refused = true;
    if (size == 0) return MakeFont(nullptr, 0, name);  // refused as shorter than its header
    if (refused) *refused = false;
    // Room for the checked bytes at their offsets: the pages never written
    // (the bitmap's) are never backed by memory.
    void* room = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) return nullptr;
    uint8_t* probe = static_cast<uint8_t*>(room);
    Font* font = nullptr;
    FontLayout layout;
    if (ReadCheckedBytes(fd, size, probe)) {
        const char* why = CheckImage(probe, size, &layout);
        void* mapped = why ? MAP_FAILED : mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (why) fprintf(stderr, "Bad font %s: %s\n", name, why);
        if (refused) *refused = why != nullptr;
        if (mapped != MAP_FAILED) {
            font = BuildFont(static_cast<const uint8_t*>(mapped), probe, layout, name, true);
            if (font) {
                // A sound font keeps its mapping for good; a packed one's
                // glyphs are drawn from their unpacked copies, never from it.
                if (!(font->flags & FONT_PACKED))
                    KeepGlyphImage(static_cast<const uint8_t*>(mapped), size);
            } else {
                munmap(mapped, size);
            }
        }
    }
    munmap(room, size);
    return font;
}

}  // namespace

Font* MapFontFile(const char* path, size_t* size, FontFileFault* fault) {
    *size = 0;
    int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        *fault = FONT_FILE_UNOPENED;
        return nullptr;
    }
    close(fd);
    fd = OpenFontFile(path, size);
    if (fd < 0) {
        *fault = FONT_FILE_UNREADABLE;
        return nullptr;
    }
    const char* slash = strrchr(path, '/');
    bool refused = false;
    Font* font = MapFont(fd, *size, slash ? slash + 1 : path, &refused);
    close(fd);
    if (!font) *fault = refused ? FONT_FILE_REFUSED : FONT_FILE_UNREADABLE;
    return font;
}

Font* LoadFontFile(const char* path) {
    Font* font = nullptr;
    size_t size = 0;
    int fd = path ? OpenFontFile(path, &size) : -1;
    if (fd >= 0) {
        const char* slash = strrchr(path, '/');
        font = MapFont(fd, size, slash ? slash + 1 : path);
        close(fd);
    }
    fprintf(stderr, "FONT: %p\n", static_cast<void*>(font));
    return font;
}

void ReleaseFontFile(Font* font, size_t fileBytes) {
    if (!font || font == g_builtinFont) return;
    const uint8_t* image = font->bitmap - FONT_HEADER_SIZE;
    if (font->flags & FONT_TABLE) {
        image = font->table ? reinterpret_cast<const uint8_t*>(font->table) - FONT_HEADER_SIZE - 2
                            : font->bitmap - FONT_HEADER_SIZE - 4;
    }
    if (font->flags & FONT_PACKED) ForgetUnpackedGlyphs(font);
    if (fileBytes) {
        ForgetGlyphImage(image);
        munmap(const_cast<uint8_t*>(image), fileBytes);
    }
    free(const_cast<uint32_t*>(font->packedStarts));
    free(const_cast<int32_t*>(font->sequences));
    free(const_cast<uint16_t*>(font->offsets));
    free(font);
}

Font* LoadFont(const char* name, const char* directory) {
    if (!name) name = "";
    if (!directory) directory = "";
    bool hasDot = strchr(name, '.') != nullptr;
    size_t dirLength = strlen(directory);
    // An empty directory means the working directory: no "/" is put first.
    const char* separator = dirLength > 0 && directory[dirLength - 1] != '/' ? "/" : "";
    char path[FONT_PATH_MAX];
    int length =
        snprintf(path, sizeof path, "%s%s%s%s", directory, separator, name, hasDot ? "" : ".font");
    if (length < 0 || length >= FONT_PATH_MAX) {
        fprintf(stderr, "Font path too long: %s %s\n", directory, name);
        return nullptr;
    }
    printf("%s %s => %s\n", directory, name, path);
    return LoadFontFile(path);
}

const char* const FONT_SLOT_KEYS[FONT_SLOT_COUNT] = {
    "FONT0_NORM", "FONT0_ITAL", "FONT0_BOLD", "FONT0_FIXED",  //
    "FONT1_NORM", "FONT1_ITAL", "FONT1_BOLD", "FONT1_FIXED",  //
    "FONT2_NORM", "FONT2_ITAL", "FONT2_BOLD", "FONT2_FIXED",
};

void LoadFontSlots(FontSlots slots, const char* const names[FONT_SLOT_COUNT],
                   const char* directory) {
    // Slots are laid out normal, italic, bold, fixed; loaded normal, bold,
    // fixed, italic, which is the order of the loader's diagnostic lines.
    const int loadOrder[FONT_SET_SIZE] = {0, 2, 3, 1};
    for (int size = 0; size < FONT_SLOT_COUNT / FONT_SET_SIZE; size++) {
        for (int style : loadOrder) {
            int slot = FONT_SET_SIZE * size + style;
            slots[slot] = LoadFont(names[slot], directory);
        }
    }
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        if (slots[slot]) continue;
        fprintf(stderr, "Could not load font %d\n", slot);
        slots[slot] = BuiltinFontRecord();
    }
}
