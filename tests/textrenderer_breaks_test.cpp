// Line breaking of converted text, with fonts of known widths: every glyph
// 5 pixels wide (the space and '-' too, so the gap is 5 and a hyphen 5) and
// 10 rows high, line space 0. Break points are written by hand as 0x1F.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textrenderer_fixture.h"

namespace {

struct Layout {
    TestSlots fonts;
    Canvas display;
    StringStream stream;
    TextRenderer r;

    explicit Layout(int width, int height = 400, uint32_t codes = TEXT_CODES_CONVERTED)
        : fonts(TestFontSpec()),
          display(MakeCanvas(width, height)),
          stream(""),
          r(&fonts.slots, &display, &stream) {
        r.SetLineSpace(0);
        r.SetTextCodes(codes);
        RecordDrawing();
    }

    // Lays out text (a copy) and returns the offset of the result in it, or
    // -1 for null.
    long Run(const std::string& text, bool draw = true) {
        buffer.assign(text.begin(), text.end());
        buffer.push_back(0);
        char* rest = TextRendererProbe::LayoutParagraph(r, buffer.data(), draw);
        return rest ? rest - buffer.data() : -1;
    }

    std::vector<char> buffer;
};

std::vector<std::string> Texts(const std::vector<DrawnLine>& lines) {
    std::vector<std::string> texts;
    for (const DrawnLine& line : lines)
        texts.push_back(line.text);
    return texts;
}

// Pages of text in a converted book: the page starts, and each page's drawn
// lines.
struct Pages {
    TestSlots fonts{TestFontSpec()};
    Canvas display;
    StringStream stream;
    TextRenderer r;

    Pages(const std::string& text, int width, int height)
        : display(MakeCanvas(width, height)), stream(text), r(&fonts.slots, &display, &stream) {
        r.SetLineSpace(0);
        r.SetTextCodes(TEXT_CODES_CONVERTED);
        while (!r.Complete())
            r.PaginateNext();
    }
    std::vector<std::string> Page(int32_t page) {
        RecordDrawing();
        r.RenderPage(page, true);
        return Texts(DrawnLines());
    }
};

// "everlasting" with break points after "ever" and "everlast" (55 wide)
// after a first word: with 45 left (used 55), "ever-" (25) fits and
// "everlast-" (45) does not; with 50 left it does. A text without the
// converted codes shows no break point: the word moves on whole.
TEST(BreakPoints, TheLastThatFitsEndsTheLineInAHyphen) {
    struct Case {
        std::string text;
        uint32_t codes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"AAAAAAAAAA ever\x1Flast\x1Fing\n", TEXT_CODES_CONVERTED, {"AAAAAAAAAAever-", "lasting"}},
        {"AAAAAAAAA ever\x1Flast\x1Fing\n", TEXT_CODES_CONVERTED, {"AAAAAAAAAeverlast-", "ing"}},
        {"AAAAAAAAAA ever\x1Flast\x1Fing\n", 0, {"AAAAAAAAAA", "everlasting"}},
        // Neither an empty piece nor an empty rest: a break point at either
        // end of the word is passed by.
        {"AAAAAAAAAAAAAAAA \x1F"
         "ever\x1F\n",
         TEXT_CODES_CONVERTED,
         {"AAAAAAAAAAAAAAAA", "ever"}},
        // A hyphen of the text still splits as it always has, and wins when
        // its piece is the longer.
        {"AAAAAAAAA ever-last\x1Fing\n", TEXT_CODES_CONVERTED, {"AAAAAAAAAever-", "lasting"}},
        {"AAAAAAAA ever\x1Flast-ing\n", TEXT_CODES_CONVERTED, {"AAAAAAAAeverlast-", "ing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Layout l(100, 400, c.codes);
        EXPECT_EQ(l.Run(c.text), -1);
        EXPECT_EQ(Texts(DrawnLines()), c.lines);
    }
}

// The hyphen is drawn in the font in force where the word breaks, its width
// counted: on a justified line it ends at the right edge.
TEST(BreakPoints, TheHyphenIsInTheLinesFontAndJustifiedToTheEdge) {
    Layout l(101);
    l.r.SetAlignMode(ALIGN_JUSTIFIED);
    EXPECT_EQ(l.Run("AAAA BBBB \x03"
                    "ever\x1Flasting\n"),
              -1);
    std::vector<DrawnLine> lines = DrawnLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "AAAABBBBever-");
    EXPECT_EQ(lines[0].xs.back(), 96);
    const GlyphHit* hyphen = nullptr;
    for (const GlyphHit& h : Hits()) {
        if (h.ch == '-') hyphen = &h;
    }
    ASSERT_NE(hyphen, nullptr);
    EXPECT_EQ(hyphen->font, l.fonts.slots[2]);  // bold, switched to by byte 3
    EXPECT_EQ(lines[1].text, "lasting");
    EXPECT_EQ(lines[1].xs[0], 0);
}

// Line width 60, words "AB|CDE|FG" (35): line 1 takes one word and "AB-"
// (with 20 left, "ABCDE-" at 30 does not fit), line 2 "CDEFG" and "AB-"
// again; a third hyphenated line in a row would follow, so line 3 ends at
// its space and the word moves on whole; line 4 may break again.
TEST(BreakPoints, NoMoreThanTwoHyphenatedLinesInARow) {
    std::string text;
    for (int i = 0; i < 6; i++)
        text +=
            "AB\x1F"
            "CDE\x1F"
            "FG ";
    Layout l(60);
    EXPECT_EQ(l.Run(text + "\n"), -1);
    std::vector<std::string> lines = Texts(DrawnLines());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"ABCDEFGAB-", "CDEFGAB-", "CDEFG", "ABCDEFGAB-"}));
    int run = 0;
    for (const std::string& line : lines) {
        run = line.back() == '-' ? run + 1 : 0;
        EXPECT_LE(run, HYPHEN_RUN_MAX) << line;
    }
}

