// A text size step at the middle of the 4.4 MB book: the fonts of the next
// step come into the slots, the book is laid out again up to the page that
// holds the reading place, and that page is drawn, as the reading loop
// does for + and -. The fonts of both steps are loaded before the timing,
// as the reading loop keeps each font it has loaded.
#include "bench_comforts.h"

#include <benchmark/benchmark.h>

#include <string>

#include "bench_books.h"
#include "viewer/main_find.h"
#include "viewer/main_style.h"

namespace {

bool LoadStep(int step, FontSlots slots) {
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        char name[STEP_FONT_NAME_MAX];
        StepFontName(step, slot, name);
        slots[slot] = LoadFont(name, Options().fontDir.c_str());
        if (!slots[slot]) return false;
    }
    return true;
}

void SizeStep(benchmark::State& state) {
    static FontSlots steps[2];
    static bool loaded = LoadStep(TEXT_SIZE_DEFAULT_STEP, steps[0]) &&
                         LoadStep(TEXT_SIZE_DEFAULT_STEP + 1, steps[1]);
    if (!loaded) {
        state.SkipWithError("the fonts of the text size steps are missing");
        return;
    }
    FontSlots fonts;
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++)
        fonts[slot] = steps[0][slot];
    Display* display = BenchDisplay();
    OpenedBook open;
    if (!open.Open(BookPath(STREAM_PLAIN, BOOK_LARGE).c_str(), &fonts, display)) {
        state.SkipWithError("the book does not open");
        return;
    }
    open.PaginateAll();
    int32_t page = open.renderer->PageCount() / 2;
    open.DrawFrame(display, page);
    int next = 1;
    for (auto _ : state) {
        int32_t place = open.renderer->PageStart(page);
        for (int slot = 0; slot < FONT_SLOT_COUNT; slot++)
            fonts[slot] = steps[next][slot];
        open.renderer->Relayout();
        open.renderer->PaginateNext();
        page = PageHolding(open.renderer, place);
        open.DrawFrame(display, page);
        next = 1 - next;
    }
}

}  // namespace

void RegisterComfortCases() {
    benchmark::RegisterBenchmark("comforts/size_step/plain/4.4MB", SizeStep)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}
