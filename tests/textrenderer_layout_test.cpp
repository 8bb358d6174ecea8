// Line breaking and justification with fonts of known widths: every glyph
// of the normal font 5 pixels wide (space 5, so gap 5) and 10 rows high,
// line space 0, so a line is 10 pixels and the breaks can be worked out by
// hand.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "textrenderer_fixture.h"

namespace {

struct Layout {
    TestSlots fonts;
    Canvas display;
    StringStream stream;
    TextRenderer r;

    explicit Layout(int width, int height = 400, TestFontSpec spec = TestFontSpec())
        : fonts(spec),
          display(MakeCanvas(width, height)),
          stream(""),
          r(&fonts.slots, &display, &stream) {
        // A new renderer lays out in the style pages are drawn in, from the
        // top, on an empty line.
        r.SetLineSpace(0);
        RecordDrawing();
    }

    // The top of the line being built, and the style laid out in.
    int32_t& Y() { return TextRendererProbe::Y(r); }
    StyleState& Style() { return TextRendererProbe::DrawStyle(r); }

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

TEST(LayoutFit, WordsOf40And40And5EndTheLineTogether) {
    Layout l(100);
    EXPECT_EQ(l.Run("AAAAAAAA BBBBBBBB C D\n"), -1);
    std::vector<DrawnLine> lines = DrawnLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "AAAAAAAABBBBBBBBC");
    EXPECT_EQ(WordStarts(lines[0], 5), (std::vector<int>{0, 45, 90}));
    EXPECT_EQ(lines[0].y, 0);
    EXPECT_EQ(lines[1].text, "D");
    EXPECT_EQ(lines[1].y, 10);
    EXPECT_EQ(l.Y(), 20);
}

TEST(LayoutFit, WordAsWideAsTheLineLeavesTheFirstLineEmpty) {
    Layout l(100);
    EXPECT_EQ(l.Run(std::string(20, 'A') + " B\n"), -1);
    std::vector<DrawnLine> lines = DrawnLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].y, 10);
    EXPECT_EQ(lines[0].text, std::string(20, 'A'));
    EXPECT_EQ(lines[0].xs[0], 0);
    EXPECT_EQ(lines[1].y, 20);
    EXPECT_EQ(lines[1].text, "B");
    EXPECT_EQ(l.Y(), 30);
}

TEST(LayoutFit, HyphenSplitTakesTheLastHyphenThatFits) {
    struct Case {
        const char* text;
        const char* first;
        const char* second;
    };
    // "well-known-fact" is 75 wide. After "AAAAAAA" (used 40) the piece
    // "well-known-" (55) fits; after "AAAAAAAAA" (used 50) only "well-".
    const Case cases[] = {
        {"AAAAAAA well-known-fact\n", "AAAAAAAwell-known-", "fact"},
        {"AAAAAAAAA well-known-fact\n", "AAAAAAAAAwell-", "known-fact"},
        {"AAAAAAAAAAAAAAAAA well-known-fact\n", "AAAAAAAAAAAAAAAAA", "well-known-fact"},
    };
    for (const Case& c : cases) {
        Layout l(100);
        EXPECT_EQ(l.Run(c.text), -1) << c.text;
        std::vector<DrawnLine> lines = DrawnLines();
        ASSERT_EQ(lines.size(), 2u) << c.text;
        EXPECT_EQ(lines[0].text, c.first);
        EXPECT_EQ(lines[1].text, c.second);
        EXPECT_EQ(lines[1].xs[0], 0);
    }
}

TEST(LayoutFit, WordWiderThanALineIsCutByteByByteNotAtHyphens) {
    Layout l(100);
    EXPECT_EQ(l.Run("AAAAA-BBBBB-CCCCC-DDDDD-EEEEE\n"), -1);
    std::vector<DrawnLine> lines = DrawnLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "AAAAA-BBBBB-CCCCC-DD");
    EXPECT_EQ(lines[1].text, "DDD-EEEEE");
}