// A word wider than any line breaks at the last break point that fits,
// on the current line when a piece fits there, rather than being cut; only
// a word with no piece that fits a line is cut as before.
TEST(BreakPoints, AWordWiderThanALineBreaksRatherThanBeingCut) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"AAAAA\x1F"
         "BBBBB\x1F"
         "CCCCC\x1F"
         "DDDDD\x1F"
         "EEEEE\n",
         {"AAAAABBBBBCCCCC-", "DDDDDEEEEE"}},
        {"XX AAAAA\x1F"
         "BBBBB\x1F"
         "CCCCC\x1F"
         "DDDDD\x1F"
         "EEEEE\n",
         {"XXAAAAABBBBBCCCCC-", "DDDDDEEEEE"}},
        // Nothing fits after XXXXXXXXXXXXXXXX (used 85): the word takes a
        // line of its own and breaks there.
        {"XXXXXXXXXXXXXXXX AAAAA\x1F"
         "BBBBB\x1F"
         "CCCCC\x1F"
         "DDDDD\x1F"
         "EEEEE\n",
         {"XXXXXXXXXXXXXXXX", "AAAAABBBBBCCCCC-", "DDDDDEEEEE"}},
        {std::string(22, 'A') + "\x1F"
                                "B\n",
         {std::string(20, 'A'), "AAB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Layout l(100);
        EXPECT_EQ(l.Run(c.text), -1);
        EXPECT_EQ(Texts(DrawnLines()), c.lines);
    }
}

// The last line of a page takes no break point: on a page of one line the
// word starts the next page whole; on a page of two the first line breaks.
TEST(BreakPoints, NoHyphenOnThePagesLastLine) {
    const std::string text = "AAAAAAAAAA ever\x1Flast\x1Fing words\n";
    Pages one(text, 100, 10);
    ASSERT_GE(one.r.PageCount(), 2);
    EXPECT_EQ(one.r.PageStart(2), 11);
    EXPECT_EQ(one.Page(1), (std::vector<std::string>{"AAAAAAAAAA"}));
    EXPECT_EQ(one.Page(2), (std::vector<std::string>{"everlastingwords"}));
    Pages two(text, 100, 20);
    EXPECT_EQ(two.Page(1), (std::vector<std::string>{"AAAAAAAAAAever-", "lastingwords"}));
}

// A search match over a word broken at a break point: the band lies under
// "ever" at the end of line 1 and under "lasting" at the start of line 2,
// and the glyphs are drawn where they are without the mark.
TEST(BreakPoints, TheMarkLandsOnTheGlyphsOfABrokenWord) {
    Pages book("AAAAAAAAAA ever\x1Flast\x1Fing words\n", 100, 100);
    std::vector<DrawnLine> plain = (book.Page(1), DrawnLines());
    book.r.SetMark(11, 24);  // "ever\x1Flast\x1Fing"
    book.Page(1);
    std::vector<DrawnLine> marked = DrawnLines();
    ASSERT_EQ(marked.size(), plain.size());
    for (size_t i = 0; i < plain.size(); i++) {
        EXPECT_EQ(marked[i].text, plain[i].text);
        EXPECT_EQ(marked[i].xs, plain[i].xs);
    }
    std::vector<std::pair<int, int>> bands;
    for (const GlyphHit& h : Hits()) {
        if (h.ch == ' ') bands.push_back({h.x, h.y});
    }
    EXPECT_EQ(bands, (std::vector<std::pair<int, int>>{{55, 0}, {0, 10}}));
}

