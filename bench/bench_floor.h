// The floor of pagination: a bare greedy line breaker by pixel width, to
// which the layout engine's pagination is compared on the same books.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Line and page starts as byte positions of the text.
struct FloorBreaks {
    std::vector<uint32_t> lineStarts;
    std::vector<uint32_t> pageStarts;
};

struct FloorGeometry {
    uint8_t advance[256];  // pixels of each byte
    int32_t avail;         // pixels of a line
    int32_t linesPerPage;
};

// Breaks text greedily: a line ends at a line feed or at the last space
// before the first byte that passes avail (a line without a space is cut
// there); every linesPerPage lines a page starts.
void GreedyBreak(const char* text, size_t size, const FloorGeometry& geometry, FloorBreaks* out);
