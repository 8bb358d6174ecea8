// Bookmarks in the reading loop: b marks the page shown (or clears its
// mark), a small ribbon at the right end of the title bar shows a marked
// page, and B lists the book's bookmarks over the page.
#pragma once

#include <cstdint>
#include <string>

#include "layout/bookmark_file.h"
#include "type/type.h"
#include "viewer/main.h"

struct Display;
class TextRenderer;

// The ribbon, in pixels: drawn in the text colour over the right end of
// the title bar, inside the blank the default title format ends with.
const int32_t BOOKMARK_RIBBON_WIDTH = 3;
const int32_t BOOKMARK_RIBBON_NOTCH = 2;  // rows of the notch at its foot

// The list: one row per bookmark in the normal body font, the page number
// then the page's first words.
const int32_t BOOKMARK_ROW_PADDING = 1;  // pixels above and below a row's text
const int32_t BOOKMARK_LIST_X = 8;       // left edge of the rows' text
const int32_t BOOKMARK_WORDS_MAX = 160;  // bytes of a page's first words read
const int BOOKMARK_SELECTED_ENTRY = 40;  // palette entry of the selected row's band

const char NOTICE_BOOKMARKS_FULL[] = "A book keeps at most 1000 bookmarks: remove one first";
const char NOTICE_NO_BOOKMARKS[] = "No bookmarks in this book";
const char NOTICE_BOOKMARKS_UNSAVED[] = "The bookmarks could not be written";

// The bookmarks of one book while it is read, and the list over the page.
struct BookmarkSession {
    char fileName[BOOK_INDEX_NAME_MAX] = {};  // empty: bookmarks are not kept
    BookmarkList list;
    bool listOpen = false;
    int32_t selection = 0;  // index into list.positions
    int32_t top = 0;        // the first row shown
};

// Reads the bookmark file beside the index (indexName's ".ind" replaced by
// ".bmk") for a text of textLength bytes. A damaged or foreign file is
// ignored (one line on standard error) and left as it is until the reader
// changes the bookmarks.
void OpenBookmarks(BookmarkSession* session, const char* indexName, int32_t textLength);
// Whether a bookmark lies on page: from its start up to the next page's
// start (to the end of the text on the last page).
bool PageHasBookmark(const BookmarkSession& session, TextRenderer* renderer, int32_t page);
// b: clears every bookmark of page when it has one, else bookmarks its
// start; the file is written at once. A notice for the prompt line, or null.
const char* ToggleBookmark(BookmarkSession* session, TextRenderer* renderer, int32_t page);
// B: opens the list with the last bookmark at or before page selected. A
// notice instead when there are none.
const char* OpenBookmarkList(BookmarkSession* session, TextRenderer* renderer, int32_t page);
// A key of the open list (a ListKey or a typed character): Up, Down, Home,
// End, Page Up and Page Down move the selection, Enter closes the list and
// gives the selected bookmark's page, Delete removes it (and writes the
// file), Escape and B close the list. The page to show next.
int32_t AnswerBookmarkList(BookmarkSession* session, TextRenderer* renderer, Display* display,
                           uint32_t key, int32_t page, const char** notice);
// The ribbon when page has a bookmark, after the title bar is drawn; and
// the open list over the page below the title bar. Inside the frame bracket.
void DrawBookmarkRibbon(const BookmarkSession& session, TextRenderer* renderer, Display* display,
                        int32_t page, int32_t barHeight);
void DrawBookmarkList(BookmarkSession* session, TextRenderer* renderer, Display* display,
                      int32_t barHeight);

// Rows of the list that fit below a title bar of barHeight on a page of
// height, rows of rowHeight (at least one).
int32_t BookmarkRowCount(int32_t height, int32_t barHeight, int32_t rowHeight);
// The first words of the text at position: control codes passed over,
// line ends read as blanks, at most BOOKMARK_WORDS_MAX bytes (cut on a
// character). The stream's position is kept.
std::string FirstWordsAt(TextRenderer* renderer, int32_t position);