TEST(LayoutFit, OverLongWordAfterOtherWordsLosesNoByte) {
    Layout l(100);
    std::string longWord;
    for (int i = 0; i < 45; i++)
        longWord += static_cast<char>('A' + i % 26);
    EXPECT_EQ(l.Run("XX " + longWord + " YY\n"), -1);
    std::vector<DrawnLine> lines = DrawnLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "XX");
    EXPECT_EQ(lines[1].text, longWord.substr(0, 20));
    EXPECT_EQ(lines[2].text, longWord.substr(20, 20));
    // The last piece is an ordinary word: "YY" follows it one gap later.
    EXPECT_EQ(lines[3].text, longWord.substr(40) + "YY");
    EXPECT_EQ(WordStarts(lines[3], 5), (std::vector<int>{0, 30}));
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(lines[i].y, 10 * i);
}

TEST(LayoutFit, FirstCharacterWiderThanTheLineIsPlacedAlone) {
    Layout l(3);  // avail 3, every glyph 5
    EXPECT_EQ(l.Run("ABC D\n"), -1);
    std::vector<DrawnLine> lines = DrawnLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "A");
    EXPECT_EQ(lines[1].text, "B");
    EXPECT_EQ(lines[2].text, "C");
    EXPECT_EQ(lines[3].text, "D");
    EXPECT_EQ(lines[3].y, 30);
    EXPECT_EQ(l.Y(), 40);
}

TEST(LayoutFit, CutFallsOnCharacterBoundaries) {
    // In a bold font an ASCII glyph advances 6 and a character without a
    // glyph (here U+00E9, bytes C3 A9) advances 1. Sixteen A's are 96, so
    // with avail 99 three of the six two-byte characters fit; a cut after
    // the next lead byte would measure 99 too, but splits a character.
    TestFontSpec bold;
    bold.flags = FONT_BOLD;
    Layout l(99, 10, bold);
    std::string word = std::string(16, 'A');
    for (int i = 0; i < 6; i++)
        word += "\xC3\xA9";
    EXPECT_EQ(l.Run(word + "\n", false), 16 + 3 * 2);
    Layout d(99, 10, bold);
    EXPECT_EQ(d.Run(word + "\n", true), 16 + 3 * 2);
}

TEST(LayoutFit, ManyNarrowWordsNeverOverflowTheWordList) {
    // Glyphless words of width 0 and a gap of 1 would put hundreds of words
    // on a line; a line holds at most 127.
    TestFontSpec narrow;
    narrow.width = 1;
    narrow.spaceWidth = 1;
    Layout l(1000, 400, narrow);
    std::string text;
    for (int i = 0; i < 300; i++)
        text += "\x7F ";
    text += "\n";
    EXPECT_EQ(l.Run(text, true), -1);
    EXPECT_EQ(l.Y(), 3 * 10);
    EXPECT_EQ(TextRendererProbe::LineWords(l.r), 0);
    Layout m(1000, 400, narrow);
    EXPECT_EQ(m.Run(text, false), -1);
    EXPECT_EQ(m.Y(), 3 * 10);
}

TEST(LayoutFit, ZeroGapWordsBeforeAnOverLongWordNeverOverflowTheWordList) {
    // With gap 0, 127 zero-width words leave the line's used width at 0; the
    // word wider than the line that follows must still start a new line.
    TestFontSpec gapless;
    gapless.width = 0;
    gapless.spaceWidth = 0;
    gapless.widths['W'] = 5;
    std::string text;
    for (int i = 0; i < 127; i++)
        text += "\x7F ";
    text += std::string(40, 'W') + "\n";
    Layout drawn(100, 400, gapless);
    EXPECT_EQ(drawn.Run(text, true), -1);
    Layout laid(100, 400, gapless);
    EXPECT_EQ(laid.Run(text, false), -1);
    EXPECT_EQ(drawn.Y(), laid.Y());
    EXPECT_GT(drawn.Y(), 10);
}

