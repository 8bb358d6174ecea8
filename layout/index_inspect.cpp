// The checked reader of a page index file behind the tool's `info`, read
// from its bytes in memory through a cursor that cannot leave them.
#include "layout/index_inspect.h"

#include "base/byte_reader.h"
#include "book/book_pack.h"
#include "layout/textrenderer.h"

// A page index file: version (int32, 2); 12 font names (length byte, bytes); text width, text
// height, line space, indent factor, current page, page count P, chapter
// count C (int32 each); C chapter pages; then pages 2 to P as 16-bit words:
// a style word 0xFF00 + style byte when the style changes, then the delta
// of the page's offset from the one before. All little-endian.

namespace {

const char* const SLOT_NAMES[4] = {"normal", "italic", "bold", "fixed"};
const char* const ALIGN_NAMES[4] = {"left", "right", "centre", "align 3"};

std::string DescribeStyle(uint32_t style) {
    // Bit 7 carries bit 2 of a font index above 3; indent is bit 6.
    return FormatMessage("set %u, %s, font %u, indent %u", style & 3, ALIGN_NAMES[(style >> 2) & 3],
                         ((style >> 4) & 3) | ((style >> 5) & 4), (style >> 6) & 1);
}

bool ReadFontNames(Cursor* c, Inspection* r) {
    for (int slot = 0; slot < 12; ++slot) {
        uint32_t length = c->U8();
        std::string name = c->Bytes(length);
        if (!c->Ok()) {
            r->faults.push_back(FormatMessage("the file ends inside font name %d", slot + 1));
            return false;
        }
        r->lines.push_back(FormatMessage("font set %d %s: ", slot / 4, SLOT_NAMES[slot % 4]) +
                           (length ? PrintableBytes(name) : "(empty)"));
        if (length >= (uint32_t)INDEX_NAME_MAX) {
            r->faults.push_back(FormatMessage("font name %d is %u bytes; the viewer holds %d",
                                              slot + 1, length, INDEX_NAME_MAX - 1));
        }
    }
    return r->faults.empty();
}

bool ReadChapterPages(Cursor* c, int32_t pages, Inspection* r) {
    int32_t chapters = c->Le32();
    if (!c->Ok()) return false;
    if (chapters < 0 || chapters > CHAPTER_MAX) {
        r->faults.push_back(
            FormatMessage("chapter count %d is outside 0 to %d", chapters, CHAPTER_MAX));
        return false;
    }
    std::string list;
    int32_t previous = 0;
    for (int32_t i = 0; i < chapters && c->Ok(); ++i) {
        int32_t page = c->Le32();
        list += FormatMessage(i ? " %d" : "%d", page);
        if (page < 1 || page > pages || page < previous) {
            r->notes.push_back(
                FormatMessage("chapter %d begins on page %d, out of order or range", i + 1, page));
        }
        previous = page;
    }
    if (!c->Ok()) {
        r->faults.push_back("the file ends inside the chapter pages");
        return false;
    }
    r->lines.push_back(FormatMessage("chapters: %d", chapters) +
                       (chapters ? " (pages " + list + ")" : ""));
    return true;
}

void ReadPageTable(Cursor* c, int32_t pages, Inspection* r) {
    uint32_t offset = 0, style = 0;
    r->lines.push_back("page 1: offset 0, " + DescribeStyle(0));
    for (int32_t page = 2; page <= pages; ++page) {
        uint32_t word = c->Le16();
        if ((word >> 8) == 0xFF) {
            style = word & 0xFF;
            word = c->Le16();
            if (c->Ok() && (word >> 8) == 0xFF) {
                r->faults.push_back(FormatMessage("page %d: two style words in a row", page));
                return;
            }
        }
        if (!c->Ok()) {
            r->faults.push_back(FormatMessage(
                "the file ends inside the page table, at page %d of %d", page, pages));
            return;
        }
        offset += word;
        if (offset > PAGE_OFFSET_MASK) {
            r->faults.push_back(FormatMessage(
                "page %d starts at %u, beyond the 24-bit page offsets", page, offset));
            return;
        }
        r->lines.push_back(FormatMessage("page %d: offset %u, ", page, offset) +
                           DescribeStyle(style));
    }
    if (c->Left() > 0) {
        r->faults.push_back(FormatMessage("%zu bytes follow the page table", c->Left()));
    }
}

}  // namespace

void InspectPageIndex(const std::string& bytes, Inspection* r) {
    Cursor c(bytes);
    int32_t version = c.Le32();
    if (!c.Ok()) {
        r->faults.push_back("the file ends inside the version");
        return;
    }
    r->lines.push_back(FormatMessage("version: %d", version));
    if (version != INDEX_VERSION) {
        r->faults.push_back(
            FormatMessage("version %d; the viewer reads version %d", version, INDEX_VERSION));
        return;
    }
    if (!ReadFontNames(&c, r)) return;
    int32_t values[6];
    for (int32_t& v : values)
        v = c.Le32();
    if (!c.Ok()) {
        r->faults.push_back("the file ends inside the geometry and page counts");
        return;
    }
    r->lines.push_back(
        FormatMessage("text width %d, text height %d, line space %d, indent factor %d", values[0],
                      values[1], values[2], values[3]));
    r->lines.push_back(FormatMessage("current page: %d", values[4]));
    r->lines.push_back(FormatMessage("pages: %d", values[5]));
    int32_t pages = values[5];
    if (pages < 1) {
        r->faults.push_back(FormatMessage("page count %d is below 1", pages));
        return;
    }
    if (values[4] < 1 || values[4] > pages) {
        r->notes.push_back(FormatMessage("current page %d is outside 1 to %d", values[4], pages));
    }
    if (!ReadChapterPages(&c, pages, r)) {
        if (r->faults.empty()) r->faults.push_back("the file ends inside the chapter count");
        return;
    }
    ReadPageTable(&c, pages, r);
}
