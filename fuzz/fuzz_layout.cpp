// A whole book: the fuzzed bytes are a plain text, paginated through the
// layout engine in both fuzz geometries. Pagination must end within one page
// per byte; page starts must rise strictly and stay inside the text; the
// chapter and mark lists must name existing pages in order. Drawing each
// page from its entry must end exactly where the next entry begins, with the
// style that entry holds; the last page must reach the end of the text (no
// text silently dropped); in an ASCII text each page must draw one glyph for
// every printable byte it holds, no byte lost or drawn twice. The saved page
// index must load back as the same table; measuring each word through
// DrawText instead of the advance tables must give the same table; and in
// the small geometry the same
// text read as a PalmDoc database and as a container book must paginate
// identically. An input whose first byte is a break point (0x1F) is laid out
// as converted text (TEXT_CODES_CONVERTED: break points, lines of Chinese and
// Japanese, preformatted lines, list items, headings kept with what follows,
// widows and orphans), where a page of ASCII text may also draw a hyphen at
// the end of each line, a mark at the top of a page does not end it, and no
// page holds only blank lines, codes and marks. Read as a converted book
// with a table of pictures, the text paginates with the same bounds, every
// page drawn from its entry ends where the next begins, and every picture
// block lies inside the page at a size of at least 1 x 1.
#include <string.h>

#include <string>
#include <vector>

#include "book/book.h"
#include "book/book_pack.h"
#include "fuzz_support.h"
#include "layout/textrenderer.h"
#include "layout/textrenderer_probe.h"
#include "type/font_chain.h"
#include "type/type_write.h"

