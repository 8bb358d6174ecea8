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

}  // namespace
