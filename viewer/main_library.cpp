// The library view and its pass of the library loop.
#include "viewer/main_library.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <unordered_map>

#include "base/atomic_file.h"
#include "book/book.h"
#include "display/display.h"
#include "import/import.h"
#include "layout/reading_place.h"
#include "viewer/main.h"
#include "viewer/main_dirlist.h"
#include "viewer/main_import.h"
#include "viewer/main_style.h"

namespace {

const int LIBRARY_MARGIN = 16;         // left and right of every row, and above the first
const int LIBRARY_ROW_PADDING = 6;     // pixels of a row beyond the font's height
const size_t LIBRARY_FILTER_MAX = 64;  // bytes of a filter typed

// Lowers ASCII letters alone. The bytes of a UTF-8 sequence are 0x80 or above and pass unchanged,
// so the text stays valid, but "É" and "é" remain different when sorted or filtered.
std::string Folded(const std::string& text) {
    std::string folded = text;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    }
    return folded;
}

bool IndexExists(const std::string& name, time_t* modified) {
    struct stat info;
    if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    *modified = info.st_mtime;
    return true;
}

// An empty string stands for a path that BuildBookPath refused; callers test for it before they
// touch the file.
std::string BookPathOf(const char* bookDir, const std::string& name) {
    char path[BOOK_PATH_MAX];
    if (!BuildBookPath(bookDir, name.c_str(), path)) return "";
    return path;
}

// The steps run in order and stop at the first failure: the name is made, the file read, its bytes
// parsed. The parser's reason is dropped, since callers only ask whether there is a place.
bool ReadPlaceOf(const std::string& indexName, ReadingPlace* place) {
    char name[BOOK_INDEX_NAME_MAX];
    std::string bytes;
    const char* reason = nullptr;
    return ReadingPlaceName(indexName.c_str(), name, sizeof name) &&
           ReadRegularFileUpTo(name, READING_PLACE_SIZE, &bytes) &&
           ParseReadingPlace(bytes, place, &reason);
}

// The progress of one row, read when first shown, and traced then as
// "Progress: NAME<tab>TEXT".
void FillProgress(LibraryRow* row, const char* bookDir) {
    if (row->progressKnown) return;
    // Set before the reading, so a book whose progress cannot be found is not tried again at each
    // redraw.
    row->progressKnown = true;
    std::string path = BookPathOf(bookDir, row->name);
    row->progress = path.empty() ? ProgressText(false, 0, 0) : BookProgressText(path.c_str());
    fprintf(stderr, "Progress: %s\t%s\n", row->name.c_str(), row->progress.c_str());
}

std::vector<std::string> ListBookNames(const char* bookDir) {
    std::vector<std::string> names;
    std::string pattern = std::string(bookDir) + "/*";
    DirList* dir = OpenDirList(pattern.c_str());
    if (!dir) return names;
    while (const char* name = NextDirEntry(dir)) {
        // Hidden names are passed over, and once MENU_LIST_MAX names are held the rest of the
        // directory is read without being added.
        if (name[0] == '.' || names.size() >= size_t(MENU_LIST_MAX)) continue;
        names.push_back(name);
    }
    CloseDirList(dir);
    return names;
}

// A lost or damaged file is made again from what the directory still
// tells: a book with a page index has been opened, when the index was
// last written.
void RebuildLibraryFile(const char* bookDir, const std::vector<std::string>& names,
                        LibraryFile* file) {
    // The sort order is the one thing carried over from the damaged file; the reset on the next
    // line would lose it.
    LibrarySort sort = file->sort;
    *file = LibraryFile();
    file->sort = sort;
    for (const std::string& name : names) {
        std::string path = BookPathOf(bookDir, name);
        time_t modified = 0;
        // A book without a page index gets no record, which GatherLibraryRows treats as a book
        // known by its file name alone.
        if (path.empty() || !IndexExists(BookIndexName(path.c_str()), &modified)) continue;
        LibraryRecord record;
        record.name = name;
        record.opened = modified;
        std::string title, author;
        // The result is not tested: when the labels cannot be read both strings stay empty, and an
        // empty title makes the row fall back on the file name.
        ReadBookLabels(path.c_str(), &title, &author);
        record.title = CleanLibraryLabel(title);
        record.author = CleanLibraryLabel(author);
        file->records.push_back(record);
    }
}

