// The reading loop's search over the book-length text: reading the book's
// text into the search buffer (once per open book, at the first search),
// a whole-book scan for a phrase that is not there, and the two together,
// which is what the first "/" of a book costs.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_books.h"
#include "bench_search.h"
#include "search/search.h"

namespace {

// Words of the generated prose, the most common first, in a phrase that is
// not in it, so that the scan covers the whole book.
const char ABSENT_PHRASE[] = "the extraordinary umbrella";
const char* const KIND_NAMES[3] = {"plain", "palmdoc", "container"};

void LoadText(benchmark::State& state, StreamKind kind) {
    OpenedBook open;
    if (!open.Open(BookPath(kind, BOOK_LARGE).c_str(), DefaultFonts(), BenchDisplay())) {
        state.SkipWithError("book does not open");
        return;
    }
    SearchText text;
    for (auto _ : state) {
        if (!LoadSearchText(open.stream, &text)) state.SkipWithError("out of memory");
        benchmark::DoNotOptimize(text.bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.length) * state.iterations());
}

bool ScanWhole(const SearchText& text, const SearchPhrase& phrase) {
    SearchMatch match;
    return FindForward(text.bytes, text.length, 0, phrase, &match);
}

void ScanText(benchmark::State& state) {
    OpenedBook open;
    SearchText text;
    SearchPhrase phrase;
    if (!open.Open(BookPath(STREAM_PLAIN, BOOK_LARGE).c_str(), DefaultFonts(), BenchDisplay()) ||
        !LoadSearchText(open.stream, &text) || !PreparePhrase(ABSENT_PHRASE, &phrase)) {
        state.SkipWithError("book does not open");
        return;
    }
    for (auto _ : state) {
        if (ScanWhole(text, phrase)) state.SkipWithError("the absent phrase was found");
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.length) * state.iterations());
}

void FirstSearch(benchmark::State& state, StreamKind kind) {
    OpenedBook open;
    SearchPhrase phrase;
    if (!open.Open(BookPath(kind, BOOK_LARGE).c_str(), DefaultFonts(), BenchDisplay()) ||
        !PreparePhrase(ABSENT_PHRASE, &phrase)) {
        state.SkipWithError("book does not open");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        SearchText text;
        if (!LoadSearchText(open.stream, &text)) state.SkipWithError("out of memory");
        if (ScanWhole(text, phrase)) state.SkipWithError("the absent phrase was found");
        bytes = text.length;
    }
    state.SetBytesProcessed(bytes * state.iterations());
}

}  // namespace

// Registered after the cases whose first one names every counter, which
// the CSV report needs from its first run.
void RegisterSearchCases() {
    for (int kind = 0; kind < 3; kind++) {
        std::string suffix = std::string(KIND_NAMES[kind]) + "/4.4MB";
        benchmark::RegisterBenchmark(("search/load/" + suffix).c_str(), LoadText,
                                     static_cast<StreamKind>(kind))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("search/first/" + suffix).c_str(), FirstSearch,
                                     static_cast<StreamKind>(kind))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("search/scan/plain/4.4MB", ScanText)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}
