// Pages, pagination and control codes: a renderer over an in-memory text
// with fonts of known widths (5 pixels a glyph, 10 rows in set 0), line
// space 0, so a page of height 10 k holds k lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textrenderer_fixture.h"

namespace {

TestFontSpec Height(int height) {
    TestFontSpec spec;
    spec.height = height;
    return spec;
}

struct Paged {
    TestSlots fonts;
    Canvas display;
    StringStream stream;
    TextRenderer r;

    Paged(const std::string& text, int width, int height, int bufferSize = LINE_BUFFER_SIZE)
        : fonts(Height(10), Height(20), Height(30)),
          display(MakeCanvas(width, height)),
          stream(text, bufferSize),
          r(&fonts.slots, &display, &stream) {
        r.SetLineSpace(0);
        RecordDrawing();
    }

    // Paginates to the end; every call but the last must add a page, so
    // the loop is bounded by the text's length.
    void Paginate() {
        for (int calls = 0; !r.Complete(); calls++) {
            ASSERT_LE(calls, stream.Length() + 2) << "pagination does not end";
            int32_t before = r.PageCount();
            int32_t after = r.PaginateNext();
            if (!r.Complete()) {
                ASSERT_EQ(after, before + 1);
            }
        }
    }

    uint32_t Offset(int page) const { return r.PageEntryAt(page) & PAGE_OFFSET_MASK; }

