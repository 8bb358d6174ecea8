// Line breaking of converted text: what a page of Chinese costs beside a
// page of English through the whole layout engine, and what the converted
// codes cost pagination.
#include "bench_lines.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

#include "book/book.h"
#include "layout/textrenderer.h"
#include "type/canvas.h"
#include "type/font_chain.h"
#include "type/type.h"

#ifndef QUILLO_FONT_DIR
#define QUILLO_FONT_DIR "build/demo/fonts"
#endif

namespace {

const int PAGE_WIDTH = 600;
const int PAGE_HEIGHT = 680;
const size_t PROSE_BYTES = 1 << 20;  // the text paginated whole
const char* const SLOT_NAMES[FONT_SLOT_COUNT] = {
    "arial14",  "arial14i", "arial14b", "cour14",   "arial18",  "arial18i",
    "arial18b", "cour14",   "arial24",  "arial24i", "arial24b", "cour14",
};

class MemoryStream : public ITextStream {
public:
    explicit MemoryStream(const std::string& text) : m_text(text) {}
    int Length() override { return static_cast<int>(m_text.size()); }
    void Seek(int pos) override { m_pos = pos; }
    int Tell() override { return m_pos; }
    char* ReadLine(char* buf, int max) override {
        if (!buf) {
            buf = m_buffer;
            max = LINE_BUFFER_SIZE;
        }
        if (m_pos < 0 || m_pos >= Length()) return nullptr;
        int n = 0;
        while (n < max - 1 && m_pos < Length()) {
            char c = m_text[m_pos++];
            buf[n++] = c;
            if (c == '\n') break;
        }
        buf[n] = 0;
        return buf;
    }
    void Suspend() override {}
    void Resume() override {}

private:
    std::string m_text;
    int m_pos = 0;
    char m_buffer[LINE_BUFFER_SIZE];
};

struct Screen {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(PAGE_WIDTH * PAGE_HEIGHT);
    Canvas canvas = {};
    Screen() {
        canvas.m_physWidth = PAGE_WIDTH;
        canvas.m_physHeight = PAGE_HEIGHT;
        canvas.SetOrientation(0);
        canvas.AttachPixels(pixels.data(), PAGE_WIDTH, PAGE_WIDTH, PAGE_HEIGHT);
    }
};

FontSlots& Slots() {
    static FontSlots slots;
    static bool loaded = false;
    if (!loaded) {
        LoadFontSlots(slots, SLOT_NAMES, QUILLO_FONT_DIR);
        loaded = true;
    }
    return slots;
}

std::string Utf8(uint32_t c) {
    return {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
}

// Paragraphs of some 300 ideographs with their punctuation, or of English
// words, as converted text; breakPoints puts one after every third letter
// of the longer English words, as the converter's hyphenation would.
std::string Paragraphs(bool cjk, bool breakPoints, size_t bytes) {
    static const char* const WORDS[] = {"the",         "everlasting", "hills",  "of",
                                        "remembrance", "and",         "a",      "quietly",
                                        "wandering",   "reader",      "turned", "pages"};
    std::string text;
    uint32_t c = 0x4E00;
    for (int n = 0; text.size() < bytes; n++) {
        if (n % 300 == 0 && n > 0) text += "\n\t";
        if (cjk) {
            text += Utf8(c);
            c = 0x4E00 + (c - 0x4E00 + 2749) % 0x51A5;
            if (n % 17 == 16) text += "\xE3\x80\x82";  // 。
            if (n % 7 == 6) text += "\xE3\x80\x81";    // 、
            continue;
        }
        std::string word = WORDS[n % 12];
        if (breakPoints && word.size() >= 6) {
            for (size_t at = word.size() - 3; at >= 3; at -= 3)
                word.insert(at, 1, CTRL_BREAK_POINT);
        }
        text += word + (n % 13 == 12 ? ". " : " ");
    }
    return text + "\n";
}

void SetUpRenderer(TextRenderer* r, uint32_t codes) {
    r->SetMargins(PageMargins{12, 12, 20, 20});
    r->SetLineSpace(2);
    r->SetAlignMode(ALIGN_JUSTIFIED);
    r->SetTextCodes(codes);
}

// The second page (the first may start the text) laid out and drawn, or
// (range 1 below 0) only laid out, as pagination lays it out.
void DrawnPage(benchmark::State& state) {
    bool cjk = state.range(0) != 0;
    bool draw = state.range(1) != 0;
    FontSlots& slots = Slots();
    ClearFontChains();
    SetSlotChains(slots, SLOT_NAMES, FONT_FALLBACK_DEFAULT, QUILLO_FONT_DIR);
    Screen screen;
    MemoryStream stream(Paragraphs(cjk, !cjk, 64 * 1024));
    TextRenderer r(&slots, &screen.canvas, &stream);
    SetUpRenderer(&r, TEXT_CODES_CONVERTED);
    r.PaginateNext();
    r.PaginateNext();
    r.RenderPage(2, true);  // the fallback files load here
    for (auto _ : state)
        r.RenderPage(2, draw);
    ClearFontChains();
}

// The whole text paginated: English prose as converted text with break
// points, or the same words without them as a plain text.
void Paginate(benchmark::State& state) {
    bool converted = state.range(0) != 0;
    FontSlots& slots = Slots();
    Screen screen;
    MemoryStream stream(Paragraphs(false, converted, PROSE_BYTES));
    int32_t pages = 0;
    for (auto _ : state) {
        TextRenderer r(&slots, &screen.canvas, &stream);
        SetUpRenderer(&r, converted ? TEXT_CODES_CONVERTED : 0);
        while (!r.Complete())
            r.PaginateNext();
        pages = r.PageCount();
    }
    state.counters["pages"] = pages;
}

}  // namespace

void RegisterLinesCases() {
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("lines/page/latin", DrawnPage)->Args({0, 1})->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("lines/page/cjk", DrawnPage)->Args({1, 1})->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("lines/layout/latin", DrawnPage)->Args({0, 0})->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("lines/layout/cjk", DrawnPage)->Args({1, 0})->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("lines/paginate/plain", Paginate)->Arg(0)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("lines/paginate/converted", Paginate)->Arg(1)->Unit(kMillisecond);
}
