// The contents view of the reading loop.
#include "viewer/main_contents.h"

#include <cstdio>
#include <cstring>

#include "base/codes.h"
#include "base/utf8.h"
#include "book/book.h"
#include "display/display.h"
#include "layout/textrenderer.h"
#include "type/type.h"
#include "viewer/main.h"
#include "viewer/main_find.h"

namespace {

// Rows are menu rows; each level of nesting indents a label this far.
const int CONTENTS_INDENT = 12;
const int CONTENTS_NUMBER_GAP = 8;  // between a label and its page number
// A chapter mark on a line of its own: its label is the next line with text,
// looked for this many lines on.
const int CONTENTS_LABEL_LINES = 4;
// The page numbers shown grow while the view is open this often at most.
const uint32_t CONTENTS_REDRAW_INTERVAL_MS = 250;
const int CONTENTS_CURRENT_X = 4;  // the mark of the chapter being read
const int CONTENTS_CURRENT_WIDTH = 4;
const char CONTENTS_EMPTY[] = "This book has no contents and no chapters.";

bool IsChapterLine(const char* line) {
    return line[0] == CTRL_ESCAPE && (uint8_t)line[1] == CC_CHAPTER;
}

void ChapterRows(ITextStream* stream, std::vector<ContentsEntry>* rows) {
    int32_t saved = stream->Tell();
    stream->Seek(0);
    int32_t at = stream->Tell();
    int wanting = 0;  // lines left to find the text of the last row
    char line[LINE_BUFFER_SIZE];
    while (stream->ReadLine(line, sizeof line) && rows->size() < (size_t)CONTENTS_ENTRIES_MAX) {
        if (IsChapterLine(line)) {
            // The chapter's first page begins after the mark.
            rows->push_back({0, at + 2, std::string()});
            wanting = CONTENTS_LABEL_LINES;
        }
        if (wanting > 0) {
            rows->back().label = PlainLabel(line);
            wanting = rows->back().label.empty() ? wanting - 1 : 0;
        }
        at = stream->Tell();
    }
    stream->Seek(saved);
}

}  // namespace

std::string PlainLabel(const char* line) {
    std::string label;
    for (const char* p = line; *p && *p != '\n' && *p != '\r'; ++p) {
        if (*p == CTRL_ESCAPE) {
            if (!p[1]) break;
            ++p;
        } else if (!IsFontSwitch((uint8_t)*p) && (uint8_t)*p >= 9) {
            label.push_back(*p == '\t' ? ' ' : *p);
        }
    }
    size_t start = label.find_first_not_of(' ');
    label.erase(0, start == std::string::npos ? label.size() : start);
    return label.substr(0, Utf8CutLength(label, CONTENTS_LABEL_MAX));
}

void MakeContentsRows(const Book* book, ITextStream* stream, std::vector<ContentsEntry>* rows) {
    rows->clear();
    if (book->m_kind == KIND_CONTAINER) {
        BookContents contents;
        std::string fault;
        ContentsFound found = ReadBookContents(book->m_path, &contents, &fault);
        if (found == CONTENTS_READ) {
            rows->swap(contents.entries);
            return;
        }
        if (found == CONTENTS_DAMAGED)
            fprintf(stderr, "%s: its contents are damaged (%s); listing its chapters\n",
                    book->m_path, fault.c_str());
    }
    ChapterRows(stream, rows);
}

int RowHolding(const std::vector<ContentsEntry>& rows, int32_t position) {
    int holding = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].position <= position) holding = (int)i;
    }
    return holding;
}

ContentsStep ContentsKey(ContentsView* view, uint32_t key, int visible) {
    int count = (int)view->rows.size();
    int step = visible > 1 ? visible - 1 : 1;
    switch (key) {
        case LIST_UP:
            view->selection--;
            break;
        case LIST_DOWN:
            view->selection++;
            break;
        case LIST_HOME:
            view->selection = 0;
            break;
        case LIST_END:
            view->selection = count - 1;
            break;
        case LIST_PAGE_UP:
            view->selection -= step;
            break;
        case LIST_PAGE_DOWN:
            view->selection += step;
            break;
        case LIST_RIGHT:
        case ' ':
        case LIST_ENTER:
            return count > 0 ? CONTENTS_GO : CONTENTS_STAY;
        case LIST_CLOSE:
        case 'c':
            return CONTENTS_CLOSE;
        default:
            break;
    }
    if (view->selection >= count) view->selection = count - 1;
    if (view->selection < 0) view->selection = 0;
    view->top = MenuScrollTop(view->top, view->selection, visible);
    return CONTENTS_STAY;
}

