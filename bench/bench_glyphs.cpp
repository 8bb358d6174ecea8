// A page of ideographs against a page of Latin text in the body font of the
// default size, the fallback files loaded before the timed part: drawn
// first (the unpacked glyphs and the writers' copies dropped before each
// draw) and drawn again. The label of each case says how many glyphs and
// how many pixels of ink the page has.
#include "bench_glyphs.h"

#include <stdio.h>

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

#include "type/canvas.h"
#include "type/canvas_tiles.h"
#include "type/font_chain.h"
#include "type/glyph_unpack.h"
#include "type/type.h"

#ifndef QUILLO_FONT_DIR
#define QUILLO_FONT_DIR "build/demo/fonts"
#endif

namespace {

const int PAGE_WIDTH = 600;
const int PAGE_HEIGHT = 680;
const int PAGE_LINES = 40;    // lines of size-0 text on a page
const int LINE_IDEOGRAPHS = 38;  // in a 576-pixel line at 14 px
const uint16_t PAPER = 0xFFFF;
const char* const SLOT_NAMES[FONT_SLOT_COUNT] = {
    "arial14", "arial14i", "arial14b", "cour14", "arial18", "arial18i",
    "arial18b", "cour14",  "arial24",  "arial24i", "arial24b", "cour14",
};

std::string Utf8(uint32_t c) {
    std::string out;
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
}

// As the chain cases' pages: ideographs spread over the block, or full
// lines of English words.
std::vector<std::string> PageLines(bool cjk) {
    std::vector<std::string> lines;
    uint32_t c = 0x4E00;
    for (int i = 0; i < PAGE_LINES; i++) {
        std::string line;
        for (int k = 0; cjk && k < LINE_IDEOGRAPHS; k++) {
            line += Utf8(c);
            c = 0x4E00 + (c - 0x4E00 + 2749) % 0x51A5;
        }
        if (!cjk)
            line = "The quick brown fox jumps over the lazy dog again, and again it jumps, once more";
        lines.push_back(line);
    }
    return lines;
}

struct GlyphPage {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(PAGE_WIDTH * PAGE_HEIGHT, PAPER);
    Canvas canvas = {};
    FontSlots slots = {};
    std::vector<std::string> lines;
    long glyphs = 0;

    explicit GlyphPage(bool cjk) : lines(PageLines(cjk)) {
        canvas.m_physWidth = PAGE_WIDTH;
        canvas.m_physHeight = PAGE_HEIGHT;
        canvas.SetOrientation(0);
        canvas.AttachPixels(pixels.data(), PAGE_WIDTH, PAGE_WIDTH, PAGE_HEIGHT);
        SetPaletteRamp(0xFFFFFF, 0x000000);
        static FontSlots loaded;
        static bool once = false;
        if (!once) LoadFontSlots(loaded, SLOT_NAMES, QUILLO_FONT_DIR);
        once = true;
        for (int i = 0; i < FONT_SLOT_COUNT; i++)
            slots[i] = loaded[i];
        ClearFontChains();
        SetSlotChains(slots, SLOT_NAMES, FONT_FALLBACK_DEFAULT, QUILLO_FONT_DIR);
        // Measured once: every fallback file the page needs is loaded.
        for (const std::string& line : lines) {
            int index = 0;
            DrawText(-1, line.c_str(), slots, FONT_SLOT_COUNT, &index, 0);
            for (size_t i = 0; i < line.size(); i++)
                glyphs += (static_cast<uint8_t>(line[i]) & 0xC0) != 0x80 && line[i] != ' ';
        }
    }
    ~GlyphPage() {
        ClearFontChains();
        canvas.AttachPixels(nullptr, 0, 0, 0);
    }
    void Draw() {
        for (int i = 0; i < PAGE_LINES; i++) {
            int index = 0;
            DrawText(20 + 16 * i, lines[i].c_str(), slots, FONT_SLOT_COUNT, &index, 12);
        }
    }
    long InkPixels() const {
        long ink = 0;
        for (uint16_t p : pixels)
            ink += p != PAPER;
        return ink;
    }
};

void Label(benchmark::State& state, const GlyphPage& page) {
    char label[96];
    snprintf(label, sizeof label, "glyphs=%ld ink_px=%ld", page.glyphs, page.InkPixels());
    state.SetLabel(label);
}

void FirstDraw(benchmark::State& state) {
    GlyphPage page(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        ForgetUnpackedGlyphs(nullptr);
        DropGlyphCopies();
        state.ResumeTiming();
        page.Draw();
    }
    Label(state, page);
}

void DrawnAgain(benchmark::State& state) {
    GlyphPage page(state.range(0) != 0);
    page.Draw();
    for (auto _ : state)
        page.Draw();
    Label(state, page);
}

}  // namespace

void RegisterGlyphCases() {
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("glyphs/first_draw/latin", FirstDraw)->Arg(0)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("glyphs/first_draw/cjk", FirstDraw)->Arg(1)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("glyphs/drawn_again/latin", DrawnAgain)->Arg(0)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("glyphs/drawn_again/cjk", DrawnAgain)->Arg(1)->Unit(kMillisecond);
}