namespace {

// The codes of the text being fuzzed (see above).
uint32_t g_textCodes = 0;

void Prepare(TextRenderer* r, const FuzzGeometry& g) {
    ApplyFuzzGeometry(r, g);
    r->SetTextCodes(g_textCodes);
}

bool Converted() {
    return (g_textCodes & TEXT_CODES_CONVERTED) != 0;
}

struct Pagination {
    std::vector<PageEntry> entries;
    std::vector<int32_t> chapters;
    std::vector<int32_t> marks;
};

Pagination TableOf(const TextRenderer& r) {
    Pagination p;
    p.entries = PageEntries(r);
    p.chapters = ChapterList(r);
    p.marks = SecondaryMarkList(r);
    return p;
}

void CheckPageList(const std::vector<int32_t>& pages, int32_t pageCount, size_t limit,
                   const char* what) {
    FUZZ_CHECK(pages.size() <= limit, "%zu %s", pages.size(), what);
    for (size_t i = 0; i < pages.size(); i++) {
        // In converted text a mark at the top of page 1 is page 1's.
        int32_t first = Converted() ? 1 : 2;
        FUZZ_CHECK(pages[i] >= first && pages[i] <= pageCount, "%s %zu on page %d of %d", what, i,
                   pages[i], pageCount);
        FUZZ_CHECK(i == 0 || pages[i] >= pages[i - 1], "%s out of order", what);
    }
}

// Paginates the stream to its end and checks the table.
Pagination Paginate(TextRenderer* r, size_t textLength) {
    int bound = static_cast<int>(textLength) + 3;
    FUZZ_CHECK(PaginateAll(r, bound), "pagination does not end within %d pages", bound);
    Pagination p = TableOf(*r);
    FUZZ_CHECK(p.entries[0] == 0, "page 1 does not start at 0 in the default style");
    for (size_t i = 1; i < p.entries.size(); i++) {
        uint32_t offset = p.entries[i] & PAGE_OFFSET_MASK;
        FUZZ_CHECK(offset > (p.entries[i - 1] & PAGE_OFFSET_MASK),
                   "page %zu does not start after page %zu", i + 1, i);
        FUZZ_CHECK(offset <= textLength, "page %zu starts at %u, past the text", i + 1, offset);
    }
    CheckPageList(p.chapters, r->PageCount(), CHAPTER_MAX, "chapters");
    CheckPageList(p.marks, r->PageCount(), MARK_MAX, "marks");
    return p;
}

// Every glyph drawn, counted in halves: the bold emulation draws each
// glyph of a bold font twice.
int64_t g_blitHalves = 0;

void CountingBlit(int x, int y, const uint8_t* data, unsigned w, unsigned h, unsigned stride,
                  int opaque) {
    int halves = 2;
    for (const Font* font : g_fuzzFonts) {
        size_t bytes = static_cast<size_t>(font->height) * font->stride;
        if (data >= font->bitmap && data < font->bitmap + bytes) {
            halves = (font->flags & FONT_BOLD) ? 1 : 2;
        }
    }
    g_blitHalves += halves;
    BlitGlyph0(x, y, data, w, h, stride, opaque);
}

// How many glyphs the bytes from start to end draw, read as RenderPage
// reads them: lines as NormalText returns them (8,191 bytes at most), each
// a C string, its leading control codes skipped, a mark ending the page
// (in converted text, a picture's code and number skipped too).
// Only for pure ASCII texts, where every byte from 33 to 126 is one glyph
// in every fuzz font, and nothing else is one.
int64_t ExpectedGlyphs(const std::string& text, size_t start, size_t end) {
    int64_t glyphs = 0;
    for (size_t pos = start; pos < end;) {
        size_t feed = text.find('\n', pos);
        size_t lineEnd = feed == std::string::npos ? text.size() : feed + 1;
        if (lineEnd - pos > LINE_BUFFER_SIZE - 1) lineEnd = pos + LINE_BUFFER_SIZE - 1;
        std::string line = text.substr(pos, lineEnd - pos).c_str();
        size_t j = 0;
        while (j < line.size() && line[j] == CTRL_ESCAPE) {
            if (j + 1 == line.size()) {
                j++;
                break;
            }
            int code = static_cast<signed char>(line[j + 1]);
            j += 2;
            if ((code == CC_CHAPTER || code == CC_MARK) && !Converted()) return glyphs;
            // Without a table of pictures a picture line is its description:
            // its number and the space after it are not drawn.
            if (Converted() && (code == CC_PICTURE || code == CC_COVER)) {
                while (j < line.size() && line[j] >= '0' && line[j] <= '9')
                    j++;
                if (j < line.size() && line[j] == ' ') j++;
                break;
            }
        }
        size_t stop = end - pos < line.size() ? end - pos : line.size();
        for (; j < stop; j++)
            glyphs += line[j] >= 33 && line[j] <= 126;
        pos = lineEnd;
    }
    return glyphs;
}

// Whether a line read from position at holds more than control codes and
// white space, as the layout engine tells a blank line.
bool LineHoldsText(const std::string& text, size_t at) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    while (at + 1 < end && text[at] == CTRL_ESCAPE)
        at += 2;
    if (at < end && text[at] == CTRL_ESCAPE) at++;
    for (; at < end; at++) {
        if (!strchr(" \t\r", text[at])) return true;
    }
    return false;
}

// Converted text has no blank page: each page's bytes start a line that
// holds text (the one the page starts at, or one after a line feed in it).
void CheckNoBlankPages(const std::string& text, const Pagination& p) {
    for (size_t page = 0; page < p.entries.size(); page++) {
        size_t start = p.entries[page] & PAGE_OFFSET_MASK;
        size_t end = page + 1 < p.entries.size() ? p.entries[page + 1] & PAGE_OFFSET_MASK
                                                 : text.size();
        bool holds = start < end && LineHoldsText(text, start);
        for (size_t at = start; !holds && at < end; at++) {
            holds = text[at] == '\n' && at + 1 < end && LineHoldsText(text, at + 1);
        }
        FUZZ_CHECK(holds || p.entries.size() == 1, "page %zu (bytes %zu to %zu) is blank",
                   page + 1, start, end);
    }
}

