// Font chains: what a CJK page costs beside a Latin one, and what the
// fallbacks of the default fonts weigh in memory when all are loaded.
#include "bench_chain.h"

#include <stdio.h>
#include <string.h>

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

#include "type/canvas.h"
#include "type/font_chain.h"
#include "type/type.h"

#ifndef QUILLO_FONT_DIR
#define QUILLO_FONT_DIR "build/demo/fonts"
#endif

namespace {

const int PAGE_WIDTH = 600;
const int PAGE_HEIGHT = 680;
const int PAGE_LINES = 40;  // lines of size-0 text on a page
const int LINE_CHARS = 38;  // CJK characters in a 576-pixel line at 14 px
const char* const SLOT_NAMES[FONT_SLOT_COUNT] = {
    "arial14", "arial14i", "arial14b", "cour14", "arial18", "arial18i",
    "arial18b", "cour14",  "arial24",  "arial24i", "arial24b", "cour14",
};

struct Page {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(PAGE_WIDTH * PAGE_HEIGHT);
    Canvas canvas = {};
    Page() {
        canvas.m_physWidth = PAGE_WIDTH;
        canvas.m_physHeight = PAGE_HEIGHT;
        canvas.SetOrientation(0);
        canvas.AttachPixels(pixels.data(), PAGE_WIDTH, PAGE_WIDTH, PAGE_HEIGHT);
    }
};

FontSlots& Slots() {
    static FontSlots slots;
    static bool loaded = false;
    if (!loaded) LoadFontSlots(slots, SLOT_NAMES, QUILLO_FONT_DIR);
    loaded = true;
    return slots;
}

std::string Utf8(uint32_t c) {
    std::string out;
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
}

// Full lines of ideographs spread over the block (as a Chinese text's
// are), or of English words.
std::vector<std::string> PageLines(bool cjk) {
    std::vector<std::string> lines;
    uint32_t c = 0x4E00;
    for (int i = 0; i < PAGE_LINES; i++) {
        std::string line;
        for (int k = 0; k < LINE_CHARS; k++) {
            if (cjk) {
                line += Utf8(c);
                c = 0x4E00 + (c - 0x4E00 + 2749) % 0x51A5;  // steps across 4E00-9FA5
            }
        }
        // As wide as the CJK line (some 570 pixels): a full line either way.
        if (!cjk) line = "The quick brown fox jumps over the lazy dog again, and again it jumps, once more";
        lines.push_back(line);
    }
    return lines;
}

void DrawPage(const std::vector<std::string>& lines, FontSlots& slots) {
    for (int i = 0; i < PAGE_LINES; i++) {
        int index = 0;
        DrawText(20 + 16 * i, lines[i].c_str(), slots, FONT_SLOT_COUNT, &index, 12);
    }
}

// Chains set afresh, then the page: the files the page needs load inside
// the timed part.
void FirstPage(benchmark::State& state) {
    bool cjk = state.range(0) != 0;
    Page page;
    std::vector<std::string> lines = PageLines(cjk);
    FontSlots& slots = Slots();
    for (auto _ : state) {
        state.PauseTiming();
        ClearFontChains();
        state.ResumeTiming();
        SetSlotChains(slots, SLOT_NAMES, FONT_FALLBACK_DEFAULT, QUILLO_FONT_DIR);
        DrawPage(lines, slots);
    }
    ClearFontChains();
}

void LoadedPage(benchmark::State& state) {
    bool cjk = state.range(0) != 0;
    Page page;
    std::vector<std::string> lines = PageLines(cjk);
    FontSlots& slots = Slots();
    ClearFontChains();
    SetSlotChains(slots, SLOT_NAMES, FONT_FALLBACK_DEFAULT, QUILLO_FONT_DIR);
    DrawPage(lines, slots);
    for (auto _ : state)
        DrawPage(lines, slots);
    ClearFontChains();
}

// Every character of the CJK, supplement and Hangul ranges measured in every
// slot, so that every part of every default fallback is loaded; the case's
// label says by how many megabytes the process grew (the fallbacks' tables:
// their bitmaps stay on disk until drawn), and grew once a CJK page was
// drawn in each size.
// A field of /proc/self/status in kilobytes: VmRSS, the whole; RssAnon,
// what the process allocated; RssFile, pages of mapped files (the fonts'),
// which the kernel drops and reads again as it needs the memory.
long StatusKilobytes(const char* field) {
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kb = 0;
    size_t length = strlen(field);
    while (fgets(line, sizeof line, status)) {
        if (strncmp(line, field, length) == 0 && line[length] == ':' &&
            sscanf(line + length + 1, "%ld", &kb) == 1)
            break;
    }
    fclose(status);
    return kb;
}

long ResidentKilobytes() {
    return StatusKilobytes("VmRSS");
}

// The CJK page drawn in the body font of each size, so that the bitmap
// pages of the glyphs it shows are read.
void DrawPageInEverySize(FontSlots& slots) {
    Page page;
    std::vector<std::string> lines = PageLines(true);
    for (int size = 0; size < FONT_SLOT_COUNT / FONT_SET_SIZE; size++) {
        for (const std::string& line : lines) {
            int index = size * FONT_SET_SIZE;
            DrawText(20, line.c_str(), slots, FONT_SLOT_COUNT, &index, 12);
        }
    }
}

void AllFallbacks(benchmark::State& state) {
    FontSlots& slots = Slots();
    long before = 0, after = 0, drawn = 0;
    for (auto _ : state) {
        ClearFontChains();
        before = ResidentKilobytes();
        SetSlotChains(slots, SLOT_NAMES, FONT_FALLBACK_DEFAULT, QUILLO_FONT_DIR);
        for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
            for (uint32_t c = 0x100; c < 0xFFEF; c += 7) {
                int index = slot;
                std::string text = Utf8(c);
                if (c < 0x800) text = std::string(1, static_cast<char>(0xC0 | c >> 6)) +
                                      static_cast<char>(0x80 | (c & 0x3F));
                benchmark::DoNotOptimize(
                    DrawText(-1, text.c_str(), slots, FONT_SLOT_COUNT, &index, -1));
            }
        }
        after = ResidentKilobytes();
        DrawPageInEverySize(slots);
        drawn = ResidentKilobytes();
    }
    // A label, not a counter: the CSV writer wants the counters of the
    // first case in every case. Loaded: every part measured; drawn: a page
    // of ideographs drawn in each size besides; rss: the whole process then.
    char label[160];
    snprintf(label, sizeof label,
             "fallbacks_MB=%.1f drawn_MB=%.1f rss_MB=%.1f anon_MB=%.1f file_MB=%.1f",
             (after - before) / 1024.0, (drawn - before) / 1024.0, drawn / 1024.0,
             StatusKilobytes("RssAnon") / 1024.0, StatusKilobytes("RssFile") / 1024.0);
    state.SetLabel(label);
    ClearFontChains();
}

}  // namespace

void RegisterChainCases() {
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("chain/first_page/latin", FirstPage)->Arg(0)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("chain/first_page/cjk", FirstPage)->Arg(1)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("chain/page/latin", LoadedPage)->Arg(0)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("chain/page/cjk", LoadedPage)->Arg(1)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("chain/all_fallbacks", AllFallbacks)
        ->Iterations(1)
        ->Unit(kMillisecond);
}