TEST(LayoutFitDeathTest, TheWordListHoldsAtMost127Words) {
    Layout l(100);
    for (int i = 0; i < LINE_WORDS_MAX - 1; i++)
        TextRendererProbe::AddWord(l.r, 0, "");
    EXPECT_EQ(TextRendererProbe::LineWords(l.r), 127);
    EXPECT_EXIT(TextRendererProbe::AddWord(l.r, 0, ""), testing::ExitedWithCode(0),
                "\\*\\*ASSERT: 'm_lineWCount < 128' failed in \\.\\\\src\\\\textrenderer\\(345\\)");
}

TEST(LayoutFit, MoreThanSixteenHyphensKeepTheLastSixteen) {
    // "A-" twenty times: hyphens at 1, 3, ..., 39; the table keeps the last
    // sixteen (from offset 9 on), so a piece shorter than "A-A-A-A-A-" is
    // never tried.
    std::string word;
    for (int i = 0; i < 20; i++)
        word += "A-";
    struct Case {
        int beforeLen;  // X's before it: the line has 200 - 5 x (beforeLen + 1) left
        int firstLen;   // bytes of the hyphenated word on line 1
    };
    const Case cases[] = {
        {34, 0},   // room 25: only "A-A-" (20) would fit, and it is not kept
        {28, 10},  // room 55: "A-A-A-A-A-" (50) is the shortest kept piece
        {1, 36},   // room 190: the piece up to the 18th hyphen (180)
    };
    for (const Case& c : cases) {
        Layout l(200);
        std::string before(c.beforeLen, 'X');
        l.Run(before + " " + word + "\n");
        std::vector<DrawnLine> lines = DrawnLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].text, before + word.substr(0, c.firstLen)) << c.beforeLen;
        EXPECT_EQ(lines[1].text, word.substr(c.firstLen)) << c.beforeLen;
    }
}

TEST(LayoutSpaces, TwoSpacesWidenTheGapByOneSpace) {
    Layout l(100);
    l.Run("AB  CD EF\n");
    std::vector<DrawnLine> lines = DrawnLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(WordStarts(lines[0], 5), (std::vector<int>{0, 20, 35}));
    // The first space is drawn with "AB " as a background cell at x 10.
    int spaces = 0;
    for (const GlyphHit& h : Hits()) {
        if (h.ch == ' ') {
            EXPECT_EQ(h.x, 10);
            spaces++;
        }
    }
    EXPECT_EQ(spaces, 1);
}

TEST(LayoutSpaces, EmptyParagraphIsOneBlankLine) {
    for (const char* text : {"\n", "", " \n"}) {
        Layout l(100);
        l.Y() = 7;
        EXPECT_EQ(l.Run(text), -1);
        EXPECT_EQ(l.Y(), 17) << '"' << text << '"';
        EXPECT_TRUE(DrawnLines().empty());
    }
}

TEST(LayoutAlign, TabIndentsOnlyLeftAlignedParagraphs) {
    struct Case {
        int align;
        int justified;
        std::vector<int> starts;  // word starts of line 1
    };
    // Line 1 holds the indent (15), AAAAA and BBBBB (25 each): used 80,
    // CCCCC does not fit. Justified: step = (100 - 65) x 256 / 2 = 4480, so
    // the words start at 32 (8320 / 256) and 75.
    const Case cases[] = {
        {ALIGN_LEFT, 0, {20, 50}},
        {ALIGN_LEFT, ALIGN_JUSTIFIED, {32, 75}},
        {ALIGN_RIGHT, 0, {15, 45, 75}},
        {ALIGN_CENTRE, 0, {7, 37, 67}},
    };
    for (const Case& c : cases) {
        Layout l(100);
        l.Style().align = c.align;
        l.r.SetAlignMode(c.justified);
        l.Run("\tAAAAA BBBBB CCCCC DDDDD\n");
        std::vector<DrawnLine> lines = DrawnLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(WordStarts(lines[0], 5), c.starts) << c.align << " " << c.justified;
    }
}

