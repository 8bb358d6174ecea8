// The mark on a drawn page: the marked text on a band in the ramp's colours,
// every other pixel as without a mark, and the glyphs where they would be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textrenderer_fixture.h"

namespace {

// The built-in font (cells of 5 x 8 with paper inside them) in the first
// test, fonts inked all over in the second.
class Mark : public testing::Test {
protected:
    // The window's size and ramp, in memory.
    void SetUp() override {
        m_display = MakeCanvas(PAGE_WIDTH, PAGE_HEIGHT);
        m_display.SetOrientation(0);
        SetPaletteRamp(0xFFFFFF, 0x000000);
        for (Font*& font : m_builtin)
            font = BuiltinFontRecord();
    }
    void TearDown() override { g_pixels = nullptr; }

    std::vector<uint16_t> Draw(TextRenderer* r, int32_t page) {
        std::vector<uint16_t> shot(PAGE_WIDTH * PAGE_HEIGHT);
        m_display.AttachPixels(shot.data(), PAGE_WIDTH, PAGE_WIDTH, PAGE_HEIGHT);
        FillRect(0, 0, m_display.m_width, m_display.m_height, 0);
        r->RenderPage(page, true);
        g_pixels = nullptr;
        return shot;
    }

    static const int PAGE_WIDTH = 600;
    static const int PAGE_HEIGHT = 680;
    Canvas m_display;
    FontSlots m_builtin;
    TestSlots m_fonts{TestFontSpec{}};
};

const uint16_t PAPER = 0xFFFF;
const uint16_t BAND = (0xC0 >> 3) << 11 | (0xC0 >> 2) << 5 | (0xC0 >> 3);  // 0xC0C0C0

struct BandCase {
    const char* what;
    int32_t start, end;        // the mark, in text positions
    int x0, x1, y0, y1;        // where paper may turn to band; nowhere when x0 == x1
    std::vector<int> bandXs;   // pixels of row y0 + 4 that show the band
    std::vector<int> paperXs;  // and that stay paper
};

// "alpha beta gamma" on line 1 (x 0, 30, 55), "delta" on line 2 (y 9).
// Inside the band only paper changes, to the band's colour: the glyphs'
// ink stays, and their cells' paper is the band.
TEST_F(Mark, OnlyTheBandChanges) {
    StringStream stream("alpha beta gamma\ndelta\n");
    TextRenderer r(&m_builtin, &m_display, &stream);
    r.SetLineSpace(1);
    r.PaginateNext();
    const std::vector<uint16_t> plain = Draw(&r, 1);
    const BandCase cases[] = {
        {"two words: the band spans the gap", 6, 16, 30, 80, 0, 8, {50, 54}, {25, 80}},
        {"inside a word", 1, 4, 5, 20, 0, 8, {}, {4, 20}},
        {"a mark ending with its word leaves the gap", 6, 10, 30, 50, 0, 8, {}, {50, 54}},
        {"a mark on another page", 100, 110, 0, 0, 0, 0, {}, {}},
        {"on the second line", 17, 20, 0, 15, 9, 17, {}, {15}},
        // gamma on line 1 (55 to 80), then del on line 2 (0 to 15)
        {"across the line end", 11, 20, 0, 80, 0, 17, {}, {54, 80}},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.what);
        r.SetMark(c.start, c.end);
        std::vector<uint16_t> marked = Draw(&r, 1);
        for (int y = 0; y < m_display.m_height; y++) {
            for (int x = 0; x < m_display.m_width; x++) {
                uint16_t a = plain[y * m_display.m_width + x],
                         b = marked[y * m_display.m_width + x];
                bool inBand = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                if (!inBand) {
                    ASSERT_EQ(a, b) << "pixel " << x << ", " << y;
                } else if (a != b) {
                    ASSERT_EQ(PAPER, a);
                    ASSERT_EQ(BAND, b) << "pixel " << x << ", " << y;
                }
            }
        }
        const uint16_t* row = &marked[(c.y0 + 4) * m_display.m_width];
        for (int x : c.bandXs)
            EXPECT_EQ(BAND, row[x]) << x;
        for (int x : c.paperXs)
            EXPECT_EQ(PAPER, row[x]) << x;
        EXPECT_EQ(c.x0 < c.x1, plain != marked);
    }
    r.SetMark(0, 0);
    EXPECT_EQ(plain, Draw(&r, 1));
}

// Drawing a word in pieces puts every glyph where drawing it whole does, in
// every alignment and in justified lines, with font switches inside.
TEST_F(Mark, GlyphsStayInPlace) {
    const std::string text =
        "\x0B\x11"
        "centred words here\n"
        "left and justified words that fill more than one whole line of this page\n"
        "sw\x02"
        "itch\x01"
        "ed fonts in a word\n";
    for (int32_t align : {ALIGN_LEFT, ALIGN_JUSTIFIED}) {
        StringStream stream(text);
        TextRenderer r(&m_fonts.slots, &m_display, &stream);
        r.SetAlignMode(align);
        r.SetMargins(PageMargins{0, 300, 0, 0});  // lines 300 pixels wide
        r.PaginateNext();
        RecordDrawing();
        r.RenderPage(1, true);
        std::vector<DrawnLine> plain = DrawnLines();
        for (int32_t start = 0; start < static_cast<int32_t>(text.size()); start += 7) {
            r.SetMark(start, start + 13);
            Hits().clear();
            r.RenderPage(1, true);
            std::vector<DrawnLine> marked = DrawnLines();
            ASSERT_EQ(plain.size(), marked.size());
            for (size_t i = 0; i < plain.size(); i++) {
                EXPECT_EQ(plain[i].text, marked[i].text) << "mark at " << start;
                EXPECT_EQ(plain[i].xs, marked[i].xs) << "mark at " << start;
            }
        }
    }
}

}  // namespace
