// The contents view: the book's table of contents over the page (its own,
// from a converted book's TOC chunk, else one row per chapter mark),
// moved through with the list keys, and the place it leads to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "book/book_contents.h"

struct Display;
class ITextStream;
class TextRenderer;
class Book;

// The rows of the view, made once per opened book on the first "c".
struct ContentsView {
    bool made = false;
    std::vector<ContentsEntry> rows;
    int selection = 0;
    int top = 0;
};

// A container book's TOC chunk (a damaged one is left out with one line on
// standard error), else one row per chapter mark of the stream, labelled
// with the chapter's first line of text. The stream is left where it was.
void MakeContentsRows(const Book* book, ITextStream* stream, std::vector<ContentsEntry>* rows);

// The line's text without line end, control codes and font switches, cut
// to CONTENTS_LABEL_MAX bytes at a character boundary.
std::string PlainLabel(const char* line);

// The last row that begins at or before position, or -1 (the chapter being
// read is the one of the page's first character).
int RowHolding(const std::vector<ContentsEntry>& rows, int32_t position);

// What one key does to the view: the selection moves (rows on one screen:
// `visible`), or the view closes, going to the selection or not.
enum ContentsStep { CONTENTS_STAY, CONTENTS_GO, CONTENTS_CLOSE };
ContentsStep ContentsKey(ContentsView* view, uint32_t key, int visible);

// Shows the view over *page until it closes; paginates while the user is
// idle, so that page numbers appear as pagination reaches them. A choice
// sets *page to the page holding the row's position. Returns CMD_NONE, or
// CMD_QUIT (the window was closed: SDL is shut down) or CMD_RELAYOUT (the
// window was resized; the reading loop lays the book out again).
int ShowContents(ContentsView* view, const Book* book, Display* display, TextRenderer* renderer,
                 int32_t* page);
