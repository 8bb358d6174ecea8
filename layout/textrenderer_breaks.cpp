// Line breaking of converted text: the break points inside words (drawn
// and measured as nothing, a hyphen at the end of a line that breaks at
// one).
#include <string.h>

#include "base/codes.h"
#include "layout/textrenderer.h"

// The pieces between break points are measured one by one, the font index
// carried from piece to piece as DrawText carries it: a break point itself
// adds nothing (DrawText would add a pixel for it in a bold font).
int32_t TextRenderer::MeasureSpan(char* start, char* end, int32_t* fontIndex) const {
    if (!Converted()) return Measure(start, end, fontIndex);
    int32_t width = 0;
    char* piece = start;
    while (piece < end) {
        char* stop = static_cast<char*>(memchr(piece, CTRL_BREAK_POINT, end - piece));
        if (!stop) stop = end;
        if (stop > piece) width += Measure(piece, stop, fontIndex);
        piece = stop + 1;
    }
    return width;
}

int32_t TextRenderer::DrawRun(int y, char* text, int32_t* fontIndex, int x) const {
    Font** set = m_style->fontSet;
    int count = FontCount();
    if (!Converted() || !strchr(text, CTRL_BREAK_POINT)) {
        return DrawText(y, text, set, count, fontIndex, x);
    }
    int32_t width = 0;
    char* piece = text;
    for (;;) {
        char* stop = strchr(piece, CTRL_BREAK_POINT);
        if (!stop) return width + DrawText(y, piece, set, count, fontIndex, x + width);
        *stop = 0;
        width += DrawText(y, piece, set, count, fontIndex, x + width);
        *stop = CTRL_BREAK_POINT;
        piece = stop + 1;
    }
}

int32_t TextRenderer::HyphenWidth(int32_t fontIndex) const {
    return DrawText(-1, "-", m_style->fontSet, FontCount(), &fontIndex, 0);
}

void TextRenderer::DrawHyphen(int32_t right) {
    int32_t index = m_style->fontIndex;
    int32_t width = HyphenWidth(index);
    DrawText(m_y, "-", m_style->fontSet, FontCount(), &index, right - width);
}
