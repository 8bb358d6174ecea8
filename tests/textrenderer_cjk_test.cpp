// Lines of Chinese and Japanese in converted text: breaks between
// characters where UAX #14 (libunibreak) allows them, with CJ read as NS,
// and justification that spreads the slack between the characters. The
// font has ASCII glyphs of 5 pixels (the space too) and CJK glyphs of 10.
#include <gtest/gtest.h>
#include <linebreak.h>

#include <string>
#include <vector>

#include "base/utf8.h"
#include "textrenderer_fixture.h"

namespace {

const std::vector<std::pair<int32_t, int32_t>> CJK_RUNS = {
    {32, 126}, {0x3000, 0x30FF}, {0x4E00, 0x4FFF}, {0xFF00, 0xFF5F}};

struct CjkFont {
    std::string image;
    Font* font = nullptr;
    std::vector<uint32_t> codePoints;  // by glyph number

    CjkFont() {
        std::vector<uint16_t> offsets;
        uint16_t column = 0;
        for (const auto& run : CJK_RUNS) {
            for (int32_t c = run.first; c <= run.second; c++) {
                offsets.push_back(column);
                codePoints.push_back(static_cast<uint32_t>(c));
                column = static_cast<uint16_t>(column + (c < 127 ? 5 : 10));
            }
        }
        offsets.push_back(column);
        const int height = 10;
        image = {static_cast<char>(FONT_OFFSETS | FONT_SEQUENCES), 0, 32, 127, 5, height};
        Put16(&image, column);
        image.append(static_cast<size_t>(column) * height, '\xFF');
        if (image.size() % 2) image.push_back(0);
        for (const auto& run : CJK_RUNS) {
            for (int32_t v : {run.first, run.second}) {
                for (int i = 0; i < 4; i++)
                    image.push_back(
                        static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
            }
        }
        image.append("\xFF\xFF\xFF\xFF\0\0\0\0", 8);
        for (uint16_t v : offsets)
            Put16(&image, v);
        font = MakeFont(reinterpret_cast<const uint8_t*>(image.data()), image.size(), "cjk");
    }
};

CjkFont& TheFont() {
    static CjkFont* font = new CjkFont;  // fonts are never released
    return *font;
}

struct Glyph {
    int x, y;
    uint32_t codePoint;
};

std::vector<Glyph>& Glyphs() {
    static std::vector<Glyph> glyphs;
    return glyphs;
}

void RecordCjkBlit(int x, int y, const uint8_t* data, unsigned, unsigned, unsigned, int) {
    const CjkFont& f = TheFont();
    int column = static_cast<int>(data - f.font->bitmap);
    for (size_t g = 0; g < f.codePoints.size(); g++) {
        if (f.font->offsets[g] == column && f.font->offsets[g + 1] > column) {
            Glyphs().push_back({x, y, f.codePoints[g]});
            return;
        }
    }
    Glyphs().push_back({x, y, '?'});
}

void IgnoreFill(int, int, unsigned, unsigned, int) {}

std::string Utf8(uint32_t c) {
    char bytes[4];
    int n = Utf8Encode(c, bytes);
    return std::string(bytes, n);
}

// The drawn lines, top to bottom, as UTF-8 (no spaces: they are not
// blitted), and the x of each glyph.
struct Line {
    std::string text;
    std::vector<int> xs;
};

std::vector<Line> DrawnCjkLines() {
    std::vector<Line> lines;
    int y = -1;
    for (const Glyph& g : Glyphs()) {
        if (lines.empty() || g.y != y) lines.push_back({});
        y = g.y;
        lines.back().text += Utf8(g.codePoint);
        lines.back().xs.push_back(g.x);
    }
    return lines;
}

struct CjkBook {
    FontSlots slots;
    Canvas display;
    StringStream stream;
    TextRenderer r;