    std::vector<DrawnLine> Draw(int page) {
        Hits().clear();
        r.RenderPage(page, true);
        return DrawnLines();
    }
};

std::string Lines(int count, const char* word = "L") {
    std::string text;
    for (int i = 0; i < count; i++)
        text += std::string(word) + std::to_string(i) + "\n";
    return text;
}

TEST(PageTable, NewRendererKnowsOnePage) {
    Paged p("abc\n", 100, 100);
    EXPECT_EQ(p.r.PageCount(), 1);
    EXPECT_EQ(TextRendererProbe::PageCapacity(p.r), 32);
    EXPECT_EQ(p.r.PageEntryAt(1), 0u);
    EXPECT_EQ(p.r.CurrentPage(), 1);
    EXPECT_FALSE(p.r.Complete());
    EXPECT_EQ(p.r.CurrentChapter(), 0);
    EXPECT_EQ(p.r.Width(), 100);
    EXPECT_EQ(p.r.LineSpace(), 0);  // set by the test; the default is 100
    EXPECT_EQ(p.r.IndentFactor(), 3);
}

TEST(PageTable, EntriesPackAndUnpackEveryStyle) {
    Paged p("", 100, 100);
    for (uint32_t offset : {0u, 70000u, 0xFFFFFFu}) {
        for (int set = 0; set < 3; set++) {
            for (int align = 0; align < 3; align++) {
                for (int index = 0; index < 8; index++) {
                    for (int indent = 0; indent < 2; indent++) {
                        StyleState in = {align, p.r.FontSetAt(set), index, indent};
                        PageEntry e = TextRendererProbe::PackEntry(p.r, offset, in);
                        EXPECT_EQ(e & PAGE_OFFSET_MASK, offset);
                        StyleState out = TextRendererProbe::UnpackEntry(p.r, e);
                        EXPECT_EQ(out.align, align);
                        EXPECT_EQ(out.fontSet, p.r.FontSetAt(set));
                        EXPECT_EQ(out.fontIndex, index);
                        EXPECT_EQ(out.indent, indent);
                    }
                }
            }
        }
    }
    // The top byte of the four 2-bit fields.
    StyleState s = {ALIGN_RIGHT, p.r.FontSetAt(2), 1, 1};
    EXPECT_EQ(TextRendererProbe::PackEntry(p.r, 1500, s), 0x56000000u | 1500);
}

TEST(PageTable, CurrentChapterCountsChaptersAtOrBeforeThePage) {
    // Ten pages of a line each, chapters beginning on pages 2, 5 and 9,
    // secondary marks ending the other pages.
    std::string text = "a\n";
    for (int page = 2; page <= 10; page++)
        text += std::string(page == 2 || page == 5 || page == 9 ? "\x0B!" : "\x0B\"") + "a\n";
    Paged p(text, 100, 100);
    p.Paginate();
    ASSERT_EQ(p.r.PageCount(), 10);
    ASSERT_EQ(ChapterList(p.r), (std::vector<int32_t>{2, 5, 9}));
    const int expected[] = {0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3};
    for (int page = 1; page <= 10; page++) {
        p.Draw(page);  // the page drawn is the current one
        EXPECT_EQ(p.r.CurrentChapter(), expected[page]) << page;
    }
}

TEST(PageTable, DoublesWhenThirtyTwoEntriesAreInUse) {
    for (int lines : {40, 31}) {
        Paged p(Lines(lines), 100, 10);  // one line per page
        for (int i = 1; i < 32; i++)
            p.r.PaginateNext();
        ASSERT_EQ(p.r.PageCount(), 32);
        EXPECT_EQ(TextRendererProbe::PageCapacity(p.r), 32);
        std::vector<PageEntry> before = PageEntries(p.r);
        p.r.PaginateNext();
        EXPECT_EQ(TextRendererProbe::PageCapacity(p.r), 64);
        std::vector<PageEntry> after = PageEntries(p.r);
        EXPECT_EQ(std::vector<PageEntry>(after.begin(), after.begin() + 32), before);
        // 31 lines: page 32 is the empty page after the last full one; its
        // layout reaches the end and no entry is added.
        EXPECT_EQ(p.r.Complete(), lines == 31);
        EXPECT_EQ(p.r.PageCount(), lines == 31 ? 32 : 33);
    }
}

TEST(PageTable, CompletionAddsNoEntryAndLaterCallsChangeNothing) {
    Paged p(Lines(5), 100, 20);
    p.Paginate();
    EXPECT_EQ(p.r.PageCount(), 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(p.r.PaginateNext(), 3);
    EXPECT_EQ(p.Offset(2), 6u);
    EXPECT_EQ(p.Offset(3), 12u);
}

// Pages of two lines, "L0\nL1\n" then "L2\nL3\n"...: page n starts at 6 (n - 1).
TEST(PageTable, PageOfOffsetIsTheLastPageStartingAtOrBeforeIt) {
    Paged p(Lines(10), 100, 20);
    p.Paginate();
    ASSERT_EQ(p.r.PageCount(), 6);  // the last one empty
    struct Case {
        int32_t offset, page;
    };
    const Case cases[] = {{-5, 1}, {0, 1}, {5, 1}, {6, 2}, {11, 2}, {12, 3},
                          {29, 5}, {30, 6}, {1000, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(p.r.PageOfOffset(c.offset), c.page) << c.offset;
    for (int page = 1; page <= 6; page++)
        EXPECT_EQ(p.r.PageOfOffset(p.r.PageStart(page)), page);
    // Page numbers outside the table are clamped, as RenderPage clamps them.
    EXPECT_EQ(p.r.PageStart(0), 0);
    EXPECT_EQ(p.r.PageStart(7), p.r.PageStart(6));
    EXPECT_EQ(p.r.PageEntryAt(-1), p.r.PageEntryAt(1));
}

// A page moved to without drawing becomes the current one, clamped to the
// known pages, and the current chapter follows it.
TEST(PageTable, CurrentPageSetWithoutDrawing) {
    std::string text = Lines(30) + "\x0B!" + Lines(60);
    Paged p(text, 100, 40);
    p.Paginate();
    ASSERT_EQ(p.r.ChapterCount(), 1);
    int32_t chapterPage = p.r.ChapterPage(1);
    ASSERT_GT(p.r.PageCount(), chapterPage + 1);
    const int32_t cases[][3] = {
        // page asked for, current page, current chapter
        {chapterPage - 1, chapterPage - 1, 0},
        {chapterPage, chapterPage, 1},
        {0, 1, 0},
        {-5, 1, 0},
        {p.r.PageCount() + 7, p.r.PageCount(), 1},
    };
    for (const auto& c : cases) {
        p.r.SetCurrentPage(c[0]);
        EXPECT_EQ(p.r.CurrentPage(), c[1]) << c[0];
        EXPECT_EQ(p.r.CurrentChapter(), c[2]) << c[0];
    }
}

// The restart after a turn: the state of a new renderer over the turned
// page, but for the current page and the table's allocation, and the same
// pages once paginated again.
TEST(PageTable, RelayoutStartsAgainForTheDisplaysNewSize) {
    std::string text = Lines(30) + "\x0B!" + Lines(30) + "\x0B\"" + Lines(70);
    Paged p(text, 100, 40);
    p.Paginate();
    ASSERT_EQ(p.r.ChapterCount(), 1);
    ASSERT_EQ(p.r.SecondaryMarkCount(), 1);
    ASSERT_GT(p.r.PageCount(), 32);
    int32_t capacity = TextRendererProbe::PageCapacity(p.r);
    p.Draw(9);
    p.display = MakeCanvas(40, 100);
    p.r.Relayout();
    EXPECT_EQ(p.r.PageCount(), 1);
    EXPECT_FALSE(p.r.Complete());
    EXPECT_EQ(p.r.ChapterCount(), 0);
    EXPECT_EQ(p.r.SecondaryMarkCount(), 0);
    EXPECT_EQ(p.r.ChapterPage(1), -1);
    EXPECT_EQ(p.r.SecondaryMarkPage(1), -1);
    EXPECT_EQ(p.r.Width(), 40);
    EXPECT_EQ(p.r.Height(), 100);
    EXPECT_EQ(p.r.CurrentPage(), 9);
    EXPECT_EQ(TextRendererProbe::PageCapacity(p.r), capacity);
    p.Paginate();

    Paged turned(text, 40, 100);
    turned.Paginate();
    EXPECT_EQ(PageEntries(p.r), PageEntries(turned.r));
    EXPECT_EQ(ChapterList(p.r), ChapterList(turned.r));
    EXPECT_EQ(SecondaryMarkList(p.r), SecondaryMarkList(turned.r));
}

TEST(PageRender, PageNumbersAreClamped) {
    Paged p(Lines(5), 100, 20);
    p.Paginate();
    struct Case {
        int asked, shown;
        const char* first;
    };
    const Case cases[] = {{-3, 1, "L0"}, {0, 1, "L0"}, {2, 2, "L2"}, {99, 3, "L4"}};
    for (const Case& c : cases) {
        std::vector<DrawnLine> lines = p.Draw(c.asked);
        EXPECT_EQ(p.r.CurrentPage(), c.shown);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].text, c.first);
    }
    // Laying out does not move the current page.
    p.r.RenderPage(1, false);
    EXPECT_EQ(p.r.CurrentPage(), 3);
}

TEST(PageRender, DrawAndLayoutGiveTheSameEndAndResult) {
    Paged p("one two three four five six seven eight nine ten\nnext\n", 50, 30);
    bool laid = p.r.RenderPage(1, false);
    int laidEnd = p.stream.Tell();
    int laidY = TextRendererProbe::Y(p.r);
    bool drawn = p.r.RenderPage(1, true);
    EXPECT_EQ(drawn, laid);
    EXPECT_EQ(p.stream.Tell(), laidEnd);
    EXPECT_EQ(TextRendererProbe::Y(p.r), laidY);
    EXPECT_TRUE(laid);
}

TEST(PageRender, PageFullMidParagraphContinuesWithItsStyle) {
    // Right-aligned, font set 2 (30 rows), indent on, font index 1 from a
    // switch byte: three lines per page of 90.
    std::string text = "\x0B\x12\x0B\x18\x0B\x02\x02";
    for (int i = 0; i < 12; i++)
        text += "word" + std::to_string(i) + " ";
    text += "\nafter\n";
    Paged p(text, 100, 90);
    p.r.PaginateNext();
    ASSERT_EQ(p.r.PageCount(), 2);
    StyleState s = TextRendererProbe::UnpackEntry(p.r, p.r.PageEntryAt(2));
    EXPECT_EQ(s.align, ALIGN_RIGHT);
    EXPECT_EQ(s.fontSet, p.r.FontSetAt(2));
    EXPECT_EQ(s.fontIndex, 1);
    EXPECT_EQ(s.indent, 1);
    // avail 100 - 2 x 15 = 70: two words of 25 or 30 a line, six on page 1.
    EXPECT_EQ(p.Offset(2), text.find("word6"));
    std::vector<DrawnLine> lines = p.Draw(2);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].text, "word6word7");
    // Right-aligned inside the indent: the line ends at 100 - 15.
    EXPECT_EQ(lines[0].xs.back() + 5, 85);
    EXPECT_EQ(Hits()[0].font, p.fonts.slots[9]);
}

