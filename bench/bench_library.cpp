// The library view's first screen over a book directory of 10,000 books,
// every one known to the library file with a title and an author: the file
// read, the directory listed and joined with it, the rows sorted by last
// opened and traced, the first screen drawn with the progress of its rows,
// as a pass of the library loop does before its first key. Standard error
// (the listing's trace) goes to /dev/null meanwhile.
#include "bench_library.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "bench_books.h"
#include "layout/library_file.h"
#include "viewer/main_library.h"
#include "viewer/main_style.h"

namespace {

const int LIBRARY_BENCH_BOOKS = 10000;
const char* const KINDS[] = {".epub", ".fb2", ".txt", ".pdb", ".azw3"};

std::string g_libraryDir;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

void RemoveLibraryDirectory() {
    if (!g_libraryDir.empty()) nftw(g_libraryDir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// A directory of empty books and their library file, made once and
// removed when the program ends.
std::string LibraryDirectory() {
    std::string& dir = g_libraryDir;
    if (!dir.empty()) return dir;
    char pattern[] = "/tmp/quillo-bench-library.XXXXXX";
    if (!mkdtemp(pattern)) return "";
    std::string made = pattern;
    dir = made;
    atexit(RemoveLibraryDirectory);
    if (mkdir((made + "/books").c_str(), 0755) != 0) return dir = "", "";
    LibraryFile file;
    for (int i = 0; i < LIBRARY_BENCH_BOOKS; i++) {
        char name[64], title[96], author[64];
        snprintf(name, sizeof name, "book %05d%s", (i * 7919) % LIBRARY_BENCH_BOOKS, KINDS[i % 5]);
        snprintf(title, sizeof title, "The Collected Letters of a Reader, volume %d", i);
        snprintf(author, sizeof author, "Author %d", i % 613);
        FILE* book = fopen((made + "/books/" + name).c_str(), "wb");
        if (!book) return dir = "", "";
        fclose(book);
        file.records.push_back(LibraryRecord{name, 1798000000 + i, title, author});
    }
    if (!SaveLibraryFile((made + "/" + LIBRARY_FILE_NAME).c_str(), file)) return dir = "", "";
    return dir;
}

void FirstScreen(benchmark::State& state) {
    static FontSlots fonts;
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        char name[STEP_FONT_NAME_MAX];
        StepFontName(TEXT_SIZE_DEFAULT_STEP, slot, name);
        if (!fonts[slot]) fonts[slot] = LoadFont(name, Options().fontDir.c_str());
        if (!fonts[slot]) {
            state.SkipWithError("the default fonts are missing");
            return;
        }
    }
    std::string dir = LibraryDirectory();
    char previous[PATH_MAX];
    if (dir.empty() || !getcwd(previous, sizeof previous) || chdir(dir.c_str()) != 0) {
        state.SkipWithError("the library directory cannot be made");
        return;
    }
    Display* display = BenchDisplay();
    fflush(stderr);
    int savedErr = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    size_t rows = 0;
    for (auto _ : state)
        rows = ShowLibraryScreen("books/", display, &fonts);
    fflush(stderr);
    dup2(savedErr, STDERR_FILENO);
    close(savedErr);
    close(null);
    if (chdir(previous) != 0) state.SkipWithError("cannot return to the working directory");
    if (rows != size_t(LIBRARY_BENCH_BOOKS)) state.SkipWithError("not every book was listed");
}

}  // namespace

void RegisterLibraryBenchmarks() {
    benchmark::RegisterBenchmark("library/first_screen/10000", FirstScreen)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}
