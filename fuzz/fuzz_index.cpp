// Page index files: the fuzzed bytes are offered to LoadIndex of a renderer
// over a small book (FUZZ_INDEX_TEXT), in each fuzz geometry. A refused file
// must leave the renderer exactly as it was. A taken one must leave a
// complete, usable table: at least one page, entry 0 at 0, starts rising
// inside the text, a chapter list in bounds, a current page among the
// pages; every page must then draw, PaginateNext must add nothing, and the
// state saved again must load back the same.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "book/book.h"
#include "book/book_pack.h"
#include "layout/index_inspect.h"
#include "fuzz_support.h"
#include "layout/textrenderer.h"
#include "layout/textrenderer_probe.h"

namespace {

struct RendererState {
    std::vector<PageEntry> entries;
    std::vector<int32_t> chapters;
    int32_t pageCount, pageCapacity, currentPage, markCount;
    bool complete;

    bool operator==(const RendererState& o) const {
        return entries == o.entries && chapters == o.chapters && pageCount == o.pageCount &&
               pageCapacity == o.pageCapacity && currentPage == o.currentPage &&
               markCount == o.markCount && complete == o.complete;
    }
};

RendererState StateOf(const TextRenderer& r) {
    RendererState s;
    s.entries = PageEntries(r);
    s.chapters = ChapterList(r);
    s.pageCount = r.PageCount();
    s.pageCapacity = TextRendererProbe::PageCapacity(r);
    s.currentPage = r.CurrentPage();
    s.markCount = r.SecondaryMarkCount();
    s.complete = r.Complete();
    return s;
}

void CheckTaken(TextRenderer* r, ITextStream* stream, const FuzzGeometry& g, Canvas* display) {
    int32_t pages = r->PageCount();
    int32_t length = stream->Length();
    FUZZ_CHECK(r->Complete(), "a loaded index is not complete");
    FUZZ_CHECK(pages >= 1 && pages <= length + 1, "%d pages loaded for %d bytes", pages, length);
    int32_t capacity = TextRendererProbe::PageCapacity(*r);
    FUZZ_CHECK(capacity >= pages, "a table of %d entries for %d pages", capacity, pages);
    FUZZ_CHECK(r->PageEntryAt(1) == 0, "entry 0 is %08x", r->PageEntryAt(1));
    for (int32_t i = 1; i < pages; i++) {
        uint32_t offset = r->PageEntryAt(i + 1) & PAGE_OFFSET_MASK;
        FUZZ_CHECK(offset > (r->PageEntryAt(i) & PAGE_OFFSET_MASK) &&
                       offset <= static_cast<uint32_t>(length),
                   "loaded page %d starts at %u", i + 1, offset);
    }
    FUZZ_CHECK(r->ChapterCount() >= 0 && r->ChapterCount() <= CHAPTER_MAX, "%d chapters loaded",
               r->ChapterCount());
    FUZZ_CHECK(r->CurrentPage() >= 1 && r->CurrentPage() <= pages, "current page %d of %d",
               r->CurrentPage(), pages);
    int32_t current = r->CurrentPage();
    RendererState loaded = StateOf(*r);

    FuzzSurface surface(g.width, g.height);
    for (int32_t page = 1; page <= pages; page++)
        r->RenderPage(page, true);
    FUZZ_CHECK(r->PaginateNext() == pages, "PaginateNext changed a loaded book");
    r->CurrentChapter();

    // The same state written and read again.
    r->RenderPage(current, true);
    const char* path = ScratchPath("-resaved.ind");
    remove(path);
    FUZZ_CHECK(r->SaveIndex(path), "a loaded book was not saved");
    FILE* file = fopen(path, "rb");
    if (!file) return;  // a table the file format cannot hold is not written
    TextRenderer again(&g_fuzzSlots, display, stream);
    ApplyFuzzGeometry(&again, g);
    FUZZ_CHECK(again.LoadIndex(file), "the resaved index does not load");
    RendererState back = StateOf(again);
    back.pageCapacity = loaded.pageCapacity;
    FUZZ_CHECK(back == loaded, "the resaved index loads differently");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* textPath = ScratchPath("-index.txt");
    static bool textWritten = false;
    if (!textWritten) {
        textWritten = WriteScratch(textPath, reinterpret_cast<const uint8_t*>(FUZZ_INDEX_TEXT),
                                   strlen(FUZZ_INDEX_TEXT));
        if (!textWritten) FuzzFail("cannot write %s", textPath);
    }
    // The book tool's checked reader must take any bytes.
    Inspection inspection;
    InspectPageIndex(std::string(reinterpret_cast<const char*>(data), size), &inspection);

    const char* indexPath = ScratchPath("-fuzzed.ind");
    if (!WriteScratch(indexPath, data, size)) FuzzFail("cannot write %s", indexPath);

    for (int g = 0; g < FUZZ_GEOMETRY_COUNT; g++) {
        const FuzzGeometry& geometry = FUZZ_GEOMETRIES[g];
        Canvas display = MakeFuzzCanvas(geometry.width, geometry.height);
        NormalText stream(textPath);
        TextRenderer r(&g_fuzzSlots, &display, &stream);
        ApplyFuzzGeometry(&r, geometry);
        // One page laid out first, as the reading loop does before it may
        // offer a stale index again after a relayout.
        r.PaginateNext();
        RendererState before = StateOf(r);
        FILE* file = fopen(indexPath, "rb");
        if (!file) FuzzFail("cannot open %s", indexPath);
        if (r.LoadIndex(file)) {
            CheckTaken(&r, &stream, geometry, &display);
        } else {
            FUZZ_CHECK(StateOf(r) == before, "a refused index changed the renderer");
        }
    }
    return 0;
}