TEST(PageRender, FontIndexAboveThreeCrossesAPageBoundary) {
    // Byte 6 selects index 5: the italic font of set 1, reached from set 0.
    std::string text =
        "A\x06"
        "B C D E F G H\n";
    Paged p(text, 20, 20);  // avail 20: two one-letter words a line, two lines
    p.r.PaginateNext();
    ASSERT_EQ(p.r.PageCount(), 2);
    StyleState s = TextRendererProbe::UnpackEntry(p.r, p.r.PageEntryAt(2));
    EXPECT_EQ(s.fontIndex, 5);
    p.Draw(2);
    ASSERT_FALSE(Hits().empty());
    EXPECT_EQ(Hits()[0].font, p.fonts.slots[5]);
}

TEST(PageRender, WordNotPlacedKeepsItsFontSwitchForTheNextPage) {
    // "B\x02" "CCC" does not fit after seventeen A's and the page holds one
    // line: the next page starts at B in the font in force before the word,
    // and the switch inside it takes effect there.
    Paged p(
        "AAAAAAAAAAAAAAAAA B\x02"
        "CCC\n",
        100, 10);
    p.r.PaginateNext();
    ASSERT_EQ(p.r.PageCount(), 2);
    EXPECT_EQ(p.Offset(2), 18u);
    StyleState s = TextRendererProbe::UnpackEntry(p.r, p.r.PageEntryAt(2));
    EXPECT_EQ(s.fontIndex, 0);
    p.Draw(2);
    ASSERT_EQ(Hits().size(), 4u);
    EXPECT_EQ(Hits()[0].font, p.fonts.slots[0]);
    EXPECT_EQ(Hits()[1].font, p.fonts.slots[1]);
}

