// quillo-bench: the speed of the viewer's hot paths over the real library
// code, on generated book-length texts with the default fonts and geometry.
//
//   quillo-bench [google benchmark flags] [--quillo_fonts=DIR]
//                [--quillo_dir=DIR] [--quillo_keep] [--quillo_trace]
//                [--quillo_large_mb=4.4] [--quillo_small_mb=1.1] [--quillo_huge_mb=16.75]
//   quillo-bench --quillo_write_books --quillo_dir=DIR   write the books, print their paths
//   quillo-bench --quillo_paginate=BOOK                  paginate one book whole, print
//                                                        pages and peak resident memory
//   quillo-bench --quillo_decode=BOOK.pdb                decode every record of a PalmDoc
//                                                        book once
//   quillo-bench --quillo_frames=BOOK [--quillo_orientation=N]
//                                                        draw 64 pages once each
//   quillo-bench --quillo_stretch=BOOK                   draw every page of one book, print
//                                                        its justified lines' word spaces
//   quillo-bench --quillo_floor=TEXT                     the greedy floor once over a text
//   quillo-bench --quillo_open_import=BOOK [--quillo_runs=N]
//                                                        a book of another format opened as
//                                                        the reader opens it: first time
//                                                        (converted), again (from the cache),
//                                                        beside its container book
//
// The book sources and the font loader trace to standard error and standard
// output; both are sent to /dev/null while benchmarks run (--quillo_trace
// keeps them), and the results go to the original standard output.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench_books.h"
#include "layout/textrenderer_probe.h"
#include "bench_floor.h"
#include "bench_comforts.h"
#include "bench_library.h"
#include "bench_pages.h"
#include "bench_pictures.h"
#include "bench_search.h"
#include "bench_chain.h"
#include "bench_lines.h"
#include "bench_glyphs.h"
#include "book/book_pack.h"
#include "import/import.h"
#include "viewer/main_import.h"

#ifndef QUILLO_FONT_DIR
#define QUILLO_FONT_DIR "build/demo/fonts"
#endif

namespace {

const int FRAME_PAGES = 64;      // pages a frame benchmark cycles through
const int FRAME_FIRST_PAGE = 9;  // past the first chapter heading
const int CLEAR_BYTES = DISPLAY_WIDTH * DISPLAY_HEIGHT * 2;

// A case that could not run makes the whole run fail, so that the smoke
// test notices it.
bool g_failed = false;

void Fail(benchmark::State& state, const char* message) {
    g_failed = true;
    state.SkipWithError(message);
}

std::string SizeLabel(BookSize size) {
    char label[32];
    snprintf(label, sizeof label, "%gMB", SizeMb(size));
    return label;
}

void SetPerPage(benchmark::State& state, int64_t pages, int64_t bytes) {
    using benchmark::Counter;
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["us_per_page"] = Counter(static_cast<double>(pages) * 1e-6 * state.iterations(),
                                            Counter::kIsRate | Counter::kInvert);
    state.counters["ms_per_MB"] = Counter(static_cast<double>(bytes) * 1e-9 * state.iterations(),
                                          Counter::kIsRate | Counter::kInvert);
    state.SetBytesProcessed(bytes * state.iterations());
}

void Paginate(benchmark::State& state, StreamKind kind, BookSize size) {
    const std::string path = BookPath(kind, size);
    FontSlots* fonts = DefaultFonts();
    Display* display = BenchDisplay();
    int64_t pages = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OpenedBook* open = new OpenedBook;
        if (!open->Open(path.c_str(), fonts, display)) {
            state.ResumeTiming();
            Fail(state, "book does not open");
            delete open;
            break;
        }
        state.ResumeTiming();
        open->PaginateAll();
        state.PauseTiming();
        pages = open->renderer->PageCount();
        bytes = open->stream->Length();
        delete open;
        state.ResumeTiming();
    }
    SetPerPage(state, pages, bytes);
}

