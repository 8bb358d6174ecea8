// The title bar: the format language, its bounds, and where the fields land.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "type/canvas.h"
#include "type/type.h"
#include "type_fixture.h"

namespace {

const int CANARY = 0x5A;

struct Expansion {
    bool ok;
    std::string text;
    bool canaryIntact;
};

// Expands field n into a buffer of exactly TITLE_FIELD_MAX bytes followed
// by guard bytes, so that any overrun shows.
Expansion Expand(const TitleBar& bar, int n) {
    char buffer[TITLE_FIELD_MAX + 16];
    memset(buffer, CANARY, sizeof buffer);
    bool ok = bar.FormatField(n, buffer);
    bool intact = true;
    for (size_t i = TITLE_FIELD_MAX; i < sizeof buffer; i++)
        intact = intact && buffer[i] == CANARY;
    std::string text;
    if (ok) text = std::string(buffer, strnlen(buffer, TITLE_FIELD_MAX));
    return {ok, text, intact};
}

TitleBar PageBar(const char* format) {
    TitleBar bar(format, nullptr, nullptr, 0);
    bar.SetText('t', "Title");
    bar.SetNumber('p', 7);
    bar.SetNumber('P', 120);
    return bar;
}

TEST(TitleBar, NewBarHoldsOnlyThePercentVariable) {
    TitleBar bar("x", nullptr, nullptr, 0);
    EXPECT_EQ(bar.count, 1);
    EXPECT_EQ(bar.y, 0);
    EXPECT_EQ(bar.vars[0].key, '%');
    EXPECT_STREQ(bar.vars[0].text, "%");
    EXPECT_FALSE(bar.vars[0].isNumber);
}

TEST(TitleBar, FormatLanguage) {
    struct Case {
        const char* format;
        int field;
        bool ok;
        const char* text;
    } cases[] = {
        {"%t\t%03p / %03P ", 0, true, "Title"},
        {"%t\t%03p / %03P ", 1, true, "007 / 120 "},
        {"%t\t%03p / %03P ", 2, false, ""},
        {"%5p|%p|%%", 0, true, "    7|7|%"},
        {"a%zb", 0, true, "ab"},    // no variable 'z'
        {"a%12zb", 0, true, "ab"},  // digits go with the unmatched key
        {"no tab", 1, false, ""},
        {"\tright", 0, true, ""},
        {"\tright", 1, true, "right"},
        {"x%\ty", 0, true, "xy"},  // the tab is the key
        {"x%\ty", 1, false, ""},
        {"a%5\tb", 0, true, "ab"},  // digits, then the tab as key
        {"a%5\tb", 1, false, ""},
        {"%\t\tone\t%\ttwo", 1, true, "one"},
        {"%\t\tone\t%\ttwo", 2, true, "two"},
        {"%\t\tone\t%\ttwo", 3, false, ""},
        {"a\t\tb", 1, true, ""},
        {"a\t\tb", 2, true, "b"},
        {"a\t", 1, true, ""},
        {"", 0, true, ""},
        {"%-p", 0, true, "p"},  // only digits stand between % and the key
        {"%.3p", 0, true, "3p"},
        {"ends%", 0, true, "ends"},  // a key-less escape yields nothing
        {"ends%042", 0, true, "ends"},
        {"%0000003p", 0, true, "007"},  // more than five digits read as printf would
        {"%t%t", 0, true, "TitleTitle"},
        {"%P%", 0, true, "120"},
    };
    for (const Case& c : cases) {
        TitleBar bar = PageBar(c.format);
        Expansion e = Expand(bar, c.field);
        EXPECT_EQ(e.ok, c.ok) << '"' << c.format << "\" field " << c.field;
        if (c.ok) {
            EXPECT_EQ(e.text, c.text) << '"' << c.format << "\" field " << c.field;
        }
        EXPECT_TRUE(e.canaryIntact);
    }
}

TEST(TitleBar, MissingFieldLeavesTheBufferUntouched) {
    TitleBar bar = PageBar("only");
    char buffer[TITLE_FIELD_MAX];
    memset(buffer, CANARY, sizeof buffer);
    EXPECT_FALSE(bar.FormatField(1, buffer));
    for (char c : buffer)
        ASSERT_EQ(c, CANARY);
}

TEST(TitleBar, ExpansionsAreCutToTheBuffer) {
    std::string title(300, 'T');
    std::string longFormat(200, 'f');
    struct Case {
        const char* what;
        std::string format;
        size_t length;
    } cases[] = {
        {"long title", "%t and more", 127},   {"long format", longFormat, 127},
        {"huge width", "%99999999999p", 127}, {"width 200", "%200p", 127},
        {"title after text", "abc%t", 127},
    };
    for (const Case& c : cases) {
        TitleBar bar(c.format.c_str(), nullptr, nullptr, 0);
        bar.SetText('t', title.c_str());
        bar.SetNumber('p', 42);
        Expansion e = Expand(bar, 0);
        ASSERT_TRUE(e.ok) << c.what;
        EXPECT_EQ(e.text.size(), c.length) << c.what;
        EXPECT_TRUE(e.canaryIntact) << c.what;
    }
    TitleBar bar("%200p", nullptr, nullptr, 0);
    bar.SetNumber('p', 42);
    EXPECT_EQ(Expand(bar, 0).text, std::string(127, ' '));  // the number lies past the cut
    TitleBar fits("%126p", nullptr, nullptr, 0);
    fits.SetNumber('p', 42);
    EXPECT_EQ(Expand(fits, 0).text, std::string(124, ' ') + "42");
}

TEST(TitleBar, SetTextAndSetNumberShareOneEntryPerKey) {
    TitleBar bar("[%x]", nullptr, nullptr, 0);
    bar.SetText('x', "a");
    EXPECT_EQ(Expand(bar, 0).text, "[a]");
    bar.SetNumber('x', 5);
    EXPECT_EQ(Expand(bar, 0).text, "[5]");
    bar.SetText('x', "b%t");  // a variable's text is not expanded again
    EXPECT_EQ(Expand(bar, 0).text, "[b%t]");
    EXPECT_EQ(bar.count, 2);
    EXPECT_EQ(bar.vars[1].number, 5);  // the other value field stays as it was

    TitleBar full("%~", nullptr, nullptr, 0);
    for (int i = 1; i < TITLE_VAR_MAX; i++)
        full.SetNumber(static_cast<char>('A' + i), i);
    EXPECT_EQ(full.count, TITLE_VAR_MAX);
    full.SetText('~', "late");  // no room: not entered, nothing overrun
    EXPECT_EQ(full.count, TITLE_VAR_MAX);
    EXPECT_EQ(Expand(full, 0).text, "");
}

class TitleBarDraw : public testing::Test {
protected:
    TitleBarDraw() {
        display.m_width = WriterSpy::WIDTH;
        display.m_height = WriterSpy::HEIGHT;
        // Entry 0 five rows high, ink 100 for 'A', 101 for 'B'; entry 1
        // another ink and a spacing of its own.
        fonts[0] = BuildFont(StripFont({3, 4}, 'A', 5, 100));
        FontImage italic = StripFont({3, 4}, 'A', 5, 150);
        italic.spacing = -3;
        fonts[1] = BuildFont(italic);
    }
    Canvas display = {};
    Font* fonts[2];
    WriterSpy canvas;
};

TEST_F(TitleBarDraw, FieldsSitAtBothEdgesAndTheRuleUnderThem) {
    TitleBar bar("AB\tBA", &display, fonts, 1);  // one font: no entry 1 spacing
    bar.Draw();
    // Left field from column 0; right field "BA" (7 + 0 spacing) ends at the edge.
    EXPECT_EQ(canvas.At(0, 0), 100);
    EXPECT_EQ(canvas.At(3, 0), 101);
    EXPECT_EQ(canvas.At(WriterSpy::WIDTH - 7, 0), 101);
    EXPECT_EQ(canvas.At(WriterSpy::WIDTH - 3, 0), 100);
    EXPECT_EQ(canvas.At(WriterSpy::WIDTH - 8, 0), -1);
    for (int x = 0; x < WriterSpy::WIDTH; x++) {
        ASSERT_EQ(canvas.At(x, 5), 255) << x;
        ASSERT_EQ(canvas.At(x, 6), -1) << x;
    }
    EXPECT_EQ(canvas.outside, 0);
}

TEST_F(TitleBarDraw, RightFieldIsShiftedByTheSpacingOfEntryOne) {
    TitleBar bar("\tA", &display, fonts, 2);
    bar.Draw();
    // "A" in font 0 advances 3; entry 1's spacing of -3 moves it left by 3.
    EXPECT_EQ(canvas.At(WriterSpy::WIDTH - 6, 0), 100);
    EXPECT_EQ(canvas.At(WriterSpy::WIDTH - 4, 0), 100);
    EXPECT_EQ(canvas.At(WriterSpy::WIDTH - 3, 0), -1);
}

TEST_F(TitleBarDraw, SwitchInTheLeftFieldCarriesIntoTheRight) {
    TitleBar bar(
        "\x02"
        "A\tA",
        &display, fonts, 2);
    bar.Draw();
    EXPECT_EQ(canvas.At(0, 0), 150);
    // Measured and drawn in font 1: 3 - 3 spacing gives advance 1; x = -3 + W - 1.
    EXPECT_EQ(canvas.At(WriterSpy::WIDTH - 4, 0), 150);
}

TEST_F(TitleBarDraw, WithoutATabOnlyTheLeftFieldAndTheRule) {
    TitleBar bar("A", &display, fonts, 2);
    bar.Draw();
    EXPECT_EQ(canvas.blits, 1);
    EXPECT_EQ(canvas.fills, 1);
    EXPECT_EQ(canvas.At(WriterSpy::WIDTH - 1, 5), 255);
}

}  // namespace