void CheckRendering(TextRenderer* r, ITextStream* stream, const Pagination& p,
                    const FuzzGeometry& g, FuzzSurface* surface, const std::string& text) {
    bool ascii = true, switches = false;
    for (char c : text) {
        ascii = ascii && static_cast<uint8_t>(c) < 0x80;
        switches = switches || (c >= 1 && c <= 8);
    }
    int32_t pages = r->PageCount();
    BlitGlyph = CountingBlit;
    for (int32_t page = 1; page <= pages; page++) {
        surface->ClearFromRow(g.height - g.marginBottom);
        g_blitHalves = 0;
        bool more = r->RenderPage(page, true);
        if (ascii) {
            size_t start = p.entries[page - 1] & PAGE_OFFSET_MASK;
            size_t end = page < pages ? p.entries[page] & PAGE_OFFSET_MASK : text.size();
            int64_t expected = ExpectedGlyphs(text, start, end);
            // A hyphen at the end of a line of converted text: a page holds
            // fewer lines than its height in pixels.
            int64_t hyphens = g_textCodes ? g_blitHalves / 2 - expected : 0;
            FUZZ_CHECK(hyphens >= 0 && hyphens <= g.height,
                       "page %d (bytes %zu to %zu) drew %lld glyphs, its text holds %lld", page,
                       start, end, static_cast<long long>(g_blitHalves / 2),
                       static_cast<long long>(expected));
            FUZZ_CHECK(g_blitHalves == 2 * (expected + hyphens),
                       "page %d (bytes %zu to %zu) drew %lld glyphs, its text holds %lld", page,
                       start, end, static_cast<long long>(g_blitHalves / 2),
                       static_cast<long long>(expected));
        }
        FUZZ_CHECK(r->CurrentPage() == page, "drawing page %d made page %d current", page,
                   r->CurrentPage());
        int32_t chapter = 0;
        while (chapter < static_cast<int32_t>(p.chapters.size()) && p.chapters[chapter] <= page) {
            chapter++;
        }
        FUZZ_CHECK(r->CurrentChapter() == chapter, "page %d lies in chapter %d, not %d", page,
                   r->CurrentChapter(), chapter);
        if (page < pages) {
            FUZZ_CHECK(more, "page %d of %d ends the text", page, pages);
            uint32_t next = static_cast<uint32_t>(stream->Tell());
            PageEntry expected = p.entries[page];
            FUZZ_CHECK(next == (expected & PAGE_OFFSET_MASK),
                       "page %d drawn ends at %u, page %d starts at %u", page, next, page + 1,
                       expected & PAGE_OFFSET_MASK);
            PageEntry drawn =
                TextRendererProbe::PackEntry(*r, next, TextRendererProbe::DrawStyle(*r));
            FUZZ_CHECK(drawn == expected,
                       "page %d drawn ends in style %02x, page %d starts in %02x", page,
                       drawn >> 24, page + 1, expected >> 24);
        } else {
            FUZZ_CHECK(!more, "the last page (%d) ends at %d of %d bytes: pagination dropped text",
                       page, stream->Tell(), stream->Length());
        }
        // A switch byte can pick a font taller than the line's; without one
        // nothing is drawn into the bottom margin.
        if (!switches) {
            FUZZ_CHECK(surface->UntouchedFromRow(g.height - g.marginBottom),
                       "page %d drew into the bottom margin", page);
        }
    }
    BlitGlyph = BlitGlyph0;
    FUZZ_CHECK(TableOf(*r).chapters == p.chapters, "drawing changed the chapter list");
    r->RenderPage(0, true);
    FUZZ_CHECK(r->CurrentPage() == 1, "page 0 is not drawn as page 1");
    r->RenderPage(pages + 3, true);
    FUZZ_CHECK(r->CurrentPage() == pages, "a page past the end is not drawn as the last");
}

void CheckIndexRoundTrip(TextRenderer* r, const Pagination& p, const char* textPath,
                         Canvas* display, const FuzzGeometry& g) {
    const char* indexPath = ScratchPath("-layout.ind");
    remove(indexPath);
    FUZZ_CHECK(r->SaveIndex(indexPath), "a complete book was not saved");
    bool representable = true;
    for (size_t i = 1; i < p.entries.size(); i++) {
        uint32_t delta = (p.entries[i] & PAGE_OFFSET_MASK) - (p.entries[i - 1] & PAGE_OFFSET_MASK);
        representable = representable && delta < 0xFF00;
    }
    FILE* file = fopen(indexPath, "rb");
    FUZZ_CHECK(file || !representable, "no index file was written");
    if (!file) return;
    NormalText stream(textPath);
    TextRenderer again(&g_fuzzSlots, display, &stream);
    Prepare(&again, g);
    FUZZ_CHECK(again.LoadIndex(file), "the saved index does not load");
    Pagination loaded = TableOf(again);
    FUZZ_CHECK(loaded.entries == p.entries, "the loaded page table differs");
    FUZZ_CHECK(loaded.chapters == p.chapters, "the loaded chapter list differs");
    FUZZ_CHECK(again.CurrentPage() == r->CurrentPage() && again.Complete(),
               "the loaded reading position differs");
}