struct ViewColours {
    int32_t paper;
    int32_t ink;
    int32_t bar;  // a light mix of the two
};

// Mixes the bar colour channel by channel, so that one channel cannot carry into the next. The
// difference may be negative, hence the signed arithmetic: with paper 255, ink 0 and an entry of
// 64, the channel is 255 + (-255 * 64 / 256) = 255 - 63 = 192.
ViewColours CurrentColours() {
    int32_t bar = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int32_t paper = g_bgCol >> shift & 0xFF;
        int32_t ink = g_fgCol >> shift & 0xFF;
        bar |= (paper + (ink - paper) * MENU_BAR_ENTRY / 256) << shift;
    }
    return ViewColours{g_bgCol & 0xFFFFFF, g_fgCol & 0xFFFFFF, bar};
}

// The numbers in shown are positions in rows, while selection and top are positions in shown: with
// shown {4, 9} and selection 1 the highlighted book is rows[9]. Sorting or replacing rows
// therefore makes shown stale until ApplyFilter has run again.
struct LibraryView {
    std::vector<LibraryRow> rows;  // every book, in sort order
    std::vector<int> shown;        // rows the filter lets through
    int selection = 0;             // within shown
    int top = 0;
    std::string filter;
    bool typing = false;
};

// Font slot 0 must be filled, as it is used without a test; slot 1 may be empty.
int RowHeight(FontSlots* fonts) {
    return (*fonts)[0]->height + LIBRARY_ROW_PADDING;
}

int VisibleRows(Display* display, FontSlots* fonts) {
    // The row taken off is the heading's. With a height of 600 and a font of 20, a row is 26 high,
    // 568 / 26 gives 21, and 20 remain for books. The result is at least 1, so that paging by this
    // number still moves the highlight in a tiny window.
    int rows = (display->m_height - 2 * LIBRARY_MARGIN) / RowHeight(fonts) - 1;
    return rows < 1 ? 1 : rows;
}

// The text cut with "..." to width pixels in font.
std::string Fitted(const std::string& text, Font* font, int width) {
    Font* fonts[1] = {font};
    int index = 0;
    // A y of -1 is how this file asks DrawText for a width; text that fits comes back unchanged,
    // without dots.
    if (DrawText(-1, text.c_str(), fonts, 1, &index, 0) <= width) return text;
    std::string cut = text;
    while (!cut.empty()) {
        // Bytes are dropped until the last one left is no continuation byte, then a lead byte left
        // without its sequence goes too, so the cut does not end inside a character: "aé" is 61 C3
        // A9, loses A9 here and C3 below, and leaves "a".
        do {
            cut.pop_back();
        } while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80);
        if ((static_cast<unsigned char>(cut.empty() ? 0 : cut.back()) & 0xC0) == 0xC0)
            cut.pop_back();
        std::string tried = cut + "...";
        // DrawText receives the index by address, so it is set back to the first font before each
        // new attempt.
        index = 0;
        if (DrawText(-1, tried.c_str(), fonts, 1, &index, 0) <= width) return tried;
    }
    // Reached when not even "..." fits, as with a width of zero or less, or when the text was
    // empty to begin with.
    return "";
}

void DrawLine(int y, const std::string& text, Font* font, int x) {
    Font* fonts[1] = {font};
    int index = 0;
    DrawText(y, text.c_str(), fonts, 1, &index, x);
}

int Measure(const std::string& text, Font* font) {
    Font* fonts[1] = {font};
    int index = 0;
    return DrawText(-1, text.c_str(), fonts, 1, &index, 0);
}

