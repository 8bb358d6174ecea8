#include "fuzz_support.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "base/utf8.h"
#include "layout/textrenderer.h"
#include "type/type_write.h"

FontSlots g_fuzzSlots;
Font* g_fuzzFonts[FUZZ_FONT_COUNT];

// A full-size page with the viewer's default margins, and a small odd one
// whose lines hold only a few words, so that breaks inside words, hyphen
// splits and pages of one line are common.
const FuzzGeometry FUZZ_GEOMETRIES[FUZZ_GEOMETRY_COUNT] = {
    {600, 680, 12, 12, 20, 12, 1, ALIGN_JUSTIFIED},
    {61, 47, 3, 5, 2, 4, 0, 0},
};

// Chapters, a secondary mark, style codes at page starts: an index of it
// holds chapter pages and style words.
const char FUZZ_INDEX_TEXT[] =
    "\x0b!\x0b\x11"
    "Chapter one\n"
    "A first paragraph of the small book, long enough to fill a line or two of the small page.\n"
    "\x0b\x17"
    "A paragraph in the second font set, which is taller and breaks across pages.\n"
    "\x0b\x02"
    "Indented from here on, with a well-known-hyphenated-word.\n"
    "\x0b\""
    "After a secondary mark.\n"
    "\x0b\x01\x0b!"
    "Chapter two\n"
    "\x0b\x12"
    "Right aligned words that run on for a while to make one more page.\n"
    "\x0b\x18"
    "The third set.\n"
    "\x0b!"
    "Chapter three\n"
    "The end.\n";

void ApplyFuzzGeometry(TextRenderer* renderer, const FuzzGeometry& g) {
    renderer->SetMargins(PageMargins{g.marginLeft, g.marginRight, g.marginTop, g.marginBottom});
    renderer->SetLineSpace(g.lineSpace);
    renderer->SetAlignMode(g.align);
}

bool PaginateAll(TextRenderer* renderer, int bound) {
    for (int i = 0; i < bound && !renderer->Complete(); i++)
        renderer->PaginateNext();
    return renderer->Complete();
}

namespace {

int g_messageFd = 2;
bool g_initialised = false;

const int SCRATCH_MAX = 8;
char g_scratch[SCRATCH_MAX][256];
int g_scratchCount = 0;

void RemoveScratch() {
    for (int i = 0; i < g_scratchCount; i++)
        unlink(g_scratch[i]);
}

const char* ScratchDirectory() {
    if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
    const char* tmp = getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Coverage bytes that vary over rows and columns and include 0 and 255.
std::vector<uint8_t> PatternBitmap(int height, int stride) {
    std::vector<uint8_t> bitmap(static_cast<size_t>(height) * stride);
    for (int r = 0; r < height; r++) {
        for (int c = 0; c < stride; c++) {
            int v = (r * 37 + c * 11) % 5;
            bitmap[static_cast<size_t>(r) * stride + c] = v == 0 ? 0 : v == 4 ? 255 : v * 60;
        }
    }
    return bitmap;
}

void SetOffsets(FontParts* parts, int (*widthOf)(int glyph)) {
    int glyphs = FontPartsGlyphCount(*parts);
    parts->offsets.assign(1, 0);
    for (int g = 0; g < glyphs; g++)
        parts->offsets.push_back(parts->offsets.back() + widthOf(g));
    parts->stride = parts->offsets.back();
}

// Fonts are never released, and neither are their images.
Font* BuildFont(const FontParts& shape, const char* name) {
    FontParts parts = shape;
    parts.bitmap = PatternBitmap(parts.height, parts.stride);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!EncodeFont(parts, &bytes, &error)) FuzzFail("fuzz font %s: %s", name, error.c_str());
    uint8_t* image = static_cast<uint8_t*>(malloc(bytes.size()));
    if (!image) FuzzFail("out of memory");
    memcpy(image, bytes.data(), bytes.size());
    Font* font = MakeFont(image, bytes.size(), name);
    if (!font) FuzzFail("fuzz font %s was refused", name);
    return font;
}

Font* ProportionalFont() {
    FontParts parts;
    parts.flags = FONT_OFFSETS;
    parts.spacing = 1;
    parts.firstChar = 32;
    parts.endChar = 127;
    parts.width = 4;
    parts.height = 10;
    SetOffsets(&parts, [](int g) { return 1 + (g * 7) % 6; });
    return BuildFont(parts, "fuzz-prop.font");
}

Font* SequenceFont() {
    FontParts parts;
    parts.flags = FONT_OFFSETS | FONT_SEQUENCES | FONT_BOLD | FONT_TABLE;
    parts.spacing = -1;
    parts.width = 3;
    parts.height = 12;
    parts.table = {7, 9};
    parts.runs = {{32, 126}, {160, 383}, {0x2010, 0x2027}, {0x1F600, 0x1F60F}};
    SetOffsets(&parts, [](int g) { return g % 5 + 1; });
    return BuildFont(parts, "fuzz-seq.font");
}

// A fixed-cell font whose first character is 33: the space has no glyph.
Font* CellFont() {
    FontParts parts;
    parts.flags = FONT_NOFILL;
    parts.firstChar = 33;
    parts.endChar = 127;
    parts.width = 6;
    parts.height = 9;
    parts.stride = 94 * 6;
    return BuildFont(parts, "fuzz-cell.font");
}

Font* TallFont() {
    FontParts parts;
    parts.flags = FONT_OFFSETS;
    parts.firstChar = 32;
    parts.endChar = 127;
    parts.width = 7;
    parts.height = 24;
    // "W" is wider than an indented line of the small page.
    SetOffsets(&parts, [](int g) { return g == 'W' - 32 ? 30 : 3 + g % 8; });
    return BuildFont(parts, "fuzz-tall.font");
}

}  // namespace