void Frame(benchmark::State& state, int orientation) {
    Display* display = BenchDisplay();
    display->SetOrientation(orientation);
    OpenedBook open;
    if (!open.Open(BookPath(STREAM_PALM, BOOK_LARGE).c_str(), DefaultFonts(), display)) {
        Fail(state, "book does not open");
        return;
    }
    while (!open.renderer->Complete() &&
           open.renderer->PageCount() < FRAME_FIRST_PAGE + FRAME_PAGES)
        open.renderer->PaginateNext();
    int64_t frame = 0;
    for (auto _ : state) {
        open.DrawFrame(display, FRAME_FIRST_PAGE + static_cast<int32_t>(frame++ % FRAME_PAGES));
    }
    display->SetOrientation(0);
}

// The stored bytes of every text record of the large PalmDoc book.
struct StoredRecords {
    std::vector<std::string> records;
    int64_t textBytes = 0;
};

const StoredRecords& LargeRecords() {
    static StoredRecords stored;
    if (!stored.records.empty()) return stored;
    PalmText palm(BookPath(STREAM_PALM, BOOK_LARGE).c_str());
    for (int i = 1; i < palm.m_recordCount; i++) {
        palm.ReadStored(i);
        stored.records.emplace_back(reinterpret_cast<const char*>(palm.m_raw), palm.m_rawLength);
    }
    stored.textBytes = palm.Length();
    return stored;
}

void DecodeRecordBench(benchmark::State& state) {
    PalmText palm(BookPath(STREAM_PALM, BOOK_LARGE).c_str());
    int record = palm.m_recordCount / 2;
    if (!palm.LoadRecord(record)) {
        Fail(state, "record does not load");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        int produced = palm.DecodeRecord();
        benchmark::DoNotOptimize(produced);
        bytes += produced;
    }
    state.SetBytesProcessed(bytes);
}

void DecodeBookBench(benchmark::State& state) {
    const StoredRecords& stored = LargeRecords();
    std::vector<char> out(PALM_SLOT_SIZE);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& raw : stored.records) {
            bytes += DecodePalmDoc(reinterpret_cast<const uint8_t*>(raw.data()),
                                   static_cast<int>(raw.size()), out.data(), PALM_SLOT_SIZE);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(bytes);
}

void ReadLineBench(benchmark::State& state) {
    const std::string path = BookPath(STREAM_PALM, BOOK_LARGE);
    int64_t bytes = 0, lines = 0;
    for (auto _ : state) {
        PalmText palm(path.c_str());
        lines = 0;
        while (palm.ReadLine(nullptr, -1))
            lines++;
        bytes += palm.Length();
    }
    state.SetLabel(std::to_string(lines) + " lines");
    state.SetBytesProcessed(bytes);
}

void OpenFirstPage(benchmark::State& state, StreamKind kind, BookSize size) {
    const std::string path = BookPath(kind, size);
    FontSlots* fonts = DefaultFonts();
    Display* display = BenchDisplay();
    for (auto _ : state) {
        OpenedBook* open = new OpenedBook;
        if (!open->Open(path.c_str(), fonts, display)) {
            Fail(state, "book does not open");
            delete open;
            break;
        }
        open->renderer->PaginateNext();
        open->DrawFrame(display, 1);
        state.PauseTiming();
        delete open;
        state.ResumeTiming();
    }
}

void ReopenMiddle(benchmark::State& state, StreamKind kind) {
    const std::string path = BookPath(kind, BOOK_LARGE);
    const std::string index = WorkFile("reopen.ind");
    FontSlots* fonts = DefaultFonts();
    Display* display = BenchDisplay();
    {
        OpenedBook first;
        first.Open(path.c_str(), fonts, display);
        first.PaginateAll();
        first.DrawFrame(display, first.renderer->PageCount() / 2);  // the page shown last
        first.renderer->SaveIndex(index.c_str());
    }
    int32_t page = 0;
    for (auto _ : state) {
        OpenedBook* open = new OpenedBook;
        bool ok = open->Open(path.c_str(), fonts, display) &&
                  open->renderer->LoadIndex(fopen(index.c_str(), "rb"));
        if (!ok) {
            Fail(state, "the index is not taken");
            delete open;
            break;
        }
        open->renderer->PaginateNext();
        page = open->renderer->CurrentPage();
        open->DrawFrame(display, page);
        state.PauseTiming();
        delete open;
        state.ResumeTiming();
    }
    state.SetLabel("page " + std::to_string(page));
}