namespace {

// The entry's page once pagination has passed its position, else 0.
int32_t KnownPage(const TextRenderer* renderer, int32_t position) {
    bool reached = renderer->Complete() || renderer->PageStart(renderer->PageCount()) > position;
    return reached ? renderer->PageOfOffset(position) : 0;
}

// The menu's look in the colours in force: paper, a grey bar under the
// selection, the chapter being read marked at the left edge.
void DrawContents(const ContentsView& view, Display* display, const TextRenderer* renderer,
                  int current) {
    Font* fonts[1] = {BuiltinFontRecord()};
    int fontIndex = 0;
    SetPaletteRamp(g_bgCol, g_fgCol);
    display->BeginFrame();
    FillRect(0, 0, display->m_width, display->m_height, 0);
    int rows = MenuRowCount(display->m_height);
    if (view.rows.empty()) DrawText(MENU_TOP, CONTENTS_EMPTY, fonts, 1, &fontIndex, MENU_TEXT_X);
    for (int i = view.top; i < (int)view.rows.size() && i < view.top + rows; ++i) {
        const ContentsEntry& row = view.rows[i];
        int y = MENU_TOP + MENU_ROW_HEIGHT * (i - view.top);
        if (i == view.selection) FillRect(0, y, display->m_width, MENU_ROW_HEIGHT, MENU_BAR_ENTRY);
        if (i == current)
            FillRect(CONTENTS_CURRENT_X, y + 2, CONTENTS_CURRENT_WIDTH, MENU_ROW_HEIGHT - 4, 255);
        DrawText(y, row.label.c_str(), fonts, 1, &fontIndex,
                 MENU_TEXT_X + CONTENTS_INDENT * row.level);
        int32_t pageNumber = KnownPage(renderer, row.position);
        if (pageNumber <= 0) continue;
        char number[16];
        snprintf(number, sizeof number, "%d", pageNumber);
        int32_t width = DrawText(-1, number, fonts, 1, &fontIndex, 0);
        int32_t x = display->m_width - MENU_TEXT_X - width;
        FillRect(x - CONTENTS_NUMBER_GAP, y, display->m_width - x + CONTENTS_NUMBER_GAP,
                 MENU_ROW_HEIGHT, i == view.selection ? MENU_BAR_ENTRY : 0);
        DrawText(y, number, fonts, 1, &fontIndex, x);
    }
    display->EndFrame();
}

}  // namespace

// Keys already queued are answered before the next frame, as in the
// reading loop; while none waits, one page of pagination runs per step.
int ShowContents(ContentsView* view, const Book* book, Display* display, TextRenderer* renderer,
                 int32_t* page) {
    if (!view->made) {
        MakeContentsRows(book, renderer->Stream(), &view->rows);
        view->made = true;
    }
    int current = RowHolding(view->rows, renderer->PageStart(*page));
    view->selection = current < 0 ? 0 : current;
    view->top = 0;
    for (;;) {
        int visible = MenuRowCount(display->m_height);
        view->top = MenuScrollTop(view->top, view->selection, visible);
        DrawContents(*view, display, renderer, current);
        uint32_t drawnAt = SDL_GetTicks();
        int32_t shownTotal = renderer->PageCount();
        uint32_t key = 0;
        int command =
            ReadCommand(display, renderer->Complete() ? INPUT_LIST | INPUT_WAIT : INPUT_LIST, &key);
        while (command == CMD_NONE && !renderer->Complete()) {
            renderer->PaginateNext();
            if (renderer->PageCount() != shownTotal &&
                (renderer->Complete() || SDL_GetTicks() - drawnAt >= CONTENTS_REDRAW_INTERVAL_MS))
                break;
            command = ReadCommand(display, INPUT_LIST, &key);
        }
        for (; command != CMD_NONE; command = ReadCommand(display, INPUT_LIST, &key)) {
            if (command != CMD_LIST) return command;
            ContentsStep step = ContentsKey(view, key, MenuRowCount(display->m_height));
            if (step == CONTENTS_CLOSE) return CMD_NONE;
            if (step == CONTENTS_GO) {
                *page = PageHolding(renderer, view->rows[view->selection].position);
                return CMD_NONE;
            }
        }
    }
}