TEST(PageRender, TextEndingExactlyAtAFullPageLeavesAnEmptyLastPage) {
    Paged p(Lines(4), 100, 20);
    EXPECT_TRUE(p.r.RenderPage(1, false));
    p.Paginate();
    EXPECT_EQ(p.r.PageCount(), 3);
    EXPECT_EQ(p.Offset(3), static_cast<uint32_t>(p.stream.Length()));
    EXPECT_FALSE(p.r.RenderPage(3, true));
    EXPECT_TRUE(DrawnLines().empty());
}

TEST(PageRender, LongParagraphArrivesInPiecesOfTheLineBuffer) {
    // A buffer of 16 bytes returns 15 at a time: each piece is a paragraph.
    Paged p(std::string(24, 'A') + "\n", 200, 100, 16);
    std::vector<DrawnLine> lines = p.Draw(1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, std::string(15, 'A'));
    EXPECT_EQ(lines[1].text, std::string(9, 'A'));
}

TEST(ControlCodes, ChapterMarkAtTheStartLeavesAnEmptyFirstPage) {
    Paged p("\x0B!One\ntext\n", 100, 100);
    p.Paginate();
    EXPECT_EQ(p.r.PageCount(), 2);
    EXPECT_EQ(p.Offset(2), 2u);
    ASSERT_EQ(p.r.ChapterCount(), 1);
    EXPECT_EQ(p.r.ChapterPage(1), 2);
    EXPECT_TRUE(p.Draw(1).empty());
    std::vector<DrawnLine> lines = p.Draw(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "One");
}