// The same pagination through the other two stream kinds. PalmText's line
// buffer holds 4,096 bytes, so with longer lines its paragraphs break
// elsewhere and only the container is compared.
void CheckOtherStreams(const std::string& text, const Pagination& expected, Canvas* display,
                       const FuzzGeometry& g) {
    size_t longest = 0;
    for (size_t at = 0; at < text.size();) {
        size_t feed = text.find('\n', at);
        size_t end = feed == std::string::npos ? text.size() : feed + 1;
        longest = end - at > longest ? end - at : longest;
        at = end;
    }
    if (longest < PALM_LINE_BUFFER_SIZE) {
        PalmDocOptions options;
        std::string database, error;
        FUZZ_CHECK(BuildPalmDoc(text, options, &database, &error), "%s", error.c_str());
        const char* path = ScratchPath("-layout.pdb");
        WriteScratch(path, reinterpret_cast<const uint8_t*>(database.data()), database.size());
        PalmText stream(path);
        TextRenderer r(&g_fuzzSlots, display, &stream);
        Prepare(&r, g);
        Pagination got = Paginate(&r, text.size());
        FUZZ_CHECK(got.entries == expected.entries && got.chapters == expected.chapters,
                   "a PalmDoc of the text paginates differently (%zu pages, not %zu)",
                   got.entries.size(), expected.entries.size());
    }
    const char* path = ScratchPath("-layout.qbk");
    std::string error;
    FUZZ_CHECK(WriteContainerBook(path, "fuzz", text, &error), "%s", error.c_str());
    Book book(path);
    FUZZ_CHECK(book.Ok(), "the container written for the text is not Ok");
    ITextStream* stream = book.OpenStream();
    {
        TextRenderer r(&g_fuzzSlots, display, stream);
        Prepare(&r, g);
        Pagination got = Paginate(&r, text.size());
        FUZZ_CHECK(got.entries == expected.entries && got.chapters == expected.chapters,
                   "a container of the text paginates differently (%zu pages, not %zu)",
                   got.entries.size(), expected.entries.size());
    }
    delete stream;
}

// Pictures of every shape the table allows: a dot, a wide band, a tall
// strip, the largest square. The text's picture lines name them by number
// (and numbers past them, which lay out as text).
const PictureSize FUZZ_PICTURES[] = {{1, 1}, {16384, 3}, {2, 16384}, {16384, 16384}, {300, 200}};

void CheckPictureLayout(const char* textPath, size_t size, const FuzzGeometry& g) {
    Canvas display = MakeFuzzCanvas(g.width, g.height);
    FuzzSurface surface(g.width, g.height);
    NormalText stream(textPath);
    TextRenderer r(&g_fuzzSlots, &display, &stream);
    ApplyFuzzGeometry(&r, g);
    r.SetTextCodes(TEXT_CODES_CONVERTED);
    r.SetPictures(FUZZ_PICTURES, sizeof FUZZ_PICTURES / sizeof FUZZ_PICTURES[0]);
    Pagination p = Paginate(&r, size);
    int32_t pages = r.PageCount();
    for (int32_t page = 1; page <= pages; page++) {
        bool more = r.RenderPage(page, true);
        if (page < pages) {
            FUZZ_CHECK(more && (uint32_t)stream.Tell() == (p.entries[page] & PAGE_OFFSET_MASK),
                       "picture book: page %d drawn ends at %d, page %d starts at %u", page,
                       stream.Tell(), page + 1, p.entries[page] & PAGE_OFFSET_MASK);
        } else {
            FUZZ_CHECK(!more, "picture book: the last page (%d) ends before the text", page);
        }
        FUZZ_CHECK(r.PagePictureCount() >= 0 && r.PagePictureCount() <= PAGE_PICTURES_MAX,
                   "%d blocks on page %d", r.PagePictureCount(), page);
        for (int32_t i = 0; i < r.PagePictureCount(); i++) {
            const PagePicture& b = r.PagePictureAt(i);
            FUZZ_CHECK(b.number >= 0 && b.number < (int32_t)(sizeof FUZZ_PICTURES /
                                                               sizeof FUZZ_PICTURES[0]) &&
                           b.width >= 1 && b.height >= 1 && b.x >= 0 && b.y >= 0 &&
                           b.x + b.width <= g.width && b.y + b.height <= g.height,
                       "picture %d on page %d at %d,%d, %d x %d, on a page of %d x %d", b.number,
                       page, b.x, b.y, b.width, b.height, g.width, g.height);
        }
    }
}