// Draws one whole frame from the view as it stands. The caller must have set top so that the
// selection is in sight. The view is not const because rows drawn for the first time have their
// progress filled in here.
void DrawView(LibraryView* view, Display* display, FontSlots* fonts, const char* bookDir,
              LibrarySort sort) {
    const ViewColours c = CurrentColours();
    Font* body = (*fonts)[0];
    // Without an italic font the body font serves for the heading, authors and progress.
    Font* italic = (*fonts)[1] ? (*fonts)[1] : body;
    int rowHeight = RowHeight(fonts);
    int rows = VisibleRows(display, fonts);
    SetPaletteRamp(c.paper, c.ink);
    display->BeginFrame();
    FillRect(0, 0, display->m_width, display->m_height, 0);
    std::string heading = "Library, by " + std::string(LIBRARY_SORT_NAMES[sort]);
    if (view->typing || !view->filter.empty())
        heading += "   /" + view->filter + (view->typing ? "_" : "");
    char count[32];
    snprintf(count, sizeof count, "%zu of %zu", view->shown.size(), view->rows.size());
    // The three margins are the left one, the right one and a gap before the count. In a window
    // 800 wide with a count of 60, the heading is cut to 800 - 48 - 60 = 692 pixels.
    DrawLine(
        LIBRARY_MARGIN,
        Fitted(heading, italic, display->m_width - 3 * LIBRARY_MARGIN - Measure(count, italic)),
        italic, LIBRARY_MARGIN);
    DrawLine(LIBRARY_MARGIN, count, italic,
             display->m_width - LIBRARY_MARGIN - Measure(count, italic));
    int width = display->m_width - 2 * LIBRARY_MARGIN;
    for (int i = view->top; i < int(view->shown.size()) && i < view->top + rows; i++) {
        LibraryRow& row = view->rows[view->shown[i]];
        // Reading progress opens files, so it is put off until a row comes into sight; a long
        // library then opens without waiting for the rows below.
        FillProgress(&row, bookDir);
        // The added 1 leaves the first row's height to the heading.
        int y = LIBRARY_MARGIN + rowHeight * (i - view->top + 1);
        bool selected = i == view->selection;
        // MENU_BAR_ENTRY is the same step between paper and ink from which CurrentColours mixes
        // c.bar. The ramp for the text then starts at that colour instead of paper, so that the
        // edges of the letters blend into the bar.
        if (selected) FillRect(0, y, display->m_width, rowHeight, MENU_BAR_ENTRY);
        SetPaletteRamp(selected ? c.bar : c.paper, c.ink);
        int progressWidth = Measure(row.progress, italic);
        // The progress text gets its full width first; title and author share what is left.
        int room = width - progressWidth - LIBRARY_MARGIN;
        std::string title = Fitted(row.label, body, room);
        int textY = y + LIBRARY_ROW_PADDING / 2;
        DrawLine(textY, title, body, LIBRARY_MARGIN);
        int titleWidth = Measure(title, body);
        // The author is left out when two margins or less remain after the title, where little
        // more than the dots would fit.
        if (!row.author.empty() && room - titleWidth > 2 * LIBRARY_MARGIN) {
            std::string author = Fitted(", " + row.author, italic, room - titleWidth);
            DrawLine(textY, author, italic, LIBRARY_MARGIN + titleWidth);
        }
        DrawLine(textY, row.progress, italic, display->m_width - LIBRARY_MARGIN - progressWidth);
        SetPaletteRamp(c.paper, c.ink);
    }
    if (view->shown.empty()) {
        DrawLine(LIBRARY_MARGIN + rowHeight, view->rows.empty() ? "No books" : "No book matches",
                 italic, LIBRARY_MARGIN);
    }
    display->EndFrame();
}

// Rebuilds shown from the filter and puts the highlight on the book named keep. If that book is
// filtered out or keep is empty, the first row is highlighted. The zeroed top is only a start:
// callers pass it through MenuScrollTop before drawing.
void ApplyFilter(LibraryView* view, const std::string& keep) {
    view->shown.clear();
    for (size_t i = 0; i < view->rows.size(); i++) {
        if (RowMatchesFilter(view->rows[i], view->filter)) view->shown.push_back(int(i));
    }
    view->selection = 0;
    for (size_t i = 0; i < view->shown.size(); i++) {
        if (view->rows[view->shown[i]].name == keep) view->selection = int(i);
    }
    view->top = 0;
}

