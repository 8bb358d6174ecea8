// Bookmarks in the reading loop: the list kept beside the index, the
// ribbon in the title bar and the list drawn over the page.
#include "viewer/main_bookmarks.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <climits>

#include "base/codes.h"
#include "base/utf8.h"
#include "book/book.h"
#include "display/display.h"
#include "layout/textrenderer.h"
#include "type/canvas.h"
#include "viewer/main_find.h"

namespace {

// Where page ends: the next page's start, laid out when not yet known (a
// bookmark further on must not count as this page's), or past every
// position on the last page.
int32_t PageEnd(TextRenderer* renderer, int32_t page) {
    while (!renderer->Complete() && renderer->PageCount() <= page)
        renderer->PaginateNext();
    if (page < renderer->PageCount()) return renderer->PageStart(page + 1);
    return INT32_MAX;
}

// The bookmarks of page: the range [first, last) of positions on it.
void BookmarksOfPage(const BookmarkSession& session, TextRenderer* renderer, int32_t page,
                     size_t* first, size_t* last) {
    const std::vector<int32_t>& positions = session.list.positions;
    int32_t start = page <= 1 ? 0 : renderer->PageStart(page);
    int32_t end = PageEnd(renderer, page);
    *first = std::lower_bound(positions.begin(), positions.end(), start) - positions.begin();
    *last = std::lower_bound(positions.begin(), positions.end(), end) - positions.begin();
}

const char* Save(const BookmarkSession& session) {
    if (!session.fileName[0]) return nullptr;
    if (SaveBookmarks(session.fileName, session.list)) return nullptr;
    fprintf(stderr, "%s: %s\n", session.fileName, NOTICE_BOOKMARKS_UNSAVED);
    return NOTICE_BOOKMARKS_UNSAVED;
}

int32_t RowHeight(const TextRenderer* renderer) {
    Font* font = renderer->FontSetAt(0)[0];
    return (font ? font->height : 0) + 2 * BOOKMARK_ROW_PADDING;
}

int32_t VisibleRows(const TextRenderer* renderer, const Display* display, int32_t barHeight) {
    return BookmarkRowCount(display->m_height, barHeight, RowHeight(renderer));
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : value > high ? high : value;
}

// The page number of position once pagination has reached it, else dots.
std::string PageLabel(const TextRenderer* renderer, int32_t position) {
    int32_t count = renderer->PageCount();
    bool known = renderer->Complete() || (count > 0 && position < renderer->PageStart(count));
    if (!known) return "...";
    char label[16];
    snprintf(label, sizeof label, "%03d", renderer->PageOfOffset(position));
    return label;
}

// Cuts text, a character at a time, until it measures at most width.
void FitWidth(std::string* text, Font** fonts, int32_t width) {
    for (;;) {
        int index = 0;
        if (text->empty() || DrawText(-1, text->c_str(), fonts, 1, &index, 0) <= width) return;
        size_t cut = text->size() - 1;
        while (cut > 0 && Utf8IsContinuation(static_cast<uint8_t>((*text)[cut])))
            cut--;
        text->resize(cut);
    }
}

}  // namespace

void OpenBookmarks(BookmarkSession* session, const char* indexName, int32_t textLength) {
    session->list = BookmarkList();
    session->list.textLength = textLength;
    if (!BookmarkFileName(indexName, session->fileName, sizeof session->fileName)) {
        session->fileName[0] = 0;
        return;
    }
    LoadBookmarks(session->fileName, textLength, &session->list);
}

bool PageHasBookmark(const BookmarkSession& session, TextRenderer* renderer, int32_t page) {
    size_t first = 0, last = 0;
    BookmarksOfPage(session, renderer, page, &first, &last);
    return first < last;
}

const char* ToggleBookmark(BookmarkSession* session, TextRenderer* renderer, int32_t page) {
    std::vector<int32_t>& positions = session->list.positions;
    size_t first = 0, last = 0;
    BookmarksOfPage(*session, renderer, page, &first, &last);
    if (first < last) {
        positions.erase(positions.begin() + first, positions.begin() + last);
    } else if (positions.size() >= static_cast<size_t>(BOOKMARK_MAX)) {
        return NOTICE_BOOKMARKS_FULL;
    } else {
        int32_t start = renderer->PageStart(page);
        if (start < 0 || start > session->list.textLength) return nullptr;
        positions.insert(positions.begin() + first, start);
    }
    return Save(*session);
}

const char* OpenBookmarkList(BookmarkSession* session, TextRenderer* renderer, int32_t page) {
    const std::vector<int32_t>& positions = session->list.positions;
    if (positions.empty()) return NOTICE_NO_BOOKMARKS;
    int32_t end = PageEnd(renderer, page);
    size_t after = std::lower_bound(positions.begin(), positions.end(), end) - positions.begin();
    session->selection = after > 0 ? static_cast<int32_t>(after - 1) : 0;
    session->top = 0;
    session->listOpen = true;
    return nullptr;
}

