// The page index file: a completed page table with the chapter list and
// the reading position, valid for the fonts and page geometry it names.
//
// Layout, integers little-endian, int32 in two's complement:
//   int32 version (2)
//   12 font-name records in slot order: 1 byte length L, L name bytes
//   int32 text width   (m_width - m_marginRight - m_marginLeft)
//   int32 text height  (m_height - m_marginBottom - m_marginTop)
//   int32 line space, int32 indent factor, int32 current page
//   int32 page count P, int32 chapter count C, C x int32 chapter pages
//   page table, entries 1 to P - 1 as 16-bit words: when an entry's style
//   byte differs from the one before (0 before entry 1), the style word
//   0xFF00 + style byte (on disk: style byte, FF); then the delta word,
//   the offset minus the previous one (0 before entry 1), below 0xFF00.
#include "layout/textrenderer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/atomic_file.h"
#include "base/failure.h"
#include "book/book.h"

namespace {

// Reads through a sticky ok flag: once a read falls short, every later read
// returns 0 and ok stays false, so a run of reads is checked once.
struct IndexReader {
    FILE* file;
    bool ok;

    bool Bytes(void* dest, size_t count) {
        if (ok && count > 0 && fread(dest, 1, count, file) != count) ok = false;
        return ok;
    }
    uint32_t U8() {
        uint8_t b = 0;
        return Bytes(&b, 1) ? b : 0;
    }
    uint32_t U16() {
        uint8_t b[2] = {0, 0};
        return Bytes(b, 2) ? (b[0] | b[1] << 8) : 0;
    }
    int32_t I32() {
        uint8_t b[4] = {0, 0, 0, 0};
        if (!Bytes(b, 4)) return 0;
        return static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 |
                                    static_cast<uint32_t>(b[3]) << 24);
    }
    // Bytes left from the current position, or -1 when the file cannot tell.
    long Remaining() {
        long here = ftell(file);
        if (here < 0 || fseek(file, 0, SEEK_END) != 0) return -1;
        long size = ftell(file);
        if (fseek(file, here, SEEK_SET) != 0) ok = false;
        return size < here ? -1 : size - here;
    }
};

void PutI32(std::string* out, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8),
                       static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    out->append(b, 4);
}

void PutU16(std::string* out, uint32_t value) {
    const char b[2] = {static_cast<char>(value), static_cast<char>(value >> 8)};
    out->append(b, 2);
}

const char* FontName(const Font* font) {
    return font && font->name ? font->name : "";
}

// The stored name of each slot, compared with the slot's font. Names of
// INDEX_NAME_MAX bytes or more are never written, so one met here is a
// mismatch.
bool FontsMatch(IndexReader& r, Font* const* slots) {
    for (int i = 0; i < FONT_SLOT_COUNT; i++) {
        uint32_t length = r.U8();
        char name[INDEX_NAME_MAX];
        bool fits = length < INDEX_NAME_MAX;
        if (fits) {
            r.Bytes(name, length);
            name[length] = 0;
        }
        if (!r.ok) return false;
        if (!slots[i]) {
            if (length == 0) continue;
            fputs("empty font\n", stderr);
            return false;
        }
        const char* own = FontName(slots[i]);
        if (!fits || length != strlen(own) || memcmp(name, own, length) != 0) {
            fputs("font mismatch\n", stderr);
            return false;
        }
    }
    return true;
}

// Converted text has one alignment more in its entries (ALIGN_INSIDE_KIND).
bool ValidStyle(uint32_t style, bool converted) {
    uint32_t alignMax = converted ? ALIGN_INSIDE_KIND : 2;
    return (style & 3) <= 2 && (style >> 2 & 3) <= alignMax;
}

// Decodes P - 1 entries into table (entry 0 included). Offsets must rise
// and stay within the text; a style byte must name a set and an alignment
// that exist.
bool ReadPageTable(IndexReader& r, int32_t pageCount, int32_t length, bool converted,
                   PageEntry* table) {
    uint32_t offset = 0;
    uint32_t style = 0;
    table[0] = 0;
    for (int32_t i = 1; i < pageCount; i++) {
        uint32_t word = r.U16();
        if (word >= INDEX_DELTA_LIMIT) {
            style = word & 0xFF;
            if (!ValidStyle(style, converted)) return false;
            word = r.U16();
            if (word >= INDEX_DELTA_LIMIT) return false;
        }
        if (!r.ok || word == 0) return false;
        offset += word;
        if (offset > static_cast<uint32_t>(length) || offset > PAGE_OFFSET_MASK) return false;
        table[i] = offset | style << 24;
    }
    return r.ok;
}

bool ReadChapters(IndexReader& r, int32_t count, int32_t pageCount, int32_t* pages) {
    int32_t previous = 1;
    for (int32_t i = 0; i < count; i++) {
        pages[i] = r.I32();
        if (!r.ok || pages[i] < previous || pages[i] > pageCount) return false;
        previous = pages[i];
    }
    return true;
}

}  // namespace