// Empty when the filter lets no row through; ApplyFilter then finds no match and falls back on the
// first row.
std::string SelectedName(const LibraryView& view) {
    if (view.selection < 0 || view.selection >= int(view.shown.size())) return "";
    return view.rows[view.shown[view.selection]].name;
}

// The listing is traced as the book menu traces its own, in the order of
// the rows: "Reading DIR" with the directory, then ">>NAME" for each; then
// what the rows show, "Row: NAME<tab>LABEL<tab>AUTHOR" for each.
void TraceRows(const char* bookDir, const std::vector<LibraryRow>& rows) {
    fprintf(stderr, "Reading DIR %s\n", bookDir);
    for (const LibraryRow& row : rows)
        fprintf(stderr, ">>%s\n", row.name.c_str());
    for (const LibraryRow& row : rows)
        fprintf(stderr, "Row: %s\t%s\t%s\n", row.name.c_str(), row.label.c_str(),
                row.author.c_str());
}

enum ViewOutcome { VIEW_OPEN, VIEW_QUIT, VIEW_SWITCH };

// A key typed into the filter: characters extend it, Backspace shortens
// it, Enter ends the typing, Escape ends it and clears the filter.
void TypeIntoFilter(LibraryView* view, uint32_t character) {
    // Taken before the filter changes, because ApplyFilter rebuilds shown and the old selection
    // would then point at another book.
    std::string keep = SelectedName(*view);
    // Enter returns before ApplyFilter: the filter stays in force and the highlight stays where it
    // is.
    if (character == TEXT_ENTER) {
        view->typing = false;
        return;
    }
    if (character == TEXT_ESCAPE) {
        view->typing = false;
        view->filter.clear();
    } else if (character == TEXT_BACKSPACE) {
        // Continuation bytes go first and the byte before them after the loop, so one Backspace
        // removes a whole character: for E2 82 AC the loop takes AC and 82, and the last step E2.
        while (!view->filter.empty() &&
               (static_cast<unsigned char>(view->filter.back()) & 0xC0) == 0x80)
            view->filter.pop_back();
        if (!view->filter.empty()) view->filter.pop_back();
    } else if (character >= 32 && view->filter.size() < LIBRARY_FILTER_MAX) {
        // The size is tested before the character is added, so a filter of 63 bytes can still take
        // three more and end at 66. The zeroed array leaves a terminator behind the longest
        // sequence written here. For example 0xE9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six
        // bits are 0x29.
        char utf8[5] = {};
        if (character < 0x80) {
            utf8[0] = char(character);
        } else if (character < 0x800) {
            utf8[0] = char(0xC0 | character >> 6), utf8[1] = char(0x80 | (character & 0x3F));
        } else if (character < 0x10000) {
            utf8[0] = char(0xE0 | character >> 12), utf8[1] = char(0x80 | (character >> 6 & 0x3F));
            utf8[2] = char(0x80 | (character & 0x3F));
        }
        view->filter += utf8;
    }
    ApplyFilter(view, keep);
}

