// Fonts with known glyph widths, an in-memory text stream, a display of any
// size without a window, and pixel writers that record which character was
// drawn where, for the layout engine's tests.
#pragma once

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "book/book.h"
#include "type/canvas.h"
#include "layout/textrenderer.h"
#include "layout/textrenderer_probe.h"
#include "type/type.h"

// A font image: every printable character (32 to 126) has a glyph whose
// width is given by widths (default width for the others); the space
// advances by spaceWidth. With spacing 0 and equal widths a fixed-cell font
// is built, otherwise a proportional one with an offsets table.
struct TestFontSpec {
    int width = 5;
    int height = 10;
    int spaceWidth = 5;
    int spacing = 0;
    uint8_t flags = 0;
    std::map<char, int> widths;
};

struct FontRecord {
    Font* font;
    std::string* image;
};

inline std::vector<FontRecord>& FontRegistry() {
    static std::vector<FontRecord> fonts;
    return fonts;
}

inline void Put16(std::string* out, uint16_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>(v >> 8));
}

inline Font* MakeTestFont(const char* name, const TestFontSpec& spec) {
    bool proportional = spec.spacing != 0 || !spec.widths.empty() || spec.spaceWidth != spec.width;
    std::vector<int> glyphWidths;
    for (int c = 32; c < 127; c++) {
        auto it = spec.widths.find(static_cast<char>(c));
        glyphWidths.push_back(it != spec.widths.end() ? it->second : spec.width);
    }
    int stride = 0;
    for (int w : glyphWidths)
        stride += proportional ? w : spec.width;
    if (stride == 0) stride = 1;
    std::string* image = new std::string;  // fonts live until the process ends
    image->push_back(static_cast<char>(spec.flags | (proportional ? FONT_OFFSETS : 0)));
    image->push_back(static_cast<char>(spec.spacing));
    image->push_back(32);
    image->push_back(127);
    image->push_back(static_cast<char>(proportional ? spec.spaceWidth : spec.width));
    image->push_back(static_cast<char>(spec.height));
    Put16(image, static_cast<uint16_t>(stride));
    // Ink everywhere, so a drawn glyph covers its whole cell.
    image->append(static_cast<size_t>(stride) * spec.height, '\xFF');
    if ((stride * spec.height) % 2) image->push_back(0);
    if (proportional) {
        uint16_t at = 0;
        for (int w : glyphWidths) {
            Put16(image, at);
            at = static_cast<uint16_t>(at + w);
        }
        Put16(image, at);
    }
    Font* font = MakeFont(reinterpret_cast<const uint8_t*>(image->data()), image->size(), name);
    if (font) FontRegistry().push_back({font, image});
    return font;
}

// The twelve slots: three sets whose normal fonts are given; the italic,
// bold and fixed slots get fonts of the same metrics and their own names.
struct TestSlots {
    FontSlots slots;

    TestSlots(const TestFontSpec& set0, const TestFontSpec& set1, const TestFontSpec& set2,
              const char* prefix = "f") {
        const TestFontSpec* specs[3] = {&set0, &set1, &set2};
        const char* styles[4] = {"n", "i", "b", "x"};
        for (int s = 0; s < 3; s++) {
            for (int k = 0; k < 4; k++) {
                std::string name = std::string(prefix) + std::to_string(s) + styles[k] + ".font";
                slots[4 * s + k] = MakeTestFont(name.c_str(), *specs[s]);
            }
        }
    }
    explicit TestSlots(const TestFontSpec& all) : TestSlots(all, all, all) {}
};

inline Canvas MakeCanvas(int width, int height) {
    Canvas d;
    memset(&d, 0, sizeof d);
    d.m_width = width;
    d.m_height = height;
    d.m_physWidth = width;
    d.m_physHeight = height;
    return d;
}

// A text held in memory, read through a line buffer of bufferSize bytes.
class StringStream : public ITextStream {
public:
    std::string m_text;
    int m_pos = 0;
    int m_bufferSize;
    std::vector<char> m_buffer;

    explicit StringStream(const std::string& text, int bufferSize = LINE_BUFFER_SIZE)
        : m_text(text), m_bufferSize(bufferSize), m_buffer(bufferSize) {}
    int Length() override { return static_cast<int>(m_text.size()); }
    void Seek(int pos) override { m_pos = pos; }
    int Tell() override { return m_pos; }
    char* ReadLine(char* buf, int max) override {
        if (!buf) {
            buf = m_buffer.data();
            max = m_bufferSize;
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
};

// What the pixel writers were asked to draw: one hit per glyph, with the
// font and character it came from, or a space cell (ch ' ').
struct GlyphHit {
    int x, y;
    char ch;
    const Font* font;
};

inline std::vector<GlyphHit>& Hits() {
    static std::vector<GlyphHit> hits;
    return hits;
}

inline void RecordBlit(int x, int y, const uint8_t* data, unsigned, unsigned, unsigned, int) {
    for (const FontRecord& r : FontRegistry()) {
        const Font* f = r.font;
        const uint8_t* base = f->bitmap;
        if (data < base || data >= base + f->stride) continue;
        int column = static_cast<int>(data - base);
        int glyph = -1;
        if (f->offsets) {
            for (int g = 0; g < f->endChar - f->firstChar && glyph < 0; g++) {
                if (f->offsets[g] == column && f->offsets[g + 1] > column) glyph = g;
            }
        } else {
            glyph = column / f->width;
        }
        Hits().push_back({x, y, static_cast<char>(f->firstChar + glyph), f});
        return;
    }
    Hits().push_back({x, y, '?', nullptr});
}

inline void RecordFill(int x, int y, unsigned, unsigned, int) {
    Hits().push_back({x, y, ' ', nullptr});
}

inline void RecordDrawing() {
    Hits().clear();
    BlitGlyph = RecordBlit;
    FillRect = RecordFill;
}

// The drawn glyphs (spaces left out) as lines of text: one string per row
// position y, top to bottom, each glyph preceded by its x when asked.
struct DrawnLine {
    int y;
    std::string text;
    std::vector<int> xs;  // x of each glyph of text
};

inline std::vector<DrawnLine> DrawnLines() {
    std::vector<GlyphHit> hits;
    for (const GlyphHit& h : Hits()) {
        if (h.ch != ' ') hits.push_back(h);
    }
    std::stable_sort(hits.begin(), hits.end(), [](const GlyphHit& a, const GlyphHit& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    std::vector<DrawnLine> lines;
    for (const GlyphHit& h : hits) {
        if (lines.empty() || lines.back().y != h.y) lines.push_back({h.y, "", {}});
        lines.back().text += h.ch;
        lines.back().xs.push_back(h.x);
    }
    return lines;
}

// The x of each word (run of glyphs without a gap) of a drawn line.
inline std::vector<int> WordStarts(const DrawnLine& line, int glyphWidth) {
    std::vector<int> starts;
    for (size_t i = 0; i < line.xs.size(); i++) {
        if (i == 0 || line.xs[i] != line.xs[i - 1] + glyphWidth) starts.push_back(line.xs[i]);
    }
    return starts;
}