void FuzzInit() {
    if (g_initialised) return;
    g_initialised = true;
    int fd = dup(2);
    if (fd >= 0) g_messageFd = fd;
    atexit(RemoveScratch);
    SetPaletteRamp(0xFFFFFF, 0x000000);

    g_fuzzFonts[0] = BuiltinFontRecord();
    g_fuzzFonts[1] = ProportionalFont();
    g_fuzzFonts[2] = SequenceFont();
    g_fuzzFonts[3] = CellFont();
    g_fuzzFonts[4] = TallFont();
    Font* prop = g_fuzzFonts[1];
    Font* seq = g_fuzzFonts[2];
    Font* cell = g_fuzzFonts[3];
    Font* tall = g_fuzzFonts[4];
    Font* fixed = g_fuzzFonts[0];
    Font* slots[FONT_SLOT_COUNT] = {prop, seq,   fixed, cell, tall, prop,
                                    seq,  fixed, fixed, cell, tall, seq};
    for (int i = 0; i < FONT_SLOT_COUNT; i++)
        g_fuzzSlots[i] = slots[i];
}

void FuzzFail(const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    dprintf(g_messageFd, "fuzz invariant: %s\n", message);
    abort();
}

const char* ScratchPath(const char* suffix) {
    for (int i = 0; i < g_scratchCount; i++) {
        size_t length = strlen(g_scratch[i]), suffixLength = strlen(suffix);
        if (length >= suffixLength && strcmp(g_scratch[i] + length - suffixLength, suffix) == 0) {
            return g_scratch[i];
        }
    }
    if (g_scratchCount == SCRATCH_MAX) FuzzFail("too many scratch files");
    char* path = g_scratch[g_scratchCount++];
    snprintf(path, sizeof g_scratch[0], "%s/quillo-fuzz-%d%s", ScratchDirectory(),
             static_cast<int>(getpid()), suffix);
    return path;
}

bool WriteScratch(const char* path, const uint8_t* data, size_t size) {
    FILE* file = fopen(path, "wb");
    if (!file) return false;
    bool ok = fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && ok;
}

FuzzSurface::FuzzSurface(int width, int height)
    : m_pixels(new uint16_t[static_cast<size_t>(width) * height]),
      m_width(width),
      m_height(height) {
    Clear();
    g_pixels = m_pixels;
    g_physWidth = width;
    g_physHeight = height;
    g_rowPixels = width;
    BlitGlyph = BlitGlyph0;
    FillRect = FillRect0;
}

FuzzSurface::~FuzzSurface() {
    g_pixels = nullptr;
    delete[] m_pixels;
}

void FuzzSurface::Clear() {
    ClearFromRow(0);
}

void FuzzSurface::ClearFromRow(int y) {
    if (y < 0) y = 0;
    for (size_t i = static_cast<size_t>(y) * m_width; i < static_cast<size_t>(m_width) * m_height;
         i++) {
        m_pixels[i] = SURFACE_UNTOUCHED;
    }
}

bool FuzzSurface::UntouchedFromRow(int y) const {
    if (y < 0) y = 0;
    for (size_t i = static_cast<size_t>(y) * m_width; i < static_cast<size_t>(m_width) * m_height;
         i++) {
        if (m_pixels[i] != SURFACE_UNTOUCHED) return false;
    }
    return true;
}

Canvas MakeFuzzCanvas(int width, int height) {
    Canvas display;
    memset(&display, 0, sizeof display);
    display.m_width = display.m_physWidth = width;
    display.m_height = display.m_physHeight = height;
    return display;
}

std::string EncodeCodePoint(uint32_t codePoint) {
    char bytes[UTF8_LENIENT_SEQUENCE_MAX];
    return std::string(bytes, Utf8EncodeLenient(codePoint, bytes));
}