// Runs until a book is chosen, the view is switched or the viewer is to quit. The frame is drawn
// before waiting for a key, so each change made in one round is seen at the start of the next. It
// does not save the file; it sets *sortChanged and leaves that to the caller.
ViewOutcome RunView(LibraryView* view, Display* display, FontSlots* fonts, const char* bookDir,
                    LibraryFile* file, bool* sortChanged) {
    for (;;) {
        int rows = VisibleRows(display, fonts);
        // Taken anew each round, since typing or sorting may have rebuilt shown.
        int count = int(view->shown.size());
        view->top = MenuScrollTop(view->top, view->selection, rows);
        DrawView(view, display, fonts, bookDir, file->sort);
        uint32_t character = 0;
        // While a filter is typed, keys arrive as characters in CMD_TEXT; otherwise they are read
        // as the view's own commands.
        int flags = INPUT_WAIT | (view->typing ? INPUT_TEXT : INPUT_LIBRARY_KEYS);
        Command command = ReadCommand(display, flags, &character);
        switch (command) {
            case CMD_QUIT:
                return VIEW_QUIT;
            case CMD_TEXT:
                TypeIntoFilter(view, character);
                // Skips the limits below: count was taken before the filter changed, and
                // TypeIntoFilter has already left a selection that suits the new list.
                continue;
            case CMD_SWITCH_VIEW:
                return VIEW_SWITCH;
            case CMD_PREV_CHAPTER:
                view->selection--;
                break;
            case CMD_NEXT_CHAPTER:
                view->selection++;
                break;
            case CMD_SCROLL_UP:
                view->selection -= rows;
                break;
            case CMD_SCROLL_DOWN:
                view->selection += rows;
                break;
            case CMD_FIRST_PAGE:
                view->selection = 0;
                break;
            case CMD_LAST_PAGE:
                // This is -1 when no row is shown; the limits after the switch bring it back to 0.
                view->selection = count - 1;
                break;
            case CMD_SEARCH:
                view->typing = true;
                break;
            case CMD_SORT: {
                std::string keep = SelectedName(*view);
                file->sort = static_cast<LibrarySort>((file->sort + 1) % SORT_COUNT);
                *sortChanged = true;
                // Sorting moves the rows, so shown must be rebuilt at once, and the highlight
                // follows the book by name rather than staying at its old position.
                SortLibraryRows(&view->rows, file->sort);
                ApplyFilter(view, keep);
                break;
            }
            case CMD_NEXT_PAGE:
            case CMD_OPEN:
                // VIEW_OPEN is returned only when a row is shown, so the caller's SelectedName
                // gives a real name.
                if (count > 0) return VIEW_OPEN;
                break;
            default:
                break;
        }
        // The order matters for an empty list: the upper limit makes the selection -1, and the
        // next line then makes it 0.
        if (view->selection >= count) view->selection = count - 1;
        if (view->selection < 0) view->selection = 0;
    }
}

// Kept between passes: whether Tab chose the book menu, and the book
// last read, highlighted when the view comes back.
struct LibraryState {
    bool menu = false;
    std::string lastRead;
};
LibraryState g_library;

// Notes the book just read: when, and its title as it gives it now (a
// converted book has its cached copy only after its first opening).
void NoteBookRead(LibraryFile* file, const std::string& name, const char* path) {
    // Points into file->records. The one push_back below comes before the pointer is taken from
    // back(), and nothing is added afterwards, so it stays valid to the end.
    LibraryRecord* record = nullptr;
    for (LibraryRecord& r : file->records) {
        if (r.name == name) record = &r;
    }
    if (!record) {
        file->records.push_back(LibraryRecord());
        record = &file->records.back();
        record->name = name;
    }
    // Later than every other, so that it comes first even when two books
    // were left within the same second.
    int64_t latest = 0;
    for (const LibraryRecord& r : file->records)
        latest = r.opened > latest ? r.opened : latest;
    int64_t now = time(nullptr);
    // With the latest time 1000, a book left at 1000 gets 1001 and one left at 1005 gets 1005. A
    // clock set back is covered too, since the new time still passes the latest.
    record->opened = now > latest ? now : latest + 1;
    std::string title, author;
    // If the labels cannot be read, the record keeps its earlier title and author, but the new
    // time stands.
    if (!ReadBookLabels(path, &title, &author)) return;
    record->title = CleanLibraryLabel(title);
    record->author = CleanLibraryLabel(author);
}

// What the view's first frame needs.
struct LibraryScreen {
    LibraryFile file;
    LibraryView view;
    bool changed = false;  // the file is to be written again
};

// Whatever result is not LIBRARY_LOADED leads to a rebuild, and changed makes the view's pass
// write the rebuilt file out even if the user alters nothing.
void LoadOrRebuild(const char* bookDir, const std::vector<std::string>& names,
                   LibraryScreen* screen) {
    if (LoadLibraryFile(LIBRARY_FILE_NAME, &screen->file) == LIBRARY_LOADED) return;
    RebuildLibraryFile(bookDir, names, &screen->file);
    screen->changed = true;
}