// The first-line indent keeps its width (15 and one gap) on a justified
// line of converted text; elsewhere it stretches with the gaps as it always
// has. Line 1 holds the indent, AAAAA and BBBBB: converted, BBBBB takes
// the room behind AAAAA, (100 - 20 - 50) = 30 after it.
TEST(ConvertedLines, TheFirstLineIndentKeepsItsWidthWhenJustified) {
    for (uint32_t codes : {TEXT_CODES_CONVERTED, 0u}) {
        Layout l(100, 400, codes);
        l.r.SetAlignMode(ALIGN_JUSTIFIED);
        l.Run("\tAAAAA BBBBB CCCCC DDDDD\n");
        std::vector<DrawnLine> lines = DrawnLines();
        ASSERT_EQ(lines.size(), 2u);
        const std::vector<int> starts = codes ? std::vector<int>{20, 75} : std::vector<int>{32, 75};
        EXPECT_EQ(WordStarts(lines[0], 5), starts);
    }
}

// Slots whose normal fonts have a narrow space (3) and whose fixed fonts
// are cells of 5, space included.
struct PreformattedSlots {
    FontSlots slots;
    PreformattedSlots() {
        TestFontSpec normal;
        normal.spaceWidth = 3;
        TestFontSpec fixed;
        for (int k = 0; k < FONT_SLOT_COUNT; k++) {
            std::string name = "pre" + std::to_string(k) + ".font";
            slots[k] = MakeTestFont(name.c_str(), k % 4 == 3 ? fixed : normal);
        }
    }
};

// A preformatted line in the fixed font: every gap is the fixed font's
// space, so "ab  cd   e" keeps its columns (e at 45, as its 10th cell);
// a line too long wraps, with its gaps as they are, and is not justified,
// on the next page too.
TEST(ConvertedLines, PreformattedLinesKeepTheirColumns) {
    struct Case {
        uint32_t codes;
        std::vector<int> firstLine;
    };
    const Case cases[] = {
        {TEXT_CODES_CONVERTED, {0, 5, 20, 25, 45, 50, 55, 65, 70, 75, 80}},
        // Elsewhere the code means nothing: normal gaps (3), justified.
        {0, {0, 5, 18, 23, 42, 47, 52, 61, 66, 71, 76, 85, 90, 95}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        PreformattedSlots fonts;
        Canvas display = MakeCanvas(100, 10);
        StringStream stream(
            "\x0B\x29\x04"
            "ab  cd   efg hijk lmn op\n");
        TextRenderer r(&fonts.slots, &display, &stream);
        r.SetLineSpace(0);
        r.SetTextCodes(c.codes);
        r.SetAlignMode(ALIGN_JUSTIFIED);
        while (!r.Complete())
            r.PaginateNext();
        RecordDrawing();
        r.RenderPage(1, true);
        std::vector<DrawnLine> lines = DrawnLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].xs, c.firstLine);
        if (!c.codes) continue;
        RecordDrawing();
        r.RenderPage(2, true);
        lines = DrawnLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "lmnop");
        EXPECT_EQ(lines[0].xs, (std::vector<int>{0, 5, 10, 20, 25}));
    }
}

// A list item's later lines start under the text after its marker, the
// marker's width and one gap in. "1. AAAAA BBBBB CCCCC DDDDD EEEEE" at
// width 100: "1." (10) hangs 15; line 1 holds the marker, AAAAA and
// BBBBB, line 2 (85 wide) CCCCC and DDDDD, line 3 EEEEE.
TEST(ConvertedLines, ListItemsHangUnderTheTextAfterTheirMarker) {
    struct Case {
        std::string text;
        int hang;  // x of lines 2 and 3
    };
    const std::string items = " AAAAA BBBBB CCCCC DDDDD EEEEE\n";
    const Case cases[] = {
        {"\x0B\x2A"
         "1." +
             items,
         15},
        {"\x0B\x2A"
         "1. " +
             items,
         20},  // "1. " and a gap
        {"\x0B\x2A\x03"
         "1.\x01" +
             items,
         15},  // switches inside the marker
        {"\x0B\x2A"
         "\t1." +
             items,
         35},  // behind the first-line indent
        {"\x0B\x2A"
         "1234567890A" +
             items,
         0},  // more than half the line
        {"\x0B\x16\x0B\x2A"
         "1." +
             items,
         15},               // after another code
        {"1." + items, 0},  // no list item
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Pages book(c.text, 100, 100);
        book.Page(1);
        std::vector<DrawnLine> lines = DrawnLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1].xs[0], c.hang);
        EXPECT_EQ(lines.back().xs[0], c.hang);
    }
    Pages plain(
        "\x0B\x2A"
        "1." +
            items,
        100, 100);
    plain.r.SetTextCodes(0);
    plain.r.Relayout();
    while (!plain.r.Complete())
        plain.r.PaginateNext();
    plain.Page(1);
    EXPECT_EQ(DrawnLines()[1].xs[0], 0);
}