int32_t AnswerBookmarkList(BookmarkSession* session, TextRenderer* renderer, Display* display,
                           uint32_t key, int32_t page, const char** notice) {
    std::vector<int32_t>& positions = session->list.positions;
    int32_t count = static_cast<int32_t>(positions.size());
    int32_t rows = VisibleRows(renderer, display, 0);
    int32_t& selection = session->selection;
    switch (key) {
        case LIST_UP:
            selection--;
            break;
        case LIST_DOWN:
            selection++;
            break;
        case LIST_HOME:
            selection = 0;
            break;
        case LIST_END:
            selection = count - 1;
            break;
        case LIST_PAGE_UP:
            selection -= rows;
            break;
        case LIST_PAGE_DOWN:
            selection += rows;
            break;
        case LIST_ENTER:
            session->listOpen = false;
            if (selection >= 0 && selection < count)
                return PageHolding(renderer, positions[selection]);
            return page;
        case LIST_DELETE:
            if (selection >= 0 && selection < count) {
                positions.erase(positions.begin() + selection);
                count--;
                *notice = Save(*session);
            }
            if (count == 0) session->listOpen = false;
            break;
        case LIST_CLOSE:
        case 'B':
            session->listOpen = false;
            break;
        default:
            break;
    }
    selection = Clamp(selection, 0, count > 0 ? count - 1 : 0);
    return page;
}

int32_t BookmarkRowCount(int32_t height, int32_t barHeight, int32_t rowHeight) {
    if (rowHeight <= 0) return 1;
    int32_t rows = (height - barHeight - 1) / rowHeight;
    return rows < 1 ? 1 : rows;
}

std::string FirstWordsAt(TextRenderer* renderer, int32_t position) {
    ITextStream* stream = renderer->Stream();
    int saved = stream->Tell();
    stream->Seek(position);
    std::string words;
    char buffer[BOOKMARK_WORDS_MAX + 1];
    bool blank = true;  // no blank at the start nor two in a row
    while (words.size() < static_cast<size_t>(BOOKMARK_WORDS_MAX)) {
        char* line = stream->ReadLine(buffer, sizeof buffer);
        if (!line) break;
        const char* p = line;
        // Codes at the line start: an escape and its code byte each.
        while (p[0] == CTRL_ESCAPE && p[1])
            p += 2;
        for (; *p && words.size() < static_cast<size_t>(BOOKMARK_WORDS_MAX); p++) {
            uint8_t c = static_cast<uint8_t>(*p);
            if (c == '\n' || c == '\t' || c == ' ') {
                if (!blank) words.push_back(' ');
                blank = true;
            } else if (c >= 32 && c != 127) {
                words.push_back(static_cast<char>(c));
                blank = false;
            }
        }
    }
    stream->Seek(saved);
    words.resize(Utf8CutLength(words, words.size()));
    while (!words.empty() && words.back() == ' ')
        words.pop_back();
    return Utf8Replacing(words);
}

void DrawBookmarkRibbon(const BookmarkSession& session, TextRenderer* renderer, Display* display,
                        int32_t page, int32_t barHeight) {
    if (!PageHasBookmark(session, renderer, page) || barHeight <= BOOKMARK_RIBBON_NOTCH) return;
    int32_t x = display->m_width - BOOKMARK_RIBBON_WIDTH;
    FillRect(x, 0, BOOKMARK_RIBBON_WIDTH, barHeight, 255);
    // The notch: the middle column cut from the foot.
    FillRect(x + BOOKMARK_RIBBON_WIDTH / 2, barHeight - BOOKMARK_RIBBON_NOTCH, 1,
             BOOKMARK_RIBBON_NOTCH, 0);
}

void DrawBookmarkList(BookmarkSession* session, TextRenderer* renderer, Display* display,
                      int32_t barHeight) {
    if (!session->listOpen) return;
    const std::vector<int32_t>& positions = session->list.positions;
    int32_t count = static_cast<int32_t>(positions.size());
    int32_t rowHeight = RowHeight(renderer);
    int32_t rows = VisibleRows(renderer, display, barHeight);
    session->top = MenuScrollTop(session->top, session->selection, rows);
    int32_t listTop = barHeight + 1;
    FillRect(0, listTop, display->m_width, display->m_height - listTop, 0);
    Font** fonts = renderer->FontSetAt(0);
    for (int32_t row = 0; row < rows && session->top + row < count; row++) {
        int32_t i = session->top + row;
        int32_t y = listTop + row * rowHeight;
        if (i == session->selection) {
            FillRect(0, y, display->m_width, rowHeight, BOOKMARK_SELECTED_ENTRY);
        }
        std::string text =
            PageLabel(renderer, positions[i]) + "  " + FirstWordsAt(renderer, positions[i]);
        FitWidth(&text, fonts, display->m_width - 2 * BOOKMARK_LIST_X);
        int index = 0;
        DrawText(y + BOOKMARK_ROW_PADDING, text.c_str(), fonts, 1, &index, BOOKMARK_LIST_X);
    }
}