TEST(LayoutAlign, JustificationWorkedExample) {
    Layout l(101);
    l.r.SetAlignMode(ALIGN_JUSTIFIED);
    l.Run("AAAA BBBB CCCC DDDDDDDDDD EEEE\n");
    std::vector<DrawnLine> lines = DrawnLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(WordStarts(lines[0], 5), (std::vector<int>{0, 40, 81}));
    // The last line keeps nominal gaps.
    EXPECT_EQ(WordStarts(lines[1], 5), (std::vector<int>{0, 55}));
}

TEST(LayoutAlign, JustifiedLineOfOneWordStartsAtTheLeftInset) {
    Layout l(100);
    l.r.SetAlignMode(ALIGN_JUSTIFIED);
    l.r.SetMargins(PageMargins{6, 0, 0, 0});
    l.Run(std::string(18, 'A') + " B\n");
    std::vector<DrawnLine> lines = DrawnLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].xs[0], 6);
}

TEST(LayoutAlign, CentredStartsHalfTheSlackInRightAllOfIt) {
    // avail 17, "AB" natural 10: slack 7.
    const int expected[] = {0, 7, 3};  // left, right, centre
    for (int align = 0; align < 3; align++) {
        Layout l(17);
        l.Style().align = align;
        l.Run("AB\n");
        std::vector<DrawnLine> lines = DrawnLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].xs[0], expected[align]);
    }
}

TEST(LayoutAlign, BlockIndentInsetsBothSides) {
    TestFontSpec wide;
    wide.width = 8;
    wide.spaceWidth = 8;
    for (int align : {ALIGN_LEFT, ALIGN_RIGHT}) {
        Layout l(200, 400, wide);
        l.Style().indent = 1;
        l.Style().align = align;
        l.Run("AB\n");
        EXPECT_EQ(TextRendererProbe::LineLeft(l.r), 24);
        EXPECT_EQ(TextRendererProbe::LineRight(l.r), 24);
        std::vector<DrawnLine> lines = DrawnLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].xs[0], align == ALIGN_LEFT ? 24 : 200 - 24 - 16);
    }
}

TEST(LayoutPage, FullPageReturnsTheFirstWordNotPlaced) {
    Layout l(100, 30);  // three lines
    std::string text = "AAAAAAAAA BBBBBBBBB CCCCCCCCC DDDDDDDDD EEEEEEEEE FFFFFFFFF GGGGGGGGG\n";
    EXPECT_EQ(l.Run(text), static_cast<long>(text.find('G')));
    std::vector<DrawnLine> lines = DrawnLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].text, "EEEEEEEEEFFFFFFFFF");
    for (const DrawnLine& line : lines)
        EXPECT_LT(line.y + 10, 31);
    EXPECT_EQ(l.Y(), 30);
    // The text is as it was: the terminators written for drawing are gone.
    EXPECT_EQ(std::string(l.buffer.data()), text);
}

TEST(LayoutPage, DrawAndLayoutAgree) {
    const char* texts[] = {
        "AAAAAAAA BBBBBBBB C D\n",
        "\tone two three four five six seven eight nine ten eleven\n",
        "well-known-fact well-known-fact well-known-fact well-known-fact\n",
        "AAAAA-BBBBB-CCCCC-DDDDD-EEEEE-FFFFF-GGGGG-HHHHH-IIIII XX\n",
        "  lead  spaces   and  more   \n",
        "x\n",
    };
    for (const char* text : texts) {
        for (int height : {25, 400}) {
            Layout drawn(100, height), laid(100, height);
            long a = drawn.Run(text, true);
            long b = laid.Run(text, false);
            EXPECT_EQ(a, b) << text;
            EXPECT_EQ(drawn.Y(), laid.Y()) << text;
            EXPECT_EQ(TextRendererProbe::LineWords(laid.r), 0);
        }
    }
}