TEST(ControlCodes, MarkMidPageEndsThePageAndIsRecordedOnce) {
    std::string text = "a\nb\n\x0B!c\nd\n\x0B\"e\n";
    Paged p(text, 100, 100);
    p.Paginate();
    EXPECT_EQ(p.r.PageCount(), 3);
    EXPECT_EQ(p.Offset(2), text.find('c'));
    EXPECT_EQ(p.Offset(3), text.find('e'));
    ASSERT_EQ(p.r.ChapterCount(), 1);
    EXPECT_EQ(p.r.ChapterPage(1), 2);
    ASSERT_EQ(p.r.SecondaryMarkCount(), 1);
    EXPECT_EQ(p.r.SecondaryMarkPage(1), 3);
    p.Draw(2);
    p.Draw(3);
    EXPECT_EQ(p.r.ChapterCount(), 1);
    EXPECT_EQ(p.r.SecondaryMarkCount(), 1);
}

TEST(ControlCodes, PageFullJustBeforeAMarkGivesAnEmptyPage) {
    std::string text = "a\nb\n\x0B!c\n";
    Paged p(text, 100, 20);
    p.Paginate();
    EXPECT_EQ(p.r.PageCount(), 3);
    EXPECT_EQ(p.Offset(2), text.find('\x0B'));
    EXPECT_EQ(p.Offset(3), text.find('c'));
    ASSERT_EQ(p.r.ChapterCount(), 1);
    EXPECT_EQ(p.r.ChapterPage(1), 3);
    EXPECT_TRUE(p.Draw(2).empty());
}

TEST(ControlCodes, AlignmentAndFontSetLastOneParagraph) {
    Paged p("\x0B\x11\x0B\x17Title\nBody\n", 100, 100);
    std::vector<DrawnLine> lines = p.Draw(1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].xs[0], (100 - 25) / 2);
    EXPECT_EQ(Hits()[0].font, p.fonts.slots[4]);
    EXPECT_EQ(lines[1].xs[0], 0);
    EXPECT_EQ(lines[1].y, 20);  // below a 20-row line of set 1
    EXPECT_EQ(Hits().back().font, p.fonts.slots[0]);
}

TEST(ControlCodes, IndentStaysUntilSwitchedOff) {
    Paged p(
        "\x0B\x02"
        "A\nB\n\x0B\x01"
        "C\n",
        100, 100);
    std::vector<DrawnLine> lines = p.Draw(1);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].xs[0], 15);
    EXPECT_EQ(lines[1].xs[0], 15);
    EXPECT_EQ(lines[2].xs[0], 0);
}

TEST(ControlCodes, UnknownCodesAreSkipped) {
    for (const char* code : {"\x0B\x05", "\x0B\x80", "\x0B\x13", "\x0B#"}) {
        std::string text = std::string(code, 2) + "AB\n";
        Paged p(text, 100, 100);
        std::vector<DrawnLine> lines = p.Draw(1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "AB");
        EXPECT_EQ(lines[0].xs[0], 0);
        EXPECT_EQ(TextRendererProbe::DrawStyle(p.r).indent, 0);
    }
}