// The file read (or rebuilt), the directory listed and joined with it, the
// rows sorted and traced, the highlight on keep, else on the book last
// opened.
void PrepareScreen(const char* bookDir, const std::string& lastRead, LibraryScreen* screen) {
    // Tidying comes first, so that labels and progress are looked up among the copies that remain.
    TidyImportCache(IMPORT_CACHE_DIR);
    std::vector<std::string> names = ListBookNames(bookDir);
    LoadOrRebuild(bookDir, names, screen);
    LibraryView& view = screen->view;
    bool dropped = false;
    view.rows = GatherLibraryRows(names, &screen->file, &dropped);
    // Either cause is enough to write the file; a rebuild noted by LoadOrRebuild must not be
    // cleared when no record was dropped.
    screen->changed = screen->changed || dropped;
    SortLibraryRows(&view.rows, screen->file.sort);
    std::string keep = lastRead;
    // At the first showing no book has been read yet, so the row with the greatest time is taken.
    // If no time is above 0, keep stays empty and the first row is highlighted.
    if (keep.empty()) {
        int64_t latest = 0;
        for (const LibraryRow& row : view.rows) {
            if (row.opened > latest) latest = row.opened, keep = row.name;
        }
    }
    // Must follow the sorting, as shown holds positions in the sorted rows.
    ApplyFilter(&view, keep);
    TraceRows(bookDir, view.rows);
}

}  // namespace

// Draws a single frame without reading a key or writing the library file. The result counts the
// books listed, not the rows that fit the window.
size_t ShowLibraryScreen(const char* bookDir, Display* display, FontSlots* fonts) {
    LibraryScreen screen;
    PrepareScreen(bookDir, "", &screen);
    screen.view.top = MenuScrollTop(0, screen.view.selection, VisibleRows(display, fonts));
    DrawView(&screen.view, display, fonts, bookDir, screen.file.sort);
    return screen.view.rows.size();
}

// Joins the directory's names with the file's records: the names decide which rows exist, the
// records add title, author and time. Records whose book is not among the names are dropped from
// *file, and *changed reports it.
std::vector<LibraryRow> GatherLibraryRows(const std::vector<std::string>& names, LibraryFile* file,
                                          bool* changed) {
    // The map points into file->records, which therefore must not be altered until the loop over
    // the names is done. Of two records with one name the later wins.
    std::unordered_map<std::string, const LibraryRecord*> byName;
    byName.reserve(file->records.size());
    for (const LibraryRecord& record : file->records)
        byName[record.name] = &record;
    std::vector<LibraryRow> rows;
    rows.reserve(names.size());
    std::vector<LibraryRecord> kept;
    for (const std::string& name : names) {
        LibraryRow row;
        row.name = name;
        row.label = name;
        auto found = byName.find(name);
        if (found != byName.end()) {
            const LibraryRecord& record = *found->second;
            if (!record.title.empty()) row.label = record.title;
            row.author = record.author;
            row.opened = record.opened;
            kept.push_back(record);
        }
        rows.push_back(std::move(row));
    }
    *changed = kept.size() != file->records.size();
    // With five records and two of their books gone, three are kept and replace the five. They
    // then stand in the order of the listing; if nothing was dropped, the file's own order is left
    // alone.
    if (*changed) file->records = std::move(kept);
    return rows;
}

