// The mark on a drawn page: the words of a line drawn piece by piece where
// a search match begins or ends inside them, its part on a band.
#include <string.h>

#include "book/book.h"
#include "type/canvas.h"
#include "layout/textrenderer.h"

namespace {

int32_t Shade(int32_t from, int32_t to, int shade) {
    int32_t colour = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        int32_t a = (from >> shift) & 0xFF;
        int32_t b = (to >> shift) & 0xFF;
        colour |= (a + (b - a) * shade / 256) << shift;
    }
    return colour;
}

}  // namespace

// Only a line drawn while a mark lies in it needs to know where its words
// lie in the stream; the line's length is taken before words are cut in
// place. A stream's line holds less than LINE_BUFFER_SIZE bytes, so a line
// that starts after the mark or that far before it is passed by unmeasured.
void TextRenderer::NoteLine(const char* line, int32_t position, bool draw) {
    m_lineText = m_lineTextEnd = nullptr;
    if (!draw || m_markStart >= m_markEnd || m_markEnd <= position ||
        m_markStart - position >= LINE_BUFFER_SIZE)
        return;
    m_lineText = line;
    m_lineTextEnd = line + strlen(line);
    m_lineTextPos = position;
}

// Drawing a word in pieces is drawing it whole: DrawText adds up glyph
// advances and carries the font index from piece to piece. The pieces are
// cut in place, like the word itself, and put back at once.
void TextRenderer::DrawWord(int32_t i, int32_t x, int32_t nextX) {
    char* text = const_cast<char*>(m_lineWText[i]);
    bool inLine = m_lineText && text >= m_lineText && text < m_lineTextEnd;
    if (!inLine) {
        DrawRun(m_y, text, &m_style->fontIndex, x);
        return;
    }
    int32_t length = static_cast<int32_t>(strlen(text));
    int32_t start = m_lineTextPos + static_cast<int32_t>(text - m_lineText);
    int32_t from = m_markStart > start ? m_markStart - start : 0;
    int32_t to = m_markEnd < start + length ? m_markEnd - start : length;
    if (from >= to) {
        DrawRun(m_y, text, &m_style->fontIndex, x);
        return;
    }
    char saved = text[from];
    text[from] = 0;
    x += DrawRun(m_y, text, &m_style->fontIndex, x);
    text[from] = saved;

    saved = text[to];
    text[to] = 0;
    int32_t index = m_style->fontIndex;
    int32_t width = DrawRun(-1, text + from, &index, 0);
    // The band runs on over the gap when the mark goes on past this word.
    bool onward = to == length && m_markEnd > start + length && i + 1 < m_lineWCount;
    int32_t band = onward && nextX > x + width ? nextX - x : width;
    SetPaletteRamp(Shade(m_bgCol, m_fgCol, MARK_BAND_SHADE), m_fgCol);
    if (band > 0) FillRect(x, m_y, static_cast<unsigned>(band), NormalFont()->height, 0);
    x += DrawRun(m_y, text + from, &m_style->fontIndex, x);
    SetPaletteRamp(m_bgCol, m_fgCol);
    text[to] = saved;

    if (to < length) DrawRun(m_y, text + to, &m_style->fontIndex, x);
}
