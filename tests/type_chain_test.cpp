// Font chains: every script of the default fonts drawn with ink through the
// compiled fallbacks, the missing-glyph box, split fonts read back as one
// chain, and damaged or missing chain files skipped with one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "type/font_chain.h"
#include "type/type.h"
#include "type_fixture.h"

namespace {

const char* const DEFAULT_NAMES[FONT_SLOT_COUNT] = {
    "arial14", "arial14i", "arial14b", "cour14", "arial18", "arial18i",
    "arial18b", "cour14",  "arial24",  "arial24i", "arial24b", "cour14",
};

std::string FontDir() {
    return std::string(QUILLO_BINARY_DIR) + "/demo/fonts";
}

std::string Utf8(uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// One character drawn at x = 10 from the slots: its advance (checked equal
// to the measured one) and the page it left.
struct Drawn {
    int advance;
    std::vector<int> pixels;
    bool HasInk() const {
        for (int p : pixels) {
            if (p > 0) return true;
        }
        return false;
    }
};

Drawn DrawOne(FontSlots slots, int slot, uint32_t c) {
    std::string text = Utf8(c);
    int index = slot;
    int measured = DrawText(-1, text.c_str(), slots, FONT_SLOT_COUNT, &index, -1);
    WriterSpy canvas;
    index = slot;
    int drawn = DrawText(0, text.c_str(), slots, FONT_SLOT_COUNT, &index, 10);
    EXPECT_EQ(measured, drawn) << "slot " << slot << " U+" << std::hex << c;
    EXPECT_EQ(canvas.outside, 0);
    return Drawn{drawn, canvas.pixels};
}

class DefaultChain : public ::testing::Test {
protected:
    void SetUp() override {
        ClearFontChains();
        LoadFontSlots(slots, DEFAULT_NAMES, FontDir().c_str());
        for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
            ASSERT_NE(slots[slot], BuiltinFontRecord()) << "the build makes the default fonts";
        }
        SetSlotChains(slots, DEFAULT_NAMES, FONT_FALLBACK_DEFAULT, FontDir().c_str());
    }
    void TearDown() override { ClearFontChains(); }
    FontSlots slots;
};

struct ScriptCase {
    const char* script;
    std::vector<uint32_t> chars;
    bool cellWide;  // in the fixed slots, exactly one cell wide
};

const ScriptCase SCRIPTS[] = {
    {"Latin Extended-A and -B", {0x0151, 0x017E, 0x01C5, 0x0219, 0x0245}, true},
    {"Vietnamese", {0x1EC7, 0x1EEF, 0x1EA0, 0x01B0, 0x1EF9}, true},
    {"Greek and Coptic", {0x03A9, 0x03BB, 0x03C2, 0x03E3}, true},
    {"Cyrillic and its supplement", {0x0416, 0x044F, 0x0462, 0x0501}, true},
    {"General Punctuation", {0x2022, 0x2026, 0x2030, 0x203B}, true},
    {"currency", {0x20AB, 0x20AC, 0x20B9}, true},
    {"letterlike symbols", {0x2103, 0x2116, 0x2122}, true},
    {"number forms", {0x2153, 0x216B}, true},
    {"arrows", {0x2190, 0x2192, 0x21D2}, true},
    {"mathematical operators", {0x2200, 0x2211, 0x2260, 0x221E}, true},
    {"box drawing", {0x2500, 0x253C, 0x2554}, true},
    {"geometric shapes", {0x25A0, 0x25B2, 0x25CF, 0x25E6}, true},
    {"dingbats", {0x2713, 0x2717, 0x2794, 0x2776}, false},
    {"Chinese", {0x4E2D, 0x6587, 0x9F99, 0x3002}, false},
    {"Japanese", {0x3072, 0x3089, 0x30AB, 0x30FC, 0x6F22}, false},
    {"Korean", {0xD55C, 0xAD6D, 0xC5B4, 0x3131}, false},
};

TEST_F(DefaultChain, EveryScriptIsDrawnWithInkInEverySlot) {
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        Drawn box = DrawOne(slots, slot, 0xE000);  // private use: no font has it
        ASSERT_EQ(box.advance, MissingBoxAdvance(slots[slot]->height));
        for (const ScriptCase& script : SCRIPTS) {
            for (uint32_t c : script.chars) {
                SCOPED_TRACE(std::string(script.script) + " in slot " + std::to_string(slot));
                Drawn glyph = DrawOne(slots, slot, c);
                EXPECT_GT(glyph.advance, 0) << std::hex << c;
                EXPECT_TRUE(glyph.HasInk()) << std::hex << c;
                EXPECT_NE(glyph.pixels, box.pixels) << std::hex << c << " is drawn as the box";
                if (slot % FONT_SET_SIZE == 3 && script.cellWide) {
                    EXPECT_EQ(glyph.advance, slots[slot]->width) << std::hex << c;
                }
            }
        }
    }
}