TEST(LayoutPage, FontSwitchBytesCarryTheIndexToTheNextWords) {
    Layout l(100);
    l.Run(
        "A\x02"
        "B C\n");
    std::vector<GlyphHit> hits = Hits();
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].font, l.fonts.slots[0]);
    EXPECT_EQ(hits[1].font, l.fonts.slots[1]);
    EXPECT_EQ(hits[2].font, l.fonts.slots[1]);
    EXPECT_EQ(l.Style().fontIndex, 1);
    Layout m(100);
    m.Run(
        "A\x02"
        "B C\n",
        false);
    EXPECT_EQ(m.Style().fontIndex, 1);
}

}  // namespace

namespace {

// The glyphs drawn for a paragraph (x, y and character of each), where it
// stopped and the height it reached, with words measured through the
// advance tables or each through DrawText.
struct Placed {
    long rest;
    int32_t y;
    std::vector<std::tuple<int, int, char>> glyphs;
    bool operator==(const Placed& o) const {
        return rest == o.rest && y == o.y && glyphs == o.glyphs;
    }
};

Placed PlaceParagraph(Layout& l, const std::string& text, bool tables) {
    TextRendererProbe::UseWordTables(l.r, tables);
    l.Y() = 0;
    Hits().clear();
    Placed placed;
    placed.rest = l.Run(text);
    placed.y = l.Y();
    for (const GlyphHit& h : Hits())
        placed.glyphs.emplace_back(h.x, h.y, h.ch);
    return placed;
}

}  // namespace

// Bytes the one-pass measure takes apart from the plain ones: spaces in a
// run, hyphens (also as continuation bytes), switch bytes (also beyond the
// set), multi-byte characters, one cut by a space or by the end, and a line
// feed at the end or inside. In a proportional font with a bold one behind
// switch byte 3, they lay out exactly as DrawText measures them.
TEST(LayoutMeasure, AdvanceTablesGiveTheWidthsDrawTextGives) {
    TestFontSpec spec;
    spec.widths = {{'i', 2}, {'m', 8}, {'-', 3}, {'W', 9}};
    spec.spacing = 1;
    Layout l(120, 400, spec);
    l.fonts.slots[2]->flags |= FONT_BOLD;
    const char* paragraphs[] = {
        "mim  iWi   m-i-m well-known\n",
        "caf\xC3\xA9 na\xC3\xAF"
        "ve \xE2\x80\x9Cquoted\xE2\x80\x9D don\xE2\x80\x99t\n",
        "cut \xC3 space and \xE2\x80 end\xE2\x80",
        "hy\xC2-phen inside \xE2-\x80 a sequence\n",
        "x\x02italic \x03"
        "bold\x01 big\x05"
        "five\x01 \x09tab\n",
        "feed\ninside and at the end\n",
        "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm-iiii words after a cut\n",
    };
    for (const char* text : paragraphs) {
        Placed general = PlaceParagraph(l, text, false);
        Placed tables = PlaceParagraph(l, text, true);
        EXPECT_TRUE(tables == general) << text;
        EXPECT_FALSE(general.glyphs.empty()) << text;
    }
}

// A font whose record changes between two paragraphs (here its spacing) is
// measured by its new widths: the tables are checked against the font at
// every paragraph.
TEST(LayoutMeasure, AChangedFontIsMeasuredAnew) {
    TestFontSpec spec;
    spec.spacing = 1;
    spec.widths = {{'a', 4}};
    Layout l(60, 400, spec);
    const std::string text = "aaaa aaaa aaaa aaaa\n";
    Placed before = PlaceParagraph(l, text, true);
    l.fonts.slots[0]->spacing = 3;
    Placed after = PlaceParagraph(l, text, true);
    Placed general = PlaceParagraph(l, text, false);
    EXPECT_TRUE(after == general);
    EXPECT_FALSE(after == before);
}
