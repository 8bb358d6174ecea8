// What the benchmarks work on: the generated books in the three stream
// kinds, the default fonts, a window on SDL's dummy driver, and one book
// opened the way the reading loop opens it (default geometry: 600 x 680,
// margins 12/12/20/12, line space 1, justified).
#pragma once

#include <string>

#include "book/book.h"
#include "display/display.h"
#include "layout/textrenderer.h"
#include "type/type.h"

enum StreamKind { STREAM_PLAIN = 0, STREAM_PALM = 1, STREAM_CONTAINER = 2 };
// BOOK_HUGE is as long as a page table can address (page starts are 24-bit
// positions): the largest book the viewer paginates whole.
enum BookSize { BOOK_SMALL = 0, BOOK_LARGE = 1, BOOK_HUGE = 2 };
const int BOOK_SIZE_COUNT = 3;

const char* StreamKindName(StreamKind kind);

struct BenchOptions {
    std::string fontDir;     // the default fonts made by the build
    std::string workDir;     // where the books are written; empty: a temporary directory
    double largeMb = 4.4;    // the book-length text
    double smallMb = 1.1;    // the text of about 1 MB
    double hugeMb = 16.75;   // below 16,777,216 bytes, the last a 24-bit page start reaches
    bool keepFiles = false;  // leave the generated books behind
};

BenchOptions& Options();
double SizeMb(BookSize size);

// The generated texts and their books on disk, made on first use.
const std::string& BookText(BookSize size);
const std::string& BookPath(StreamKind kind, BookSize size);
std::string WorkFile(const char* name);
void RemoveWorkDir();

// The twelve default fonts, loaded once; Release frees a loaded font again
// (the program itself never does) so that the loading benchmark can repeat.
FontSlots* DefaultFonts();
void LoadDefaultFonts(FontSlots slots);
void ReleaseFont(Font* font);

// The window, opened once on SDL's dummy driver, in orientation 0.
Display* BenchDisplay();

// One book as the reading loop holds it, released in the same order.
struct OpenedBook {
    Book* book = nullptr;
    ITextStream* stream = nullptr;
    TextRenderer* renderer = nullptr;
    TitleBar* titleBar = nullptr;

    // Book, stream, renderer with the default settings, title bar, colours.
    bool Open(const char* path, FontSlots* fonts, Display* display);
    ~OpenedBook();
    // Clear, the page, the title bar, unlock; no SDL_UpdateRect.
    void DrawFrame(Display* display, int32_t page);
    void PaginateAll();
};