// The hang holds on a page that begins inside the item (one line a page),
// and on a justified first line the marker keeps its gap.
TEST(ConvertedLines, AListItemHangsOnThePageAfterItsMarker) {
    Pages book(
        "\x0B\x2A"
        "1. AAAAA BBBBB CCCCC DDDDD EEEEE\nFFFFF\n",
        100, 10);
    book.r.SetAlignMode(ALIGN_JUSTIFIED);
    book.Page(1);
    EXPECT_EQ(WordStarts(DrawnLines()[0], 5), (std::vector<int>{0, 15, 75}));
    EXPECT_EQ(book.Page(2), (std::vector<std::string>{"CCCCCDDDDD"}));
    EXPECT_EQ(DrawnLines()[0].xs[0], 15);
    book.Page(3);
    EXPECT_EQ(DrawnLines()[0].xs[0], 15);
    EXPECT_EQ(book.Page(4), (std::vector<std::string>{"FFFFF"}));
    EXPECT_EQ(DrawnLines()[0].xs[0], 0);
}

// A block indented two to four steps (a nested list, one step 3 gaps of 5)
// is indented so deep on every line of its paragraph, also on a page that
// begins inside it, whose entry stores the indent only as on; the next
// paragraph, without a depth of its own, is back at one step. A text
// without the converted codes skips the depth code.
TEST(ConvertedLines, DeeperIndentsHoldForTheirParagraphAcrossPages) {
    const std::string text = "\x0B\x02\x0B\x38" "AAAAA BBBBB CCCCC DDDDD EEEEE\nFFFFF\n";
    Pages book(text, 200, 10);
    ASSERT_EQ(book.r.PageCount(), 3);
    EXPECT_EQ(book.Page(1), (std::vector<std::string>{"AAAAABBBBBCCCCC"}));
    EXPECT_EQ(DrawnLines()[0].xs[0], 45);
    EXPECT_EQ(book.Page(2), (std::vector<std::string>{"DDDDDEEEEE"}));
    EXPECT_EQ(DrawnLines()[0].xs[0], 45);
    EXPECT_EQ(book.Page(3), (std::vector<std::string>{"FFFFF"}));
    EXPECT_EQ(DrawnLines()[0].xs[0], 15);

    TestSlots fonts{TestFontSpec()};
    Canvas display = MakeCanvas(200, 10);
    StringStream stream(text);
    TextRenderer plain(&fonts.slots, &display, &stream);
    plain.SetLineSpace(0);
    RecordDrawing();
    plain.RenderPage(1, true);
    ASSERT_FALSE(DrawnLines().empty());
    EXPECT_EQ(DrawnLines()[0].xs[0], 15);
}

// A page that begins inside a list item says so in its entry (an
// alignment that only converted text has), and the page index keeps it: a
// converted book's index loads back whole, while a renderer of plain text
// refuses it.
TEST(ConvertedLines, TheIndexKeepsAPageThatBeginsInsideAListItem) {
    const std::string text = "\x0B\x2A" "1. AAAAA BBBBB CCCCC DDDDD EEEEE\nFFFFF\n";
    Pages book(text, 100, 10);
    ASSERT_GE(book.r.PageCount(), 4);
    EXPECT_EQ(book.r.PageEntryAt(2) >> 26 & 3, static_cast<uint32_t>(ALIGN_INSIDE_KIND));
    EXPECT_EQ(book.r.PageEntryAt(4) >> 26 & 3, static_cast<uint32_t>(ALIGN_LEFT));
    std::string path = testing::TempDir() + "list-item.ind";
    ASSERT_TRUE(book.r.SaveIndex(path.c_str()));
    for (uint32_t codes : {TEXT_CODES_CONVERTED, 0u}) {
        StringStream stream(text);
        TextRenderer again(&book.fonts.slots, &book.display, &stream);
        again.SetLineSpace(0);
        again.SetTextCodes(codes);
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(again.LoadIndex(file), codes != 0);
        if (codes) {
            EXPECT_EQ(PageEntries(again), PageEntries(book.r));
        }
    }
    remove(path.c_str());
}

}  // namespace