TEST_F(DefaultChain, TheFontsOwnGlyphsComeFirst) {
    // Latin letters and Latin-1 are the slot's own: a chain changes nothing.
    for (uint32_t c : {0x41u, 0x67u, 0xE9u}) {
        Font* alone[1] = {slots[0]};
        int index = 0;
        std::string text = Utf8(c);
        ClearFontChains();
        int before = DrawText(-1, text.c_str(), alone, 1, &index, -1);
        SetSlotChains(slots, DEFAULT_NAMES, FONT_FALLBACK_DEFAULT, FontDir().c_str());
        EXPECT_EQ(DrawText(-1, text.c_str(), alone, 1, &index, -1), before);
    }
}

TEST_F(DefaultChain, MissingCharactersAreBoxesAndInvisibleOnesTakeNoRoom) {
    for (uint32_t c : {0xE000u, 0x1F600u, 0x10FFFFu, 0xD800u}) {
        Drawn missing = DrawOne(slots, 8, c);
        EXPECT_EQ(missing.advance, MissingBoxAdvance(28)) << std::hex << c;
        EXPECT_TRUE(missing.HasInk()) << std::hex << c;
    }
    for (uint32_t c : {0x01u, 0x0Bu, 0x0301u, 0x200Bu, 0xFEFFu, 0xFE0Fu}) {
        Drawn nothing = DrawOne(slots, 8, c);
        EXPECT_EQ(nothing.advance, 0) << std::hex << c;
        EXPECT_FALSE(nothing.HasInk()) << std::hex << c;
    }
}

TEST_F(DefaultChain, ByteAdvancesAndCodePointsMeasureThroughTheChain) {
    ByteAdvances table;
    MakeByteAdvances(slots[4], &table);
    for (uint32_t c : {0x4E2Du, 0x1EC7u, 0x2192u, 0xE000u, 0x41u}) {
        int index = 4;
        std::string text = Utf8(c);
        EXPECT_EQ(MeasureCodePoint(&table, c),
                  DrawText(-1, text.c_str(), slots, FONT_SLOT_COUNT, &index, -1))
            << std::hex << c;
    }
}

// Drawn from slot 0 at x = 10: the text's advance (equal to its measure) and
// the page.
Drawn DrawTextAt(FontSlots slots, int slot, const std::string& text) {
    int index = slot;
    int measured = DrawText(-1, text.c_str(), slots, FONT_SLOT_COUNT, &index, -1);
    WriterSpy canvas;
    index = slot;
    int drawn = DrawText(0, text.c_str(), slots, FONT_SLOT_COUNT, &index, 10);
    EXPECT_EQ(measured, drawn) << text;
    return Drawn{drawn, canvas.pixels};
}

TEST_F(DefaultChain, DecomposedLettersAreDrawnPrecomposedInTheirBaseLettersRoom) {
    struct Case {
        const char* decomposed;
        const char* precomposed;
        const char* base;
    };
    const Case cases[] = {
        {"e\xCC\xA3\xCC\x82", "\xE1\xBB\x87", "e"},    // e, dot below, circumflex: U+1EC7
        {"u\xCC\x9B\xCC\x83", "\xE1\xBB\xAF", "u"},    // u, horn, tilde: U+1EEF
        {"\xCE\xB1\xCC\x81", "\xCE\xAC", "\xCE\xB1"},  // Greek alpha with acute
        {"\xD0\xB8\xCC\x86", "\xD0\xB9", "\xD0\xB8"},  // Cyrillic short i
        {"E\xCC\x81", "\xC3\x89", "E"},
    };
    for (int slot : {0, 3, 6, 9}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.decomposed) + " in slot " + std::to_string(slot));
            Drawn decomposed = DrawTextAt(slots, slot, c.decomposed);
            Drawn precomposed = DrawTextAt(slots, slot, c.precomposed);
            EXPECT_EQ(decomposed.pixels, precomposed.pixels);
            EXPECT_EQ(decomposed.advance, DrawTextAt(slots, slot, c.base).advance);
        }
    }
}

// The ink a marked letter has beyond its base: the rows (0 at the top of
// the line) and columns where it differs, -1 when nowhere.
struct MarkInk {
    int top = -1, bottom = -1, left = -1, right = -1;
};
MarkInk InkBeyond(const Drawn& marked, const Drawn& base) {
    MarkInk ink;
    for (int y = 0; y < WriterSpy::HEIGHT; y++) {
        for (int x = 0; x < WriterSpy::WIDTH; x++) {
            int at = y * WriterSpy::WIDTH + x;
            if (marked.pixels[at] == base.pixels[at] || marked.pixels[at] <= 0) continue;
            if (ink.top < 0) ink.top = y;
            ink.bottom = y;
            if (ink.left < 0 || x < ink.left) ink.left = x;
            if (x > ink.right) ink.right = x;
        }
    }
    return ink;
}

