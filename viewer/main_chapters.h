// Up and Down in a converted book, by the chapter marks in its text. The
// page index keeps the first CHAPTER_MAX chapters of a book, as it always
// has for the viewer's own kinds; a converted book has a chapter for every
// entry of its contents, often more, so its Up and Down go by the text
// positions where its chapters begin, each taken to the page that holds it.
#pragma once

#include <cstdint>
#include <vector>

class ITextStream;
class TextRenderer;

// A converted book's chapter starts, found once on the first Up or Down.
struct TextChapters {
    bool made = false;
    std::vector<int32_t> starts;  // the position right after each chapter mark, ascending
};

// The positions right after the stream's chapter marks (the escape byte and
// code 33 in the run of codes at a line start), where each chapter's first
// page begins, in order. The stream is left where it was.
std::vector<int32_t> ChapterStartsOf(ITextStream* stream);

// The page that CMD_PREV_CHAPTER or CMD_NEXT_CHAPTER leads to from page,
// with the rules of the page table, by the starts: Up goes to the first page
// of the chapter that holds page, or, on that page already, to the first page
// of the chapter before; Down goes to the first page of the next chapter
// (chapter 1 from a page before it). Nothing changes where there is no such
// chapter. Pages are laid out on the spot as far as the chapter sought.
int32_t ChapterPageInText(TextChapters* chapters, TextRenderer* renderer, int command,
                          int32_t page);
