#include "bench_books.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_text.h"
#include "book/book_pack.h"

namespace {

const char* const DEFAULT_FONT_NAMES[FONT_SLOT_COUNT] = {
    "arial14", "arial14i", "arial14b", "cour14",  //
    "arial18", "arial18i", "arial18b", "cour14",  //
    "arial24", "arial24i", "arial24b", "cour14",
};
const char TITLE_FORMAT[] = "%t\t%03p / %03P ";
const char* const EXTENSIONS[3] = {".txt", ".pdb", ".qbk"};
const uint32_t SEEDS[BOOK_SIZE_COUNT] = {0x5EED0001u, 0x5EED0004u, 0x5EED0010u};
const char* const STEMS[BOOK_SIZE_COUNT] = {"small", "large", "huge"};

struct Library {
    std::string dir;
    bool madeDir = false;
    std::string text[BOOK_SIZE_COUNT];
    std::string path[3][BOOK_SIZE_COUNT];
    bool ready[BOOK_SIZE_COUNT] = {false, false, false};
};

Library& TheLibrary() {
    static Library library;
    return library;
}

const std::string& WorkDir() {
    Library& lib = TheLibrary();
    if (!lib.dir.empty()) return lib.dir;
    if (!Options().workDir.empty()) {
        lib.dir = Options().workDir;
        return lib.dir;
    }
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillo-bench-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) {
        perror("quillo-bench: mkdtemp");
        exit(1);
    }
    lib.dir = name.data();
    lib.madeDir = true;
    // Also when a case ends the run early (Die): registered after the
    // library, so it runs before the library is destroyed.
    atexit(RemoveWorkDir);
    return lib.dir;
}

bool WriteAll(const std::string& path, const std::string& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

[[noreturn]] void Die(const std::string& message) {
    fprintf(stderr, "quillo-bench: %s\n", message.c_str());
    exit(1);
}

void MakeBooks(BookSize size) {
    Library& lib = TheLibrary();
    if (lib.ready[size]) return;
    lib.text[size] = MakeBookText(static_cast<size_t>(SizeMb(size) * 1e6), SEEDS[size]);
    const char* stem = STEMS[size];
    for (int kind = 0; kind < 3; kind++)
        lib.path[kind][size] = WorkDir() + "/" + stem + EXTENSIONS[kind];
    const std::string& text = lib.text[size];
    std::string error;
    if (!WriteAll(lib.path[STREAM_PLAIN][size], text)) Die("cannot write " + lib.path[0][size]);
    PalmDocOptions palm;
    palm.name = stem;
    std::string database;
    if (!BuildPalmDoc(text, palm, &database, &error) ||
        !WriteAll(lib.path[STREAM_PALM][size], database)) {
        Die("cannot make " + lib.path[STREAM_PALM][size] + ": " + error);
    }
    if (!WriteContainerBook(lib.path[STREAM_CONTAINER][size].c_str(), stem, text, &error)) {
        Die("cannot make " + lib.path[STREAM_CONTAINER][size] + ": " + error);
    }
    lib.ready[size] = true;
}

}  // namespace

const char* StreamKindName(StreamKind kind) {
    static const char* const NAMES[3] = {"plain", "palmdoc", "container"};
    return NAMES[kind];
}

BenchOptions& Options() {
    static BenchOptions options;
    return options;
}

double SizeMb(BookSize size) {
    const BenchOptions& o = Options();
    return size == BOOK_HUGE ? o.hugeMb : size == BOOK_LARGE ? o.largeMb : o.smallMb;
}

const std::string& BookText(BookSize size) {
    MakeBooks(size);
    return TheLibrary().text[size];
}

const std::string& BookPath(StreamKind kind, BookSize size) {
    MakeBooks(size);
    return TheLibrary().path[kind][size];
}

std::string WorkFile(const char* name) {
    return WorkDir() + "/" + name;
}

void RemoveWorkDir() {
    Library& lib = TheLibrary();
    if (Options().keepFiles || lib.dir.empty()) return;
    for (int size = 0; size < BOOK_SIZE_COUNT; size++) {
        for (int kind = 0; kind < 3; kind++) {
            if (!lib.path[kind][size].empty()) remove(lib.path[kind][size].c_str());
        }
    }
    remove(WorkFile("reopen.ind").c_str());
    if (lib.madeDir) rmdir(lib.dir.c_str());
    lib.dir.clear();
    lib.madeDir = false;
    for (int size = 0; size < BOOK_SIZE_COUNT; size++)
        lib.ready[size] = false;
}

void LoadDefaultFonts(FontSlots slots) {
    LoadFontSlots(slots, DEFAULT_FONT_NAMES, Options().fontDir.c_str());
}

FontSlots* DefaultFonts() {
    static FontSlots slots;
    static bool loaded = false;
    if (!loaded) {
        LoadDefaultFonts(slots);
        for (Font* font : slots) {
            if (font == g_builtinFont) Die("the default fonts are missing in " + Options().fontDir);
        }
        loaded = true;
    }
    return &slots;
}

void ReleaseFont(Font* font) {
    if (!font || font == g_builtinFont) return;
    // The font's file, named as the default fonts were loaded, gives the
    // length of its mapping.
    struct stat info = {};
    stat((Options().fontDir + "/" + font->name).c_str(), &info);
    ReleaseFontFile(font, static_cast<size_t>(info.st_size));
}

Display* BenchDisplay() {
    static Display display;
    static bool open = false;
    if (!open) {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        display.Open();
        open = true;
    }
    return &display;
}

bool OpenedBook::Open(const char* path, FontSlots* fonts, Display* display) {
    book = new Book(path);
    if (!book->Ok()) return false;
    stream = book->OpenStream();
    if (!stream) return false;
    renderer = new TextRenderer(fonts, display, stream);
    renderer->SetMargins(PageMargins{12, 12, 20, 12});
    renderer->SetLineSpace(1);
    renderer->SetAlignMode(ALIGN_JUSTIFIED);
    renderer->SetColours(0x000000, 0xFFFFFF);
    titleBar = new TitleBar(TITLE_FORMAT, display, *fonts, FONT_SLOT_COUNT);
    titleBar->SetText('t', book->m_title);
    SetPaletteRamp(0xFFFFFF, 0x000000);
    return true;
}

OpenedBook::~OpenedBook() {
    delete renderer;
    delete titleBar;
    delete stream;
    delete book;
}

void OpenedBook::DrawFrame(Display* display, int32_t page) {
    static const char EMPTY_TEXT[1] = "";
    display->BeginFrame();
    FillRect(0, 0, display->m_width, display->m_height, 0);
    renderer->RenderPage(page, true);
    titleBar->SetNumber('p', page);
    titleBar->SetNumber('P', renderer->PageCount());
    titleBar->SetText('T', EMPTY_TEXT);
    titleBar->Draw();
    SDL_UnlockSurface(display->m_surface);
}

void OpenedBook::PaginateAll() {
    while (!renderer->Complete())
        renderer->PaginateNext();
}