TEST(ControlCodes, EscapeWithoutCodeByteIsDropped) {
    Paged p("", 100, 100);
    char text[] = "\x0B\x02\x0B";
    int32_t kind = 0;
    // A new renderer's active style is the one pages are drawn in.
    EXPECT_EQ(TextRendererProbe::ApplyControlCodes(p.r, text, &kind), text + 3);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(TextRendererProbe::DrawStyle(p.r).indent, 1);
    // As the last line of a book it is an empty paragraph.
    Paged q("A\n\x0B", 100, 100);
    q.Paginate();
    EXPECT_EQ(q.r.PageCount(), 1);
    EXPECT_EQ(q.Draw(1).size(), 1u);
}

TEST(ControlCodes, CodesAfterAMarkApplyOnTheNextPage) {
    Paged p("a\n\x0B!\x0B\x11Title\n", 100, 100);
    p.Paginate();
    ASSERT_EQ(p.r.PageCount(), 2);
    EXPECT_EQ(p.Offset(2), 4u);
    std::vector<DrawnLine> lines = p.Draw(2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].xs[0], (100 - 25) / 2);
}

TEST(ControlCodes, FontSetTwoLineThatDoesNotFitStartsTheNextPage) {
    // Page 40 high: two set-0 lines leave 20, too little for a 30-row line.
    std::string text =
        "a\nb\n\x0B\x18"
        "Big\nc\n";
    Paged p(text, 100, 40);
    p.r.PaginateNext();
    ASSERT_EQ(p.r.PageCount(), 2);
    EXPECT_EQ(p.Offset(2), text.find("Big"));
    EXPECT_EQ(TextRendererProbe::SetIndex(p.r, TextRendererProbe::LayoutStyle(p.r)), 2);
    StyleState s = TextRendererProbe::UnpackEntry(p.r, p.r.PageEntryAt(2));
    EXPECT_EQ(s.fontSet, p.r.FontSetAt(2));
    std::vector<DrawnLine> lines = p.Draw(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Big");
    EXPECT_EQ(Hits()[0].font, p.fonts.slots[8]);
    EXPECT_EQ(lines[1].y, 30);
}

TEST(ControlCodes, MarksBeyondTheListsAreNotRecorded) {
    std::string text;
    for (int i = 0; i < 250; i++)
        text += "\x0B!c\n";
    for (int i = 0; i < 12; i++)
        text += "\x0B\"m\n";
    Paged p(text, 100, 100);
    p.Paginate();
    EXPECT_EQ(p.r.ChapterCount(), CHAPTER_MAX);
    EXPECT_EQ(p.r.SecondaryMarkCount(), MARK_MAX);
    for (int i = 0; i < CHAPTER_MAX; i++)
        ASSERT_EQ(p.r.ChapterPage(i + 1), i + 2);
    EXPECT_EQ(p.r.SecondaryMarkPage(1), 252);
    EXPECT_EQ(p.r.SecondaryMarkPage(MARK_MAX), 259);
}

TEST(Progress, EveryGeometryPaginatesToTheEnd) {
    // Pages too short for a line, margins wider or taller than the page, a
    // line height of 0: each page still takes at least a line.
    struct Case {
        int width, height, left, right, top, bottom, lineSpace;
    };
    const Case cases[] = {
        {100, 5, 0, 0, 0, 0, 0},      {100, 100, 0, 0, 120, 0, 0}, {100, 100, 0, 0, 50, 60, 0},
        {30, 100, 20, 20, 0, 0, 0},   {0, 0, 0, 0, 0, 0, 0},       {100, 100, 0, 0, 0, 0, -10},
        {100, 100, 0, 0, 0, 0, -100},
    };
    std::string text =
        "\tfirst para-graph with words\n\n\x0B\x18"
        "Big " +
        std::string(30, 'W') + "\nlast\n";
    for (const Case& c : cases) {
        Paged p(text, c.width, c.height);
        p.r.SetMargins(PageMargins{c.left, c.right, c.top, c.bottom});
        p.r.SetLineSpace(c.lineSpace);
        p.Paginate();
        for (int page = 2; page <= p.r.PageCount(); page++) {
            EXPECT_GT(p.Offset(page), p.Offset(page - 1));
        }
        // Every page drawn again ends where the next begins.
        for (int page = 1; page < p.r.PageCount(); page++) {
            EXPECT_TRUE(p.r.RenderPage(page, true));
            EXPECT_EQ(static_cast<uint32_t>(p.stream.Tell()), p.Offset(page + 1));
        }
        EXPECT_FALSE(p.r.RenderPage(p.r.PageCount(), true));
    }
}

// A page with room for one line: a tab-indented paragraph whose first word
// does not fit beside the indent ends page 1 with the indent alone, and the
// word starts page 2 at the top; nothing is drawn below the page.
TEST(Progress, IndentAloneOnAOneLinePageEndsIt) {
    const char* texts[] = {"\tAAAAAAAAAAAAAAAAAAA\n", "\tAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Paged p(text, 100, 10);
        p.Paginate();
        ASSERT_GE(p.r.PageCount(), 2);
        EXPECT_EQ(1u, p.Offset(2));
        EXPECT_TRUE(p.Draw(1).empty());
        std::vector<DrawnLine> lines = p.Draw(2);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(0, lines[0].y);
        for (int page = 1; page <= p.r.PageCount(); page++) {
            for (const DrawnLine& line : p.Draw(page))
                EXPECT_LT(line.y, 10) << "page " << page;
        }
    }
}

// A line height far below zero never fills a page: the whole text lands on
// one page and the line position stops at its floor instead of wrapping.
TEST(Progress, NegativeLineHeightNeverWraps) {
    Paged p(Lines(3000), 100, 100);
    p.r.SetLineSpace(-(1 << 20));
    p.Paginate();
    EXPECT_EQ(1, p.r.PageCount());
    EXPECT_FALSE(p.r.RenderPage(1, false));
    EXPECT_EQ(Y_FLOOR, TextRendererProbe::Y(p.r));
}

// A stream of 17 MB of lines, generated as it is read.
class HugeStream : public ITextStream {
public:
    int m_pos = 0;
    char m_buffer[64];
    static const int LENGTH = 0x1000000 + 1000;
    int Length() override { return LENGTH; }
    void Seek(int pos) override { m_pos = pos; }
    int Tell() override { return m_pos; }
    char* ReadLine(char*, int) override {
        if (m_pos >= LENGTH) return nullptr;
        int n = 0;
        while (m_pos < LENGTH && n < 63) {
            char c = m_pos % 50 == 49 ? '\n' : 'a' + m_pos % 26;
            m_buffer[n++] = c;
            m_pos++;
            if (c == '\n') break;
        }
        m_buffer[n] = 0;
        return m_buffer;
    }
    void Suspend() override {}
    void Resume() override {}
};

TEST(Progress, TextBeyondTwentyFourBitsStopsAtTheLimit) {
    TestSlots fonts(Height(10), Height(20), Height(30));
    Canvas display = MakeCanvas(1000, 1000);  // 100 lines of 50 bytes a page
    HugeStream stream;
    TextRenderer r(&fonts.slots, &display, &stream);
    r.SetLineSpace(0);
    while (!r.Complete())
        r.PaginateNext();
    uint32_t last = r.PageEntryAt(r.PageCount()) & PAGE_OFFSET_MASK;
    EXPECT_LE(last, PAGE_OFFSET_MASK);
    EXPECT_GT(last + 5000, PAGE_OFFSET_MASK);  // the last page that could be stored
    for (int i = 1; i < r.PageCount(); i++) {
        ASSERT_EQ((r.PageEntryAt(i + 1) & PAGE_OFFSET_MASK) - (r.PageEntryAt(i) & PAGE_OFFSET_MASK),
                  5000u);
    }
}

}  // namespace