void SortLibraryRows(std::vector<LibraryRow>* rows, LibrarySort sort) {
    struct Keyed {
        std::string label, author;
        LibraryRow* row;
    };
    // The folded keys are made once per row instead of at each comparison. They hold pointers into
    // *rows, so the rows stay in place during the sort and are moved out in order afterwards.
    std::vector<Keyed> keyed;
    keyed.reserve(rows->size());
    for (LibraryRow& row : *rows)
        keyed.push_back(Keyed{Folded(row.label), Folded(row.author), &row});
    std::stable_sort(keyed.begin(), keyed.end(), [sort](const Keyed& a, const Keyed& b) {
        // The latest time comes first. Equal times, such as those of books without a record, fall
        // through to the label.
        if (sort == SORT_RECENT && a.row->opened != b.row->opened)
            return a.row->opened > b.row->opened;
        if (sort == SORT_AUTHOR && a.author != b.author) {
            // Books without an author go last: "twain" against "" gives true and stays ahead, ""
            // against "twain" gives false. Both cannot be empty here, since they differ.
            if (a.author.empty() || b.author.empty()) return b.author.empty();
            return a.author < b.author;
        }
        if (a.label != b.label) return a.label < b.label;
        // Equal labels are settled by file name, so two copies of a book do not change places with
        // the order of the directory.
        return a.row->name < b.row->name;
    });
    std::vector<LibraryRow> sorted;
    sorted.reserve(rows->size());
    for (Keyed& k : keyed)
        sorted.push_back(std::move(*k.row));
    *rows = std::move(sorted);
}

// An index that counts no pages is treated like none. With 200 pages, page 0 gives "p. 1 of 200",
// page 199 "p. 199 of 200" and page 200 "read".
std::string ProgressText(bool indexed, int32_t page, int32_t pages) {
    if (!indexed || pages < 1) return "new";
    if (page >= pages) return "read";
    char text[40];
    snprintf(text, sizeof text, "p. %d of %d", page < 1 ? 1 : page, pages);
    return text;
}

// Prefers a page number and falls back on a percentage. The result is "new" when neither an index
// nor a saved place can be read.
std::string BookProgressText(const char* path) {
    std::string index = BookIndexName(path);
    if (index.empty()) return ProgressText(false, 0, 0);
    ReadingPlace place;
    bool placed = ReadPlaceOf(index, &place);
    std::string bytes;
    int32_t page = 0, pages = 0;
    bool indexed = false;
    if (ReadRegularFileUpTo(index.c_str(), INDEX_FILE_MAX, &bytes)) {
        // The saved place is looked up in the index first; the progress stored in the index itself
        // is asked for only when there is no place or the index has no page for it.
        indexed = (placed && IndexPageHolding(bytes, place.position, &page, &pages)) ||
                  ReadIndexProgress(bytes, &page, &pages);
    }
    // A percentage is given just when a place was read but no page could be found for it.
    return indexed || !placed ? ProgressText(indexed, page, pages)
                              : PlaceProgressText(place.position, place.textLength);
}

std::string PlaceProgressText(int32_t position, int32_t textLength) {
    // Widened before multiplying, since a 32-bit product would overflow for positions above
    // 21474836. Position 5000 of 20000 gives 25; a length of zero gives 0 instead of a division by
    // zero.
    int64_t percent = textLength > 0 ? int64_t(position) * 100 / textLength : 0;
    char text[16];
    // Held between 0 and 99, so a place at the very end still shows "99 %"; "read" is left to
    // books whose pages are known.
    snprintf(text, sizeof text, "%d %%", int(percent < 0 ? 0 : percent > 99 ? 99 : percent));
    return text;
}

// Each word of the filter must occur somewhere in the label or author, in whatever order: "twain
// tom" finds "Tom Sawyer" by "Mark Twain". An empty filter matches every row.
bool RowMatchesFilter(const LibraryRow& row, const std::string& filter) {
    // The newline keeps a word from matching across the end of the label and the start of the
    // author; a typed filter cannot contain one, as TypeIntoFilter takes no character below 32.
    std::string haystack = Folded(row.label) + "\n" + Folded(row.author);
    std::string words = Folded(filter);
    size_t at = 0;
    while (at < words.size()) {
        size_t end = words.find(' ', at);
        if (end == std::string::npos) end = words.size();
        // Two spaces in a row give an empty word, with end equal to at, which is skipped.
        if (end > at && haystack.find(words.substr(at, end - at)) == std::string::npos)
            return false;
        at = end + 1;
    }
    return true;
}