void CheckGeometry(const char* textPath, const uint8_t* data, size_t size, const FuzzGeometry& g,
                   bool otherStreams) {
    Canvas display = MakeFuzzCanvas(g.width, g.height);
    FuzzSurface surface(g.width, g.height);
    NormalText stream(textPath);
    TextRenderer r(&g_fuzzSlots, &display, &stream);
    Prepare(&r, g);
    Pagination p = Paginate(&r, size);
    {
        NormalText again(textPath);
        TextRenderer general(&g_fuzzSlots, &display, &again);
        Prepare(&general, g);
        TextRendererProbe::UseWordTables(general, false);
        Pagination q = Paginate(&general, size);
        FUZZ_CHECK(q.entries == p.entries && q.chapters == p.chapters && q.marks == p.marks,
                   "words measured through DrawText paginate differently (%zu pages, not %zu)",
                   q.entries.size(), p.entries.size());
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    if (Converted()) CheckNoBlankPages(text, p);
    CheckRendering(&r, &stream, p, g, &surface, text);
    CheckIndexRoundTrip(&r, p, textPath, &display, g);
    if (otherStreams) CheckOtherStreams(text, p, &display, g);
    if (Converted()) CheckPictureLayout(textPath, size, g);
}

}  // namespace

// Behind every fuzz font but the built-in one, a fallback of Latin-1 and
// Latin Extended-A, Greek and a few ideographs, split over two files, so
// that the word measures through the tables and through DrawText meet the
// chain (and the box, for every other character).
void ChainFuzzFonts() {
    int rows = 255;
    for (const Font* font : g_fuzzFonts) {
        if (font != BuiltinFontRecord() && font->height < rows) rows = font->height;
    }
    const FontRun runs[2][2] = {{{0xA0, 0x17F}, {0x391, 0x3C9}},
                                {{0x4E00, 0x4E3F}, {0x4E40, 0x4E40}}};
    std::string error;
    for (int part = 0; part < 2; part++) {
        FontParts parts;
        parts.flags = FONT_OFFSETS | FONT_SEQUENCES | (part == 0 ? FONT_TABLE : 0);
        parts.height = static_cast<uint8_t>(rows);
        parts.width = 3;
        parts.runs.assign(runs[part], runs[part] + 2);
        if (part == 0) parts.table = {2, 0x3C9, 0, 0x4E40, 0};
        int32_t glyphs = FontPartsGlyphCount(parts);
        for (int32_t g = 0; g <= glyphs; g++)
            parts.offsets.push_back(static_cast<uint16_t>(3 * g));
        parts.stride = parts.offsets.back();
        parts.bitmap.assign(static_cast<size_t>(rows) * parts.stride, 200);
        std::vector<uint8_t> bytes;
        const char* path = ScratchPath(part == 0 ? "-fallback.font" : "-fallback-2.font");
        if (!EncodeFont(parts, &bytes, &error) || !WriteScratch(path, bytes.data(), bytes.size()))
            FuzzFail("cannot make the fallback font: %s", error.c_str());
    }
    std::string name = ScratchPath("-fallback.font");
    std::string dir = name.substr(0, name.rfind('/'));
    std::string file = name.substr(name.rfind('/') + 1);
    for (Font* font : g_fuzzFonts)
        SetFontChain(font, "fuzz", file.c_str(), dir.c_str());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    ChainFuzzFonts();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = ScratchPath("-layout.txt");
    if (!WriteScratch(path, data, size)) FuzzFail("cannot write %s", path);
    g_textCodes = size > 0 && data[0] == CTRL_BREAK_POINT ? TEXT_CODES_CONVERTED : 0;
    for (int g = 0; g < FUZZ_GEOMETRY_COUNT; g++) {
        CheckGeometry(path, data, size, FUZZ_GEOMETRIES[g], g == 1);
    }
    return 0;
}
