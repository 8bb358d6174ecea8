#include "bench_floor.h"

// Worked example, avail 20, every byte 4 pixels wide: "ab cd ef" measures
// 4, 8, 12 at the first space, 16, 20 (d: 20 is not past 20), 24 at the
// second space; e brings 28, past avail, so the line breaks after the last
// space and the next one starts at e with e's 4 pixels.
void GreedyBreak(const char* text, size_t size, const FloorGeometry& geometry, FloorBreaks* out) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* advance = geometry.advance;
    out->lineStarts.clear();
    out->pageStarts.clear();
    uint32_t lineStart = 0, afterSpace = 0;  // afterSpace 0: no space on the line yet
    int32_t width = 0, widthAfterSpace = 0, lines = 0;
    auto startLine = [&](uint32_t at) {
        if (lines++ % geometry.linesPerPage == 0) out->pageStarts.push_back(at);
        out->lineStarts.push_back(at);
        lineStart = at;
        afterSpace = 0;
    };
    startLine(0);
    for (uint32_t i = 0; i < size; i++) {
        uint8_t b = bytes[i];
        if (b == '\n') {
            startLine(i + 1);
            width = 0;
            continue;
        }
        width += advance[b];
        if (b == ' ') {
            afterSpace = i + 1;
            widthAfterSpace = width;
        } else if (width > geometry.avail) {
            uint32_t next = afterSpace > lineStart ? afterSpace : i;
            width = next == i ? advance[b] : width - widthAfterSpace;
            startLine(next);
        }
    }
}