void LoadFontsBench(benchmark::State& state) {
    FontSlots slots;
    for (auto _ : state) {
        LoadDefaultFonts(slots);
        state.PauseTiming();
        for (int i = 0; i < FONT_SLOT_COUNT; i++) {
            bool shared = false;
            for (int j = 0; j < i; j++)
                shared = shared || slots[j] == slots[i];
            if (!shared) ReleaseFont(slots[i]);
        }
        state.ResumeTiming();
    }
}

void PackBench(benchmark::State& state) {
    const std::string& text = BookText(BOOK_LARGE);
    PalmDocOptions options;
    options.name = "large";
    std::string database, error;
    for (auto _ : state) {
        if (!BuildPalmDoc(text, options, &database, &error)) {
            Fail(state, error.c_str());
            break;
        }
    }
    state.SetLabel(std::to_string(database.size()) + " bytes stored");
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}

// The floors: finding every line end of the text, and clearing a frame.
void MemchrFloor(benchmark::State& state) {
    const std::string& text = BookText(BOOK_LARGE);
    for (auto _ : state) {
        const char* p = text.data();
        const char* end = p + text.size();
        int64_t lines = 0;
        while ((p = static_cast<const char*>(memchr(p, '\n', end - p)))) {
            p++;
            lines++;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}

void MemsetFloor(benchmark::State& state) {
    std::vector<uint8_t> frame(CLEAR_BYTES);
    for (auto _ : state) {
        memset(frame.data(), 0xFF, frame.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(CLEAR_BYTES) * state.iterations());
}

// The greedy breaker's geometry from the default normal font and the
// default page: the same line width and line height as pagination.
FloorGeometry DefaultFloorGeometry() {
    const Font* normal = (*DefaultFonts())[0];
    ByteAdvances table;
    MakeByteAdvances(normal, &table);
    FloorGeometry g;
    for (int b = 0; b < 256; b++)
        g.advance[b] = table.advance[b];
    // A multi-byte character counts as its lead byte, as wide as an n.
    for (int b = 0x80; b < 0x100; b++)
        g.advance[b] = b >= 0xC0 ? table.advance[(unsigned char)'n'] : 0;
    const Display* display = BenchDisplay();
    g.avail = display->m_width - 12 - 12 + normal->spacing;
    g.linesPerPage = (display->m_height - 20 - 12) / (normal->height + 1);
    return g;
}

void GreedyFloor(benchmark::State& state, BookSize size) {
    const std::string& text = BookText(size);
    const FloorGeometry geometry = DefaultFloorGeometry();
    FloorBreaks breaks;
    for (auto _ : state) {
        GreedyBreak(text.data(), text.size(), geometry, &breaks);
        benchmark::DoNotOptimize(breaks.pageStarts.data());
    }
    // The same counters as the paginations (the CSV report takes its columns
    // from the first case); scripts/bench divides by the pagination's pages.
    SetPerPage(state, static_cast<int64_t>(breaks.pageStarts.size()),
               static_cast<int64_t>(text.size()));
}

std::vector<benchmark::internal::Benchmark*>& Registered() {
    static std::vector<benchmark::internal::Benchmark*> all;
    return all;
}

template <class... Args>
benchmark::internal::Benchmark* Register(const char* name, Args&&... args) {
    benchmark::internal::Benchmark* b =
        benchmark::RegisterBenchmark(name, std::forward<Args>(args)...);
    Registered().push_back(b);
    return b;
}

double Fastest(const std::vector<double>& runs) {
    return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end());
}

void RegisterAll() {
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    const StreamKind kinds[3] = {STREAM_PLAIN, STREAM_PALM, STREAM_CONTAINER};
    // Each book's floor beside its paginations, so that they run under the
    // same load.
    for (BookSize size : {BOOK_SMALL, BOOK_LARGE, BOOK_HUGE}) {
        Register(("floor/greedy_breaker/" + SizeLabel(size)).c_str(), GreedyFloor, size)
            ->Unit(kMillisecond);
        for (StreamKind kind : kinds) {
            std::string name =
                std::string("paginate/") + StreamKindName(kind) + "/" + SizeLabel(size);
            Register(name.c_str(), Paginate, kind, size)->Unit(kMillisecond)->UseRealTime();
        }
    }
    for (int orientation = 0; orientation < 4; orientation++) {
        std::string name = "frame/orientation:" + std::to_string(orientation);
        Register(name.c_str(), Frame, orientation)->Unit(kMicrosecond);
    }
    Register("palmdoc/DecodeRecord", DecodeRecordBench)->Unit(kMicrosecond);
    Register(("palmdoc/DecodePalmDoc/" + SizeLabel(BOOK_LARGE)).c_str(), DecodeBookBench)
        ->Unit(kMillisecond);
    Register(("palmdoc/ReadLine/" + SizeLabel(BOOK_LARGE)).c_str(), ReadLineBench)
        ->Unit(kMillisecond)
        ->UseRealTime();
    for (StreamKind kind : kinds) {
        std::string suffix = std::string(StreamKindName(kind)) + "/" + SizeLabel(BOOK_LARGE);
        for (BookSize size : {BOOK_LARGE, BOOK_HUGE}) {
            std::string name =
                "open/first_page/" + std::string(StreamKindName(kind)) + "/" + SizeLabel(size);
            Register(name.c_str(), OpenFirstPage, kind, size)->Unit(kMicrosecond)->UseRealTime();
        }
        Register(("open/reopen_middle/" + suffix).c_str(), ReopenMiddle, kind)
            ->Unit(kMicrosecond)
            ->UseRealTime();
    }
    Register("fonts/load_twelve", LoadFontsBench)->Unit(kMicrosecond)->UseRealTime();
    Register(("pack/palmdoc/" + SizeLabel(BOOK_LARGE)).c_str(), PackBench)->Unit(kMillisecond);
    Register(("floor/memchr_lines/" + SizeLabel(BOOK_LARGE)).c_str(), MemchrFloor)
        ->Unit(kMicrosecond);
    Register("floor/memset_frame", MemsetFloor)->Unit(kMicrosecond);
    RegisterSearchCases();
    RegisterComfortCases();
    RegisterChainCases();
    RegisterLinesCases();
    RegisterGlyphCases();
    RegisterLibraryBenchmarks();
    RegisterPageBreakCases();
    RegisterPictureBenchmarks();
    // The fastest repetition beside the median: on a busy machine it moves
    // least between runs.
    for (benchmark::internal::Benchmark* b : Registered())
        b->ComputeStatistics("min", Fastest);
}

struct ModeFlags {
    bool writeBooks = false;
    bool trace = false;
    std::string paginate;
    std::string decode;
    std::string frames;
    std::string floorText;
    std::string openImport;
    std::string stretch;
    std::string childConvert;
    int runs = 5;
    int orientation = 0;
    std::string format = "console";  // Google Benchmark's --benchmark_format, also left to it
};

// Takes our own flags out of argv, leaving Google Benchmark's.
bool ParseFlags(int* argc, char** argv, ModeFlags* mode) {
    int kept = 1;
    for (int i = 1; i < *argc; i++) {
        std::string arg = argv[i];
        auto value = [&](const char* name, std::string* out) {
            std::string prefix = std::string(name) + "=";
            if (arg.compare(0, prefix.size(), prefix) != 0) return false;
            *out = arg.substr(prefix.size());
            return true;
        };
        std::string v;
        if (value("--quillo_fonts", &v)) {
            Options().fontDir = v;
        } else if (value("--quillo_dir", &v)) {
            Options().workDir = v;
        } else if (value("--quillo_large_mb", &v)) {
            Options().largeMb = atof(v.c_str());
        } else if (value("--quillo_small_mb", &v)) {
            Options().smallMb = atof(v.c_str());
        } else if (value("--quillo_huge_mb", &v)) {
            Options().hugeMb = atof(v.c_str());
        } else if (value("--quillo_paginate", &v)) {
            mode->paginate = v;
        } else if (value("--quillo_decode", &v)) {
            mode->decode = v;
        } else if (value("--quillo_frames", &v)) {
            mode->frames = v;
        } else if (value("--quillo_orientation", &v)) {
            mode->orientation = atoi(v.c_str()) & 3;
        } else if (value("--quillo_floor", &v)) {
            mode->floorText = v;
        } else if (value("--quillo_stretch", &v)) {
            mode->stretch = v;
        } else if (value("--quillo_open_import", &v)) {
            mode->openImport = v;
        } else if (value("--quillo_child_convert", &v)) {
            mode->childConvert = v;
        } else if (value("--quillo_runs", &v)) {
            mode->runs = std::max(1, atoi(v.c_str()));
        } else if (arg == "--quillo_keep") {
            Options().keepFiles = true;
        } else if (arg == "--quillo_trace") {
            mode->trace = true;
        } else if (arg == "--quillo_write_books") {
            mode->writeBooks = true;
        } else if (arg.compare(0, 9, "--quillo_") == 0) {
            fprintf(stderr, "quillo-bench: unknown flag %s\n", arg.c_str());
            return false;
        } else {
            if (value("--benchmark_format", &v)) mode->format = v;
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    argv[kept] = nullptr;
    return Options().largeMb > 0 && Options().smallMb > 0 && Options().hugeMb > 0;
}

// Sends descriptor fd to /dev/null and returns a descriptor for where it
// went before.
int SilenceDescriptor(int fd) {
    fflush(nullptr);
    int saved = dup(fd);
    int null = open("/dev/null", O_WRONLY);
    if (saved < 0 || null < 0) return fd;
    dup2(null, fd);
    close(null);
    return saved;
}

long PeakResidentKb() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int PaginateOneBook(const std::string& path) {
    int out = SilenceDescriptor(1);
    int err = SilenceDescriptor(2);
    OpenedBook open;
    bool ok = open.Open(path.c_str(), DefaultFonts(), BenchDisplay());
    if (ok) open.PaginateAll();
    FILE* report = fdopen(ok ? out : err, "w");
    if (!ok) {
        fprintf(report, "quillo-bench: %s does not open\n", path.c_str());
        return 1;
    }
    fprintf(report, "pages %d bytes %d peak_rss_kb %ld\n", open.renderer->PageCount(),
            open.stream->Length(), PeakResidentKb());
    fflush(report);
    return 0;
}

// Every text record of a PalmDoc book through the stream's decoder.
int DecodeOneBook(const std::string& path) {
    int out = SilenceDescriptor(1);
    int err = SilenceDescriptor(2);
    PalmText palm(path.c_str());
    long bytes = 0;
    for (int i = 1; i < palm.m_recordCount; i++) {
        if (palm.LoadRecord(i)) bytes += palm.m_records[i].decodedSize;
    }
    FILE* report = fdopen(bytes > 0 ? out : err, "w");
    if (bytes == 0) {
        fprintf(report, "quillo-bench: %s holds no PalmDoc text\n", path.c_str());
        return 1;
    }
    fprintf(report, "records %d decoded_bytes %ld\n", palm.m_recordCount - 1, bytes);
    fflush(report);
    return 0;
}

// Pages FRAME_FIRST_PAGE onwards of one book drawn once each in one
// orientation (for instruction counts of DrawFrame).
int DrawFrames(const std::string& path, int orientation) {
    int out = SilenceDescriptor(1);
    int err = SilenceDescriptor(2);
    Display* display = BenchDisplay();
    display->SetOrientation(orientation);
    OpenedBook open;
    bool ok = open.Open(path.c_str(), DefaultFonts(), display);
    while (ok && !open.renderer->Complete() &&
           open.renderer->PageCount() < FRAME_FIRST_PAGE + FRAME_PAGES)
        open.renderer->PaginateNext();
    int frames = 0;
    for (int32_t page = FRAME_FIRST_PAGE;
         ok && page < FRAME_FIRST_PAGE + FRAME_PAGES && page <= open.renderer->PageCount();
         page++) {
        open.DrawFrame(display, page);
        frames++;
    }
    FILE* report = fdopen(frames > 0 ? out : err, "w");
    if (frames == 0) {
        fprintf(report, "quillo-bench: no frame of %s drawn\n", path.c_str());
        return 1;
    }
    fprintf(report, "frames %d\n", frames);
    fflush(report);
    return 0;
}

// Every page of one book drawn once, justified, with the text codes the
// book carries (a converted book's break points), as the viewer draws them:
// how far its justified lines stretch their word spaces.
int StretchOfOneBook(const std::string& path) {
    int out = SilenceDescriptor(1);
    int err = SilenceDescriptor(2);
    Display* display = BenchDisplay();
    OpenedBook open;
    bool ok = open.Open(path.c_str(), DefaultFonts(), display);
    JustifiedLines tally;
    if (ok) {
        open.renderer->SetTextCodes(open.book->m_textCodes);
        open.PaginateAll();
        TextRendererProbe::CountJustifiedLines(*open.renderer, &tally);
        for (int32_t page = 1; page <= open.renderer->PageCount(); page++)
            open.DrawFrame(display, page);
        TextRendererProbe::CountJustifiedLines(*open.renderer, nullptr);
    }
    FILE* report = fdopen(ok && tally.lines > 0 ? out : err, "w");
    if (!ok || tally.lines == 0) {
        fprintf(report, "quillo-bench: no justified line of %s drawn\n", path.c_str());
        return 1;
    }
    fprintf(report, "pages %d justified %ld wide %ld mean_stretch %.3f\n",
            open.renderer->PageCount(), tally.lines, tally.wide, tally.stretch / tally.lines);
    fflush(report);
    return 0;
}

// The greedy floor once over the bytes of a text file.
int BreakOneText(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        fprintf(stderr, "quillo-bench: cannot read %s\n", path.c_str());
        return 1;
    }
    std::string text;
    char buf[1 << 16];
    for (size_t n; (n = fread(buf, 1, sizeof buf, file)) > 0;)
        text.append(buf, n);
    fclose(file);
    int out = SilenceDescriptor(1);
    SilenceDescriptor(2);
    FloorBreaks breaks;
    GreedyBreak(text.data(), text.size(), DefaultFloorGeometry(), &breaks);
    FILE* report = fdopen(out, "w");
    fprintf(report, "pages %zu lines %zu bytes %zu\n", breaks.pageStarts.size(),
            breaks.lineStarts.size(), text.size());
    fflush(report);
    return 0;
}

double MedianUs(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double NowUs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// What the reader does up to the first frame of a book it has in hand:
// the book opened with the default settings, its first page laid out and
// drawn.
bool OpenToFirstFrame(const std::string& bookPath) {
    OpenedBook open;
    if (!open.Open(bookPath.c_str(), DefaultFonts(), BenchDisplay())) return false;
    open.renderer->PaginateNext();
    open.DrawFrame(BenchDisplay(), 1);
    return true;
}

// A book of another format from its file to its first frame, as the
// reading loop takes it: the first time through a conversion into an empty
// cache, then again from the cache; beside the same steps on the container
// book the conversion made. Fonts and window are made before the clock
// starts (the viewer has them before any book). Medians of runs.
int OpenImportedBook(const std::string& path, int runs) {
    int out = SilenceDescriptor(1);
    int err = SilenceDescriptor(2);
    DefaultFonts();
    BenchDisplay();
    std::vector<double> first, again, container;
    std::string error;
    for (int run = 0; run < runs && error.empty(); run++) {
        std::string cacheDir = WorkFile(("import-cache-" + std::to_string(run)).c_str());
        double start = NowUs();
        ImportKey key;
        ImportedCopy copy;
        if (!MakeImportKey(path.c_str(), &key, &error) ||
            !ConvertIntoCache(cacheDir.c_str(), key, ImportBookFile, &copy, &error))
            break;
        if (!OpenToFirstFrame(copy.bookPath)) error = "the converted book does not open";
        first.push_back(NowUs() - start);

        start = NowUs();
        ImportKey reopened;
        std::string cached;
        if (!MakeImportKey(path.c_str(), &reopened, &error)) break;
        if (!FindCachedBook(cacheDir.c_str(), reopened, &cached)) error = "no cached copy";
        if (error.empty() && !OpenToFirstFrame(cached)) error = "the cached book does not open";
        again.push_back(NowUs() - start);

        start = NowUs();
        OpenToFirstFrame(copy.bookPath);
        container.push_back(NowUs() - start);
        remove(copy.bookPath.c_str());
        rmdir(cacheDir.c_str());
    }
    RemoveWorkDir();
    FILE* report = fdopen(error.empty() ? out : err, "w");
    if (!error.empty()) {
        fprintf(report, "quillo-bench: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    fprintf(report, "first_open_us %.0f reopen_us %.0f container_open_us %.0f\n", MedianUs(first),
            MedianUs(again), MedianUs(container));
    fflush(report);
    return 0;
}

// ---- conversion in a child process: what the fork, the budget and the
// pipe add to converting one book in process. Medians of runs.
void WatchNothing(void*, int) {}
WatchAnswer GoOn(void*) {
    return WATCH_GO_ON;
}

int ConvertInAChild(const std::string& path, int runs) {
    std::vector<double> inProcess, child;
    ConversionWatch watch = {WatchNothing, GoOn, nullptr};
    for (int run = 0; run < runs; run++) {
        ImportedBook book;
        std::string error;
        double start = NowUs();
        if (!ImportBookFile(path.c_str(), IMPORT_NONE, &book, &error)) {
            fprintf(stderr, "quillo-bench: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        inProcess.push_back(NowUs() - start);
        start = NowUs();
        ConversionEnd end = ConvertInChild(path.c_str(), ImportBookFile,
                                           CurrentConversionBudget(), watch, &book, &error);
        if (end != CONVERSION_DONE) {
            fprintf(stderr, "quillo-bench: %s: the child's conversion ended with %d\n",
                    path.c_str(), (int)end);
            return 1;
        }
        child.push_back(NowUs() - start);
    }
    printf("inprocess_us %.0f child_us %.0f\n", MedianUs(inProcess), MedianUs(child));
    return 0;
}

int WriteBooks() {
    if (Options().workDir.empty()) {
        fprintf(stderr, "quillo-bench: --quillo_write_books needs --quillo_dir\n");
        return 2;
    }
    Options().keepFiles = true;
    for (BookSize size : {BOOK_SMALL, BOOK_LARGE, BOOK_HUGE}) {
        for (StreamKind kind : {STREAM_PLAIN, STREAM_PALM, STREAM_CONTAINER})
            printf("%s\n", BookPath(kind, size).c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options().fontDir = QUILLO_FONT_DIR;
    ModeFlags mode;
    if (!ParseFlags(&argc, argv, &mode)) return 2;
    if (!mode.paginate.empty()) return PaginateOneBook(mode.paginate);
    if (!mode.decode.empty()) return DecodeOneBook(mode.decode);
    if (!mode.frames.empty()) return DrawFrames(mode.frames, mode.orientation);
    if (!mode.floorText.empty()) return BreakOneText(mode.floorText);
    if (!mode.openImport.empty()) return OpenImportedBook(mode.openImport, mode.runs);
    if (!mode.stretch.empty()) return StretchOfOneBook(mode.stretch);
    if (!mode.childConvert.empty()) return ConvertInAChild(mode.childConvert, mode.runs);
    if (mode.writeBooks) return WriteBooks();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    RegisterAll();
    int out = mode.trace ? dup(1) : SilenceDescriptor(1);
    int err = mode.trace ? dup(2) : SilenceDescriptor(2);
    __gnu_cxx::stdio_filebuf<char> outBuf(out, std::ios::out);
    __gnu_cxx::stdio_filebuf<char> errBuf(err, std::ios::out);
    std::ostream outStream(&outBuf), errStream(&errBuf);
    std::unique_ptr<benchmark::BenchmarkReporter> reporter;
    if (mode.format == "csv") {
        // Deprecated upstream, but the one format a shell script can read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        reporter.reset(new benchmark::CSVReporter);
#pragma GCC diagnostic pop
    } else if (mode.format == "json") {
        reporter.reset(new benchmark::JSONReporter);
    } else {
        using benchmark::ConsoleReporter;
        reporter.reset(new ConsoleReporter(isatty(out) ? ConsoleReporter::OO_ColorTabular
                                                       : ConsoleReporter::OO_Tabular));
    }
    reporter->SetOutputStream(&outStream);
    reporter->SetErrorStream(&errStream);
    benchmark::RunSpecifiedBenchmarks(reporter.get());
    benchmark::Shutdown();
    outStream.flush();
    errStream.flush();
    RemoveWorkDir();
    return g_failed ? 1 : 0;
}
