// Up and Down in a converted book, by the chapter marks in its text.
#include "viewer/main_chapters.h"

#include <algorithm>

#include "base/codes.h"
#include "book/book.h"
#include "display/display.h"
#include "layout/textrenderer.h"
#include "viewer/main_find.h"

namespace {

// The offset right after the line's chapter mark, or -1: the mark may
// follow other codes of the line's run, as the layout engine reads them.
int32_t AfterChapterMark(const char* line) {
    int32_t at = 0;
    while (line[at] == CTRL_ESCAPE && line[at + 1] != 0) {
        int code = static_cast<signed char>(line[at + 1]);
        at += 2;
        if (code == CC_CHAPTER) return at;
        if (code == CC_MARK) return -1;
    }
    return -1;
}

}  // namespace

std::vector<int32_t> ChapterStartsOf(ITextStream* stream) {
    std::vector<int32_t> starts;
    int32_t saved = stream->Tell();
    stream->Seek(0);
    int32_t at = stream->Tell();
    bool lineStart = true;  // a line longer than the buffer goes on in the next read
    char line[LINE_BUFFER_SIZE];
    while (char* read = stream->ReadLine(line, sizeof line)) {
        int32_t after = lineStart ? AfterChapterMark(read) : -1;
        if (after >= 0) starts.push_back(at + after);
        int32_t next = stream->Tell();
        if (next <= at) break;  // a stream that does not advance
        size_t length = (size_t)(next - at);
        lineStart = length < sizeof line && read[length - 1] == '\n';
        at = next;
    }
    stream->Seek(saved);
    return starts;
}

namespace {

// Chapter k (from 0) begins on the page that holds its start. A page that
// fills just before a mark may be followed by one that begins at the mark
// line itself, so pages are compared, not positions.
int32_t StartPage(TextRenderer* renderer, const std::vector<int32_t>& starts, size_t k) {
    return PageHolding(renderer, starts[k]);
}

int32_t NextChapter(TextRenderer* renderer, const std::vector<int32_t>& starts, int32_t page) {
    auto after = std::upper_bound(starts.begin(), starts.end(), renderer->PageStart(page));
    for (size_t k = (size_t)(after - starts.begin()); k < starts.size(); k++) {
        int32_t start = StartPage(renderer, starts, k);
        if (start > page) return start;
    }
    return page;
}

// The chapter that holds page is the last one beginning on it or before.
int32_t PreviousChapter(TextRenderer* renderer, const std::vector<int32_t>& starts,
                        int32_t page) {
    auto after = std::upper_bound(starts.begin(), starts.end(), renderer->PageStart(page));
    long holding = (long)(after - starts.begin()) - 1;
    if (holding + 1 < (long)starts.size() && StartPage(renderer, starts, holding + 1) == page)
        holding++;
    if (holding < 0) return page;
    int32_t start = StartPage(renderer, starts, holding);
    if (start != page) return start;
    return holding > 0 ? StartPage(renderer, starts, holding - 1) : page;
}

}  // namespace

int32_t ChapterPageInText(TextChapters* chapters, TextRenderer* renderer, int command,
                          int32_t page) {
    if (!chapters->made) {
        chapters->starts = ChapterStartsOf(renderer->Stream());
        chapters->made = true;
    }
    if (command == CMD_NEXT_CHAPTER) return NextChapter(renderer, chapters->starts, page);
    if (command == CMD_PREV_CHAPTER) return PreviousChapter(renderer, chapters->starts, page);
    return page;
}
