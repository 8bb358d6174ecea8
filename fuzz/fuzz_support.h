// What the fuzz targets share: the failure convention, a scratch file for
// parsers that read from disk, an in-memory drawing surface, and a fixed set
// of fonts and page geometries for the targets that lay out text.
//
// Each target defines LLVMFuzzerTestOneInput and calls FuzzInit from
// LLVMFuzzerInitialize. The same target source builds as a libFuzzer binary
// (QUILLO_FUZZ=ON, clang) or, linked with replay_main.cpp, as a plain
// program that runs every file named on its command line once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "type/canvas.h"
#include "type/type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

// Saves a descriptor for failure messages (libFuzzer's -close_fd_mask closes
// standard error after initialisation) and makes the fonts. Idempotent.
void FuzzInit();

// A broken invariant: prints "fuzz invariant: ..." and aborts, so that the
// fuzzer records the input as a crash.
[[noreturn]] void FuzzFail(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define FUZZ_CHECK(condition, ...)               \
    do {                                         \
        if (!(condition)) FuzzFail(__VA_ARGS__); \
    } while (0)

// A file of this process under /dev/shm (or TMPDIR, or /tmp) whose name ends
// in suffix; removed at exit. WriteScratch replaces its contents.
const char* ScratchPath(const char* suffix);
bool WriteScratch(const char* path, const uint8_t* data, size_t size);

// A logical page of width x height pixels in orientation 0, held in memory:
// sets g_pixels, g_physWidth, g_physHeight, g_rowPixels and the writers of
// orientation 0. Every pixel starts as SURFACE_UNTOUCHED, a value that the
// palette ramp of the fuzz targets never produces.
const uint16_t SURFACE_UNTOUCHED = 0xF81F;
class FuzzSurface {
public:
    FuzzSurface(int width, int height);
    ~FuzzSurface();
    void Clear();
    // Resets only the rows from y down, for checks that look at them alone.
    void ClearFromRow(int y);
    // True when no pixel at or below row y has been written.
    bool UntouchedFromRow(int y) const;
    uint16_t* m_pixels;
    int m_width;
    int m_height;
};

// A display record for the layout engine: logical and physical size set, no
// SDL surface.
Canvas MakeFuzzCanvas(int width, int height);

// Fonts: a palette ramp without SURFACE_UNTOUCHED in it, the built-in font,
// and synthetic fonts of known shapes built through the font writer (a
// proportional font, one with sequences and bold, a fixed-cell font that has
// no space, a tall proportional font with one glyph wider than an indented
// line of the small page). Every one has a glyph for each of the bytes 33
// to 126; only the one with sequences is bold.
// g_fuzzSlots: the twelve slots the layout and title-bar targets use.
extern FontSlots g_fuzzSlots;
const int FUZZ_FONT_COUNT = 5;
extern Font* g_fuzzFonts[FUZZ_FONT_COUNT];

// The two page geometries of the layout targets.
struct FuzzGeometry {
    int width, height;
    int marginLeft, marginRight, marginTop, marginBottom;
    int lineSpace;
    int align;  // 0 or ALIGN_JUSTIFIED
};
const int FUZZ_GEOMETRY_COUNT = 2;
extern const FuzzGeometry FUZZ_GEOMETRIES[FUZZ_GEOMETRY_COUNT];

class TextRenderer;
// Margins, line space and alignment of a geometry, set as the reading loop
// sets them after constructing the renderer.
void ApplyFuzzGeometry(TextRenderer* renderer, const FuzzGeometry& geometry);
// PaginateNext until the book is complete; false when `bound` calls do not
// get there.
bool PaginateAll(TextRenderer* renderer, int bound);

// The book of the index target, and of the index files among its seeds.
extern const char FUZZ_INDEX_TEXT[];

// The UTF-8 form of a code point, in up to six bytes for 31-bit values, as
// DrawText decodes it.
std::string EncodeCodePoint(uint32_t codePoint);