bool TextRenderer::LoadIndex(FILE* file) {
    if (!file) return false;
    IndexReader r = {file, true};
    bool taken = false;
    PageEntry* table = nullptr;
    int32_t chapters[CHAPTER_MAX];
    int32_t current = 0, pageCount = 0, chapterCount = 0;
    if (r.I32() == INDEX_VERSION && r.ok && FontsMatch(r, *m_fonts)) {
        int32_t width = r.I32();
        int32_t height = r.I32();
        int32_t lineSpace = r.I32();
        int32_t indentFactor = r.I32();
        current = r.I32();
        pageCount = r.I32();
        chapterCount = r.I32();
        int32_t length = m_stream->Length();
        long remaining = r.Remaining();
        // Every page but the first starts at least one byte after the one
        // before, and its entry takes at least one word of the file.
        bool sane = r.ok && width == m_width - m_marginRight - m_marginLeft &&
                    height == m_height - m_marginBottom - m_marginTop && lineSpace == m_lineSpace &&
                    indentFactor == m_indentFactor && pageCount >= 1 &&
                    pageCount - 1 <= static_cast<int32_t>(PAGE_OFFSET_MASK) && length >= 0 &&
                    pageCount - 1 <= length && chapterCount >= 0 && chapterCount <= CHAPTER_MAX &&
                    (remaining < 0 || (pageCount - 1) <= remaining / 2);
        if (sane && ReadChapters(r, chapterCount, pageCount, chapters)) {
            table = static_cast<PageEntry*>(malloc((pageCount + 2) * sizeof(PageEntry)));
            if (!table) AssertFail("m_pageOffsets", TEXTRENDERER_SOURCE, __LINE__);
            taken = ReadPageTable(r, pageCount, length, Converted(), table);
        }
    }
    fclose(file);
    if (!taken) {
        free(table);
        return false;
    }
    free(m_pageOffsets);
    m_pageOffsets = table;
    m_pageCapacity = pageCount + 2;
    m_pageCount = pageCount;
    m_currentPage = current < 1 ? 1 : current > pageCount ? pageCount : current;
    m_chapterCount = chapterCount;
    memcpy(m_chapterPages, chapters, chapterCount * sizeof chapters[0]);
    m_complete = true;
    return true;
}

namespace {

// Whether the index can hold the table: every delta below 0xFF00 and every
// name short enough for the loader.
bool Representable(const PageEntry* table, int32_t count, Font* const* slots) {
    for (int i = 0; i < FONT_SLOT_COUNT; i++) {
        if (strlen(FontName(slots[i])) >= static_cast<size_t>(INDEX_NAME_MAX)) return false;
    }
    for (int32_t i = 1; i < count; i++) {
        uint32_t delta = (table[i] & PAGE_OFFSET_MASK) - (table[i - 1] & PAGE_OFFSET_MASK);
        if (delta >= INDEX_DELTA_LIMIT) return false;
    }
    return true;
}

}  // namespace

bool TextRenderer::SaveIndex(const char* path) {
    if (!m_complete) return false;
    if (!Representable(m_pageOffsets, m_pageCount, *m_fonts)) return false;
    std::string bytes;
    PutI32(&bytes, INDEX_VERSION);
    for (int i = 0; i < FONT_SLOT_COUNT; i++) {
        const char* name = FontName((*m_fonts)[i]);
        size_t length = strlen(name);
        bytes += static_cast<char>(length);
        bytes.append(name, length);
    }
    PutI32(&bytes, m_width - m_marginRight - m_marginLeft);
    PutI32(&bytes, m_height - m_marginBottom - m_marginTop);
    PutI32(&bytes, m_lineSpace);
    PutI32(&bytes, m_indentFactor);
    PutI32(&bytes, m_currentPage);
    PutI32(&bytes, m_pageCount);
    PutI32(&bytes, m_chapterCount);
    for (int32_t i = 0; i < m_chapterCount; i++)
        PutI32(&bytes, m_chapterPages[i]);
    uint32_t style = 0;
    for (int32_t i = 1; i < m_pageCount; i++) {
        uint32_t entryStyle = m_pageOffsets[i] >> 24;
        if (entryStyle != style) PutU16(&bytes, INDEX_DELTA_LIMIT + entryStyle);
        style = entryStyle;
        PutU16(&bytes,
               (m_pageOffsets[i] & PAGE_OFFSET_MASK) - (m_pageOffsets[i - 1] & PAGE_OFFSET_MASK));
    }
    // An index that cannot be written costs only a pagination next time.
    WriteBytesAtomic(path, bytes.data(), bytes.size(), FILE_MODE_NEW, nullptr);
    return true;
}