// Marks that no precomposed letter takes are drawn over (or under) their
// base, within its columns, and take no room: Cyrillic stress, a Latin
// letter with a dot below and a circumflex, two marks above one another.
TEST_F(DefaultChain, MarksWithoutAPrecomposedLetterAreDrawnOnTheirBase) {
    struct Case {
        const char* marked;
        const char* base;
        bool above, below;
    };
    const Case cases[] = {
        {"\xD0\xB0\xCC\x81", "\xD0\xB0", true, false},  // Cyrillic a, stress
        {"\xD1\x8B\xCC\x81", "\xD1\x8B", true, false},  // Cyrillic yery, stress
        {"q\xCC\x81", "q", true, false},
        {"m\xCC\xA3\xCC\x82", "m", true, true},  // m, dot below, circumflex
        {"x\xCC\xA3", "x", false, true},
        {"n\xCC\x88\xCC\x81", "n", true, false},  // diaeresis, then acute on it
    };
    for (int slot : {0, 1, 2, 4, 8}) {
        int height = slots[slot]->height;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.marked) + " in slot " + std::to_string(slot));
            Drawn base = DrawTextAt(slots, slot, c.base);
            Drawn marked = DrawTextAt(slots, slot, c.marked);
            EXPECT_EQ(marked.advance, base.advance) << "a mark takes no room";
            MarkInk ink = InkBeyond(marked, base);
            ASSERT_GE(ink.top, 0) << "the mark is drawn";
            EXPECT_GE(ink.left, 10 - 1);
            EXPECT_LE(ink.right, 10 + base.advance);
            EXPECT_EQ(c.above, ink.top < height / 2) << ink.top;
            EXPECT_EQ(c.below, ink.bottom >= height * 2 / 3) << ink.bottom;
        }
    }
    // Two marks above: the second stands higher than the first alone (on a
    // line low enough for it; at the top of the page it stays in).
    auto lowered = [&](const char* text) {
        WriterSpy canvas;
        int index = 4;
        DrawText(12, text, slots, FONT_SLOT_COUNT, &index, 10);
        return Drawn{0, canvas.pixels};
    };
    Drawn n = lowered("n");
    EXPECT_LT(InkBeyond(lowered("n\xCC\x88\xCC\x81"), n).top,
              InkBeyond(lowered("n\xCC\x88"), n).top);
    // Without a base (a mark first in its run) nothing is drawn.
    Drawn alone = DrawTextAt(slots, 0, "\xCC\x81");
    EXPECT_EQ(0, alone.advance);
    EXPECT_FALSE(alone.HasInk());
}

TEST(FontChain, BuiltinFontAndUnchainedFontsKeepSkippingMissingCharacters) {
    ClearFontChains();
    EXPECT_FALSE(SetFontChain(BuiltinFontRecord(), "fixed", FONT_FALLBACK_DEFAULT, "."));
    Font* builtin[1] = {BuiltinFontRecord()};
    int index = 0;
    EXPECT_EQ(DrawText(-1, "\xE4\xB8\xAD", builtin, 1, &index, -1), 0);
    Font* strip[1] = {BuildFont(StripFont({2, 3}))};
    WriterSpy canvas;
    EXPECT_EQ(DrawText(0, "\xE4\xB8\xAD", strip, 1, &index, 0), 0);
    EXPECT_TRUE(canvas.Untouched());
    // Nor is anything composed: A and an acute accent stay A alone.
    EXPECT_EQ(DrawText(0, "A\xCC\x81", strip, 1, &index, 0), 2);
}

// A split font of three parts in dir: 'a' and 'b' in the first, 'c' in the
// second, 'x' to 'z' in the third, each part inked with its own value.
void WriteSplitFont(const TempDir& dir, const std::string& name, bool withThird) {
    FontImage first = StripFont({2, 2}, 'a', 3, 10);
    first.flags |= FONT_TABLE;
    first.table = {3, 'b', 0, 'c', 0, 'z', 0};
    ASSERT_TRUE(WriteFile(dir.File(name + ".font"), first.Bytes()));
    ASSERT_TRUE(WriteFile(dir.File(name + "-2.font"), StripFont({3}, 'c', 3, 20).Bytes()));
    if (withThird) {
        ASSERT_TRUE(WriteFile(dir.File(name + "-3.font"), StripFont({1, 1, 1}, 'x', 3, 30).Bytes()));
    }
}