    CjkBook(const std::string& text, int width, int height, uint32_t codes = TEXT_CODES_CONVERTED)
        : display(MakeCanvas(width, height)), stream(text), r(&slots, &display, &stream) {
        for (Font*& font : slots)
            font = TheFont().font;
        r.SetLineSpace(0);
        r.SetTextCodes(codes);
        while (!r.Complete())
            r.PaginateNext();
    }
    std::vector<Line> Page(int32_t page) {
        Glyphs().clear();
        BlitGlyph = RecordCjkBlit;
        FillRect = IgnoreFill;
        r.RenderPage(page, true);
        return DrawnCjkLines();
    }
};

std::vector<std::string> Texts(const std::vector<Line>& lines) {
    std::vector<std::string> texts;
    for (const Line& line : lines)
        texts.push_back(line.text);
    return texts;
}

// Width 51: a line holds five ideographs (40 + 10 < 51). Where the sixth
// would start the next line, the rules move the break back.
TEST(CjkLines, BreakOnlyWhereTheRulesAllow) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"between any two ideographs", "一丁七万丈三上\n", {"一丁七万丈", "三上"}},
        {"never before a full stop", "一丁七万丈。上\n", {"一丁七万", "丈。上"}},
        {"never before a closing bracket", "一丁七万丈」上\n", {"一丁七万", "丈」上"}},
        {"never before small kana (CJ as NS)", "一丁七万丈っ上\n", {"一丁七万", "丈っ上"}},
        {"never before the prolonged sound mark", "一丁七万丈ー上\n", {"一丁七万", "丈ー上"}},
        {"never after an opening bracket", "一丁七万「丈三\n", {"一丁七万", "「丈三"}},
        {"kana as ideographs", "あいうえおかき\n", {"あいうえお", "かき"}},
        {"Latin words keep their spaces", "一丁 Quillo 七\n", {"一丁", "Quillo七"}},
        {"between Latin and an ideograph", "一丁七Qui三上\n", {"一丁七Qui", "三上"}},
        // The ideographs found past a long run of Latin (passed over a
        // block at a time) and in the paragraph's last bytes.
        {"ideographs after 40 bytes of Latin", "abcdefghi abcdefghi abcdefghi abcdefghi 一丁七万丈。上\n",
         {"abcdefghi", "abcdefghi", "abcdefghi", "abcdefghi", "一丁七万", "丈。上"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CjkBook book(c.text, 51, 100);
        EXPECT_EQ(Texts(book.Page(1)), c.lines);
    }
    // Ideographs only in the paragraph's last 15 bytes, after two blocks of
    // 16 bytes of Latin: broken between them (width 31 holds three), where
    // as one word they would be cut.
    const std::string tail = "abcde abcde abcde abcde abcde a 一丁七。上\n";
    CjkBook last(tail, 31, 200);
    std::vector<std::string> broken = {"abcde", "abcde", "abcde", "abcde", "abcde", "a一丁", "七。上"};
    EXPECT_EQ(Texts(last.Page(1)), broken);
    CjkBook whole(tail, 31, 200, 0);
    EXPECT_NE(Texts(whole.Page(1)), broken);
    // Elsewhere the ideographs are one word, cut where the line is full.
    CjkBook plain("一丁七万丈。上\n", 51, 100, 0);
    EXPECT_EQ(Texts(plain.Page(1)), (std::vector<std::string>{"一丁七万丈", "。上"}));
}

// Bytes that are no character, and U+FFFF (libunibreak's own end mark),
// among ideographs: the breaks go on past them to the paragraph's end.
TEST(CjkLines, MalformedBytesAndTheEndMarkDoNotStopTheBreaks) {
    CjkBook book("一丁\xEF\xBF\xBF七万\xFF丈三上七\xEF\xFF\n", 51, 100);
    std::string drawn;
    for (const std::string& line : Texts(book.Page(1)))
        drawn += line;
    EXPECT_EQ(drawn, "一丁七万丈三上七");
    EXPECT_GE(book.Page(1).size(), 2u);
}

// Justified: the slack of a line of ideographs is spread between them.
// Width 56: five ideographs (50) and 6 to spread over four steps of 1.5.
TEST(CjkLines, JustificationSpreadsTheSlackBetweenCharacters) {
    CjkBook book("一丁七万丈三上\n", 56, 100);
    book.r.SetAlignMode(ALIGN_JUSTIFIED);
    std::vector<Line> lines = book.Page(1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].xs, (std::vector<int>{0, 11, 23, 34, 46}));
    EXPECT_EQ(lines[1].xs, (std::vector<int>{0, 10}));  // the last line keeps its places
}

// A longer fixture of mixed text, paginated: every line (and so every page)
// starts where libunibreak allows a break, no line starts with a small kana
// or the prolonged sound mark, none ends with an opening bracket, and the
// lines hold the text whole, in order.
TEST(CjkLines, EveryBreakOfAPageTableIsOneUax14Allows) {
    std::string text;
    for (int i = 0; i < 400; i++) {
        if (i % 13 == 0) text += "「";
        text += Utf8(0x4E00 + (i * 7) % 512);
        if (i % 13 == 1) text += "」";
        if (i % 5 == 0) text += "、";
        if (i % 9 == 0) text += "っ";
        if (i % 11 == 0) text += "ー";
        if (i % 17 == 0) text += "。";
        if (i % 23 == 0) text += " Quillo lays out ";
        if (i % 97 == 96) text += "\n";
    }
    text += "\n";
    std::vector<char> allowed(text.size());
    set_linebreaks_utf8(reinterpret_cast<const utf8_t*>(text.data()), text.size(), nullptr,
                        allowed.data());

    CjkBook book(text, 203, 60);
    ASSERT_GT(book.r.PageCount(), 5);
    size_t at = 0;  // where the next line's text is looked for
    int breaks = 0;
    for (int32_t page = 1; page <= book.r.PageCount(); page++) {
        std::vector<Line> lines = book.Page(page);
        for (size_t k = 0; k < lines.size(); k++) {
            const std::string& line = lines[k].text;
            while (at < text.size() && (text[at] == ' ' || text[at] == '\n'))
                at++;
            ASSERT_EQ(text.compare(at, 1, line, 0, 1), 0) << "page " << page << " line " << k;
            if (k == 0) {
                EXPECT_LE(static_cast<size_t>(book.r.PageStart(page)), at);
            }
            if (at > 0 && text[at - 1] != '\n') {
                breaks++;
                EXPECT_NE(allowed[at - 1], LINEBREAK_NOBREAK) << "before " << line;
                EXPECT_NE(line.compare(0, 3, "っ"), 0);
                EXPECT_NE(line.compare(0, 3, "ー"), 0);
            }
            // The line's glyphs, in order, skipping the spaces between them.
            size_t i = 0;
            while (i < line.size()) {
                while (text[at] == ' ')
                    at++;
                ASSERT_EQ(text[at], line[i]) << line;
                at++;
                i++;
            }
            EXPECT_NE(text.compare(at - 3, 3, "「"), 0) << line;
        }
    }
    EXPECT_GT(breaks, 30);  // the fixture does break inside its paragraphs
}

}  // namespace
