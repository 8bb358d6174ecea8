// For tests and fuzz targets only: the one way past TextRenderer's
// operations. It reaches the line breaker's steps taken alone (a paragraph
// laid out below a chosen height, the word list, the page-entry packing)
// and the states no operation produces (a page table of chosen entries),
// and reads what only a check needs. The program never includes it.
#pragma once

#include <vector>

#include "layout/textrenderer.h"

struct TextRendererProbe {
    // The line breaker alone, on the renderer's active style.
    static char* LayoutParagraph(TextRenderer& r, char* text, bool draw) {
        return r.LayoutParagraph(text, draw);
    }
    static void AddWord(TextRenderer& r, int32_t width, const char* text) {
        r.AddWord(width, text);
    }
    static char* ApplyControlCodes(TextRenderer& r, char* text, int32_t* kind) {
        return r.ApplyControlCodes(text, kind);
    }
    // The top of the line being built, and the words on it.
    static int32_t& Y(TextRenderer& r) { return r.m_y; }
    static int32_t LineWords(const TextRenderer& r) { return r.m_lineWCount; }
    static int32_t LineLeft(const TextRenderer& r) { return r.m_lineLeft; }
    static int32_t LineRight(const TextRenderer& r) { return r.m_lineRight; }
    // The style while a page is drawn (at the end of the page drawn last),
    // and while one is laid out.
    static StyleState& DrawStyle(TextRenderer& r) { return r.m_drawStyle; }
    static const StyleState& LayoutStyle(const TextRenderer& r) { return r.m_layoutStyle; }

    static PageEntry PackEntry(const TextRenderer& r, uint32_t offset, const StyleState& style) {
        return r.PackEntry(offset, style);
    }
    static StyleState UnpackEntry(const TextRenderer& r, PageEntry entry) {
        StyleState style;
        r.UnpackEntry(entry, &style);
        return style;
    }
    static int32_t SetIndex(const TextRenderer& r, const StyleState& style) {
        return r.SetIndex(style);
    }
    static int32_t PageCapacity(const TextRenderer& r) { return r.m_pageCapacity; }
    // Words measured each through DrawText (false) instead of the advance
    // tables; the pages must not differ.
    static void UseWordTables(TextRenderer& r, bool tables) { r.m_wordTables = tables; }
    // Counts the justified lines of the pages drawn from now on (null: no more).
    static void CountJustifiedLines(TextRenderer& r, JustifiedLines* tally) {
        r.m_justifiedLines = tally;
    }

    // A complete pagination of exactly these entries (entry 0 first, at
    // most the table's capacity), as no text need produce it.
    static void SetCompleteTable(TextRenderer& r, const std::vector<PageEntry>& entries) {
        r.m_pageCount = static_cast<int32_t>(entries.size());
        for (size_t i = 0; i < entries.size(); i++)
            r.m_pageOffsets[i] = entries[i];
        r.m_complete = true;
    }
};

// The page table and the two page lists, through the operations, for
// comparing whole.
inline std::vector<PageEntry> PageEntries(const TextRenderer& r) {
    std::vector<PageEntry> entries;
    for (int32_t page = 1; page <= r.PageCount(); page++)
        entries.push_back(r.PageEntryAt(page));
    return entries;
}

inline std::vector<int32_t> ChapterList(const TextRenderer& r) {
    std::vector<int32_t> pages;
    for (int32_t chapter = 1; chapter <= r.ChapterCount(); chapter++)
        pages.push_back(r.ChapterPage(chapter));
    return pages;
}

inline std::vector<int32_t> SecondaryMarkList(const TextRenderer& r) {
    std::vector<int32_t> pages;
    for (int32_t mark = 1; mark <= r.SecondaryMarkCount(); mark++)
        pages.push_back(r.SecondaryMarkPage(mark));
    return pages;
}