int InkAt(Font* primary, const char* text) {
    Font* fonts[1] = {primary};
    int index = 0;
    WriterSpy canvas;
    DrawText(0, text, fonts, 1, &index, 0);
    return canvas.At(0, 1);
}

TEST(FontChain, ASplitFontIsReadAsOneChainAPartAtATime) {
    ClearFontChains();
    TempDir dir;
    WriteSplitFont(dir, "split", false);
    Font* primary = BuildFont(StripFont({4}, 'Q', 3, 90), "primary");
    ASSERT_TRUE(SetFontChain(primary, "primary", "split", dir.path().c_str()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(InkAt(primary, "Q"), 90);
    EXPECT_EQ(InkAt(primary, "a"), 10);
    EXPECT_EQ(InkAt(primary, "b"), 11);
    EXPECT_EQ(InkAt(primary, "c"), 20);
    std::string quiet = testing::internal::GetCapturedStderr();
    EXPECT_EQ(quiet.find("Bad font"), std::string::npos) << quiet;
    // The third part is only looked for when a character needs it: it is
    // missing, so 'y' is the box, said once however often it is asked for.
    testing::internal::CaptureStderr();
    Font* fonts[1] = {primary};
    int index = 0;
    EXPECT_EQ(DrawText(-1, "yyzy", fonts, 1, &index, -1), 4 * MissingBoxAdvance(3));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "Bad font " + dir.File("split-3.font") + ": cannot open it\n");
    ClearFontChains();
}

TEST(FontChain, ASplitPartIsLoadedWhenNeeded) {
    ClearFontChains();
    TempDir dir;
    WriteSplitFont(dir, "cjk16", true);
    Font* primary = BuildFont(StripFont({4}, 'Q', 3, 90), "arial14");
    ASSERT_TRUE(SetFontChain(primary, "arial14", "cjk%h", dir.path().c_str()));  // 3 rows
    EXPECT_EQ(InkAt(primary, "a"), 0);  // no cjk3: the box (its background at x = 0)
    ClearFontChains();
    ASSERT_TRUE(SetFontChain(primary, "arial14", "cjk16", dir.path().c_str()));
    EXPECT_EQ(InkAt(primary, "z"), 32);
    EXPECT_EQ(InkAt(primary, "x"), 30);
    ClearFontChains();
}

TEST(FontChain, BadEntriesAreSaidOnceAndSkipped) {
    ClearFontChains();
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("garbage.font"), std::string("\x41\x00\x20", 3)));
    ASSERT_TRUE(WriteFile(dir.File("tall.font"), StripFont({2}, 'k', 9, 70).Bytes()));
    ASSERT_TRUE(WriteFile(dir.File("good.font"), StripFont({2, 2}, 'k', 3, 40).Bytes()));
    Font* primary = BuildFont(StripFont({4}, 'Q', 3, 90), "primary");
    ASSERT_TRUE(SetFontChain(primary, "primary", " missing , garbage,tall, good ",
                             dir.path().c_str()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(InkAt(primary, "k"), 40);
    EXPECT_EQ(InkAt(primary, "l"), 41);
    EXPECT_EQ(InkAt(primary, "k"), 40);
    EXPECT_EQ(InkAt(primary, "Q"), 90);
    std::string said = testing::internal::GetCapturedStderr();
    size_t lines = 0, at = 0;
    while ((at = said.find("Bad font", at)) != std::string::npos) {
        lines++;
        at++;
    }
    EXPECT_EQ(lines, 3u) << said;  // missing, garbage, tall: one line each
    EXPECT_NE(said.find("missing.font: cannot open it"), std::string::npos) << said;
    EXPECT_NE(said.find("9 rows, more than the 3 of primary"), std::string::npos) << said;
    ClearFontChains();
}

TEST(FontChain, ABoldFontEmboldensItsFallbacksToo) {
    ClearFontChains();
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("more.font"), StripFont({3}, 'k', 3, 40).Bytes()));
    FontImage boldImage = StripFont({4}, 'Q', 3, 90);
    boldImage.flags |= FONT_BOLD;
    Font* bold = BuildFont(boldImage, "bold");
    ASSERT_TRUE(SetFontChain(bold, "bold", "more", dir.path().c_str()));
    Font* fonts[1] = {bold};
    int index = 0;
    EXPECT_EQ(DrawText(-1, "k", fonts, 1, &index, -1), 4);
    WriterSpy canvas;
    EXPECT_EQ(DrawText(0, "k", fonts, 1, &index, 0), 4);
    EXPECT_EQ(canvas.At(3, 1), 40);  // the second pass, one pixel right
    EXPECT_EQ(DrawText(-1, "\xEE\x80\x80", fonts, 1, &index, -1), MissingBoxAdvance(3) + 1);
    ClearFontChains();
}

}  // namespace
