// Page breaking of converted text, timed. The book is the 1.1 MB text made
// into an HTML document (a chapter heading every 60 paragraphs, a section
// heading every 12, the rest paragraphs of running text), converted as the
// viewer converts it and written as a converted container book. The two
// cases paginate it whole: with the text's codes, as the viewer reads it,
// and with them cleared, as every book was laid out before the rules.
#include "bench_pages.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_books.h"
#include "book/book_pack.h"
#include "import/import.h"

namespace {

const int PARAGRAPHS_PER_CHAPTER = 60;
const int PARAGRAPHS_PER_SECTION = 12;

void AppendEscaped(std::string* html, const std::string& line) {
    for (char c : line) {
        if (c == '&') {
            *html += "&amp;";
        } else if (c == '<') {
            *html += "&lt;";
        } else if (c == '>') {
            *html += "&gt;";
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            *html += c;
        }
    }
}

std::string BookHtml(const std::string& text) {
    std::string html = "<html><head><title>Converted</title></head><body>\n";
    int paragraph = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() < 2) continue;
        if (paragraph % PARAGRAPHS_PER_CHAPTER == 0) {
            html +=
                "<h1>Chapter " + std::to_string(paragraph / PARAGRAPHS_PER_CHAPTER + 1) + "</h1>\n";
        } else if (paragraph % PARAGRAPHS_PER_SECTION == 0) {
            html += "<h2>Section " + std::to_string(paragraph) + "</h2>\n";
        }
        html += "<p>";
        AppendEscaped(&html, line);
        html += "</p>\n";
        paragraph++;
    }
    return html + "</body></html>\n";
}

// The converted book, made on first use; empty when it could not be made.
const std::string& ConvertedBookPath() {
    static std::string path;
    static bool made = false;
    if (made) return path;
    made = true;
    std::string html = WorkFile("converted.html");
    FILE* file = fopen(html.c_str(), "wb");
    if (!file) return path;
    std::string bytes = BookHtml(BookText(BOOK_SMALL));
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (fclose(file) != 0 || !written) return path;
    ImportedBook book;
    std::string error;
    if (!ImportBookFile(html.c_str(), IMPORT_NONE, &book, &error)) return path;
    ContainerExtras extras;
    extras.textCodes = TEXT_CODES_CONVERTED;
    std::string out = WorkFile("converted.qbk");
    if (WriteContainerBook(out.c_str(), "converted", book.text, &error, &extras)) path = out;
    return path;
}

void PaginateConverted(benchmark::State& state, bool rules) {
    const std::string& path = ConvertedBookPath();
    if (path.empty()) {
        state.SkipWithError("the converted book could not be made");
        return;
    }
    int64_t pages = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OpenedBook* open = new OpenedBook;
        if (!open->Open(path.c_str(), DefaultFonts(), BenchDisplay())) {
            state.ResumeTiming();
            state.SkipWithError("the converted book does not open");
            delete open;
            break;
        }
        open->renderer->SetTextCodes(rules ? open->book->m_textCodes : 0);
        state.ResumeTiming();
        open->PaginateAll();
        state.PauseTiming();
        pages = open->renderer->PageCount();
        bytes = open->stream->Length();
        delete open;
        state.ResumeTiming();
    }
    // The counters of the other paginations, which scripts/bench reads.
    using benchmark::Counter;
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["us_per_page"] = Counter(static_cast<double>(pages) * 1e-6 * state.iterations(),
                                            Counter::kIsRate | Counter::kInvert);
    state.counters["ms_per_MB"] = Counter(static_cast<double>(bytes) * 1e-9 * state.iterations(),
                                          Counter::kIsRate | Counter::kInvert);
    state.SetBytesProcessed(bytes * state.iterations());
}

}  // namespace

void RegisterPageBreakCases() {
    for (bool rules : {true, false}) {
        benchmark::RegisterBenchmark(rules ? "pages/converted/rules" : "pages/converted/without",
                                     PaginateConverted, rules)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}