// An imported book's index name comes from its key, so the source must be readable; if it is not,
// the result is empty. Other books take their stem and ".ind" without the file being looked at.
std::string BookIndexName(const char* path) {
    char name[BOOK_INDEX_NAME_MAX];
    if (ImportFormatForName(path) != IMPORT_NONE) {
        ImportKey key;
        std::string error;
        if (!MakeImportKey(path, &key, &error)) return "";
        ImportIndexName(key, name);
        return name;
    }
    char stem[BOOK_STEM_MAX];
    FileStem(path, stem, sizeof stem);
    snprintf(name, sizeof name, "%s.ind", stem);
    return name;
}

// Empty when the labels cannot be read, since ReadBookLabels then leaves both strings as they
// were.
std::string BookTitle(const char* path) {
    std::string title, author;
    ReadBookLabels(path, &title, &author);
    return title;
}

// Sets both strings or neither. No conversion is started for their sake: an imported book without
// a cached copy returns false, and its labels become available after it has been opened once.
bool ReadBookLabels(const char* path, std::string* title, std::string* author) {
    std::string bookPath = path;
    if (ImportFormatForName(path) != IMPORT_NONE) {
        ImportKey key;
        std::string error;
        if (!MakeImportKey(path, &key, &error) || !FindCachedBook(IMPORT_CACHE_DIR, key, &bookPath))
            return false;
    } else {
        struct stat info;
        if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    }
    Book book(bookPath.c_str());
    if (!book.Ok()) return false;
    *title = book.m_title;
    *author = book.m_author;
    return true;
}

bool LibraryViewWanted(ConfigTable* config) {
    return strcmp(SettingText(config, "LIBRARY_VIEW"), "1") == 0;
}

// Makes one pass: the book menu or the library view, then the book chosen there. True asks for
// another pass and false ends the loop. Switching views only flips g_library.menu and returns
// true, so the other view appears on the next pass.
bool OfferLibraryView(ConfigTable* config, Display* display, FontSlots* fonts) {
    const char* bookDir = SettingText(config, "BOOK_DIR");
    std::string name;
    if (g_library.menu) {
        ShowStatus("Opening Menu", false);
        TidyImportCache(IMPORT_CACHE_DIR);
        int count = 0;
        char** list = ListDirectory(bookDir, &count);
        if (!list) AssertMessage("Coudn't read book directory", ".\\src\\main", 401);
        int choice = ChooseBook(count, list, true);
        // Copied into a string of its own, because the list is freed on the next line.
        if (choice >= 0) name = list[choice];
        FreeDirectoryList(list);
        if (choice == -1) return false;
        if (choice == MENU_SWITCH_VIEW) {
            g_library.menu = false;
            return true;
        }
    }
    LibraryScreen screen;
    if (!g_library.menu) {
        PrepareScreen(bookDir, g_library.lastRead, &screen);
        LibraryView& view = screen.view;
        LibraryFile& file = screen.file;
        bool& changed = screen.changed;
        ViewOutcome outcome = RunView(&view, display, fonts, bookDir, &file, &changed);
        // Written before the outcome is looked at, so a new sort order is kept on quitting or
        // switching as well as on opening a book.
        if (changed) SaveLibraryFile(LIBRARY_FILE_NAME, file);
        if (outcome == VIEW_QUIT) return false;
        if (outcome == VIEW_SWITCH) {
            g_library.menu = true;
            return true;
        }
        name = SelectedName(view);
    } else {
        // The menu needs no rows, but the library file is still loaded so that the reading can be
        // noted in it. The names serve a rebuild; records of books no longer there are not dropped
        // on this path.
        LoadOrRebuild(bookDir, ListBookNames(bookDir), &screen);
    }
    LibraryFile& file = screen.file;
    std::string path = BookPathOf(bookDir, name);
    if (path.empty()) return ShowNotice("Book path too long (127 characters at most)");
    bool goOn = ReadBook(path.c_str(), config, display, fonts);
    // Remembered, noted and saved whatever ReadBook returned, so the book last read is on record
    // even when the viewer is about to end.
    g_library.lastRead = name;
    NoteBookRead(&file, name, path.c_str());
    SaveLibraryFile(LIBRARY_FILE_NAME, file);
    return goOn;
}
