// The reading loop of one book: open it, show it page by page under its
// title bar, paginate while the user is idle, save the page index.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "base/codes.h"
#include "book/book.h"
#include "display/display.h"
#include "viewer/main.h"
#include "viewer/main_bookmarks.h"
#include "viewer/main_chapters.h"
#include "viewer/main_import.h"
#include "viewer/main_find.h"
#include "viewer/main_contents.h"
#include "viewer/main_pictures.h"
#include "viewer/main_style.h"
#include "settings/settings.h"
#include "type/font_chain.h"
#include "layout/reading_place.h"
#include "layout/textrenderer.h"
#include "type/type.h"

namespace {

// Opens path for reading ("rb") only when it is a regular file: opening a
// FIFO for reading would block until a writer appears.
FILE* OpenRegularFile(const char* path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}

// What one call of ReadBook holds open, released in this order: the
// renderer with its page table, the pictures whose sizes it borrows, the
// title bar, the stream, the book (which closes the container's chunk
// file).
struct OpenBook {
    Book* book = nullptr;
    ITextStream* stream = nullptr;
    TextRenderer* renderer = nullptr;
    BookPictureView* pictures = nullptr;
    TitleBar* titleBar = nullptr;

    ~OpenBook() {
        delete renderer;
        delete pictures;
        delete titleBar;
        delete stream;
        delete book;
    }
};

// The stem names the index file. FileStem cuts it to the buffer, so the
// name with ".ind" always fits its own.
void IndexFileName(const char* path, char* name) {
    char stem[BOOK_STEM_MAX];
    FileStem(path, stem, sizeof stem);
    snprintf(name, BOOK_INDEX_NAME_MAX, "%s.ind", stem);
}

// The title bar is drawn again while pagination runs at most this often,
// so that the total it shows grows a few times a second at no cost to the
// pagination, and once more when pagination completes.
const uint32_t TITLE_REDRAW_INTERVAL_MS = 250;

// The 1-based chapter n's first page, or -1 when there is no such chapter
// or its entry is negative.
int32_t ChapterStart(const TextRenderer* renderer, int32_t n) {
    int32_t start = renderer->ChapterPage(n);
    return start >= 0 ? start : -1;
}

// Up: back to the first page of the current chapter, or, when already on
// it, to the first page of the chapter before.
int32_t PreviousChapterPage(const TextRenderer* renderer, int32_t page) {
    int32_t chapter = renderer->CurrentChapter();
    int32_t start = ChapterStart(renderer, chapter);
    if (start != page) return start >= 0 ? start : page;
    int32_t previous = ChapterStart(renderer, chapter - 1);
    return previous >= 0 ? previous : page;
}

int32_t NextChapterPage(const TextRenderer* renderer, int32_t page) {
    int32_t start = ChapterStart(renderer, renderer->CurrentChapter() + 1);
    return start >= 0 ? start : page;
}

// The reading place is the first character of the page shown: pagination
// starts again from the top and runs on the spot up to the page that holds
// it; idle steps go on from there.
int32_t Relayout(TextRenderer* renderer, int32_t page) {
    int32_t place = renderer->PageStart(page);
    renderer->Relayout();
    renderer->PaginateNext();
    return PageHolding(renderer, place);
}

int32_t ClampPage(const TextRenderer* renderer, int32_t page) {
    if (page < 1) page = 1;
    if (page > renderer->PageCount()) page = renderer->PageCount();
    return page;
}

void DrawPage(OpenBook* open, Display* display, int32_t page, const FindSession& find,
              BookmarkSession* bookmarks) {
    static const char EMPTY_TEXT[1] = "";
    TextRenderer* renderer = open->renderer;
    display->BeginFrame();
    FillRect(0, 0, display->m_width, display->m_height, 0);
    renderer->RenderPage(page, true);
    DrawPagePictures(open->pictures, *renderer, display);
    open->titleBar->SetNumber('p', page);
    open->titleBar->SetNumber('P', renderer->PageCount());
    open->titleBar->SetText('T', EMPTY_TEXT);
    open->titleBar->Draw();
    Font* barFont = open->titleBar->fontCount > 0 ? open->titleBar->fonts[0] : nullptr;
    int32_t barHeight = barFont ? barFont->height : 0;
    DrawBookmarkRibbon(*bookmarks, renderer, display, page, barHeight);
    DrawBookmarkList(bookmarks, renderer, display, barHeight);
    DrawPromptLine(find, display, renderer->FontSetAt(0));
    display->EndFrame();
}

// Whether the page of a loaded table that starts at entry `first` lays out
// over the text to where the table says the next page starts (or to the
// end of the text, for the last page): laid out by a renderer of its own,
// so that the reader's state stays as the index left it.
bool PageFits(TextRenderer* scratch, const TextRenderer* loaded, int32_t page) {
    int32_t stop = 0;
    bool more = scratch->LayOutPageFrom(loaded->PageEntryAt(page), &stop);
    uint32_t start = static_cast<uint32_t>(loaded->PageStart(page));
    uint32_t end = static_cast<uint32_t>(stop);
    // The last page ends where pagination stopped: at the end of the text,
    // or where the next start would not advance or fit in 24 bits.
    if (page == loaded->PageCount()) return !more || end <= start || end > PAGE_OFFSET_MASK;
    return more && end == static_cast<uint32_t>(loaded->PageStart(page + 1));
}

// A page index can come from another text: two forms of one text share
// their index, and either may have changed since. Its first page, the
// page it opens at and its last page must fit the text being opened.
bool IndexFitsText(TextRenderer* renderer, FontSlots* fonts, Display* display,
                   ConfigTable* config) {
    TextRenderer* scratch =
        new (std::nothrow) TextRenderer(fonts, display, renderer->Stream());
    if (!scratch) return false;
    scratch->SetTextCodes(renderer->TextCodes());
    scratch->SetPictures(renderer->Pictures(), renderer->PictureCount());
    ApplySettings(scratch, config);
    bool fits = true;
    for (int32_t page : {1, renderer->CurrentPage(), renderer->PageCount()}) {
        if (fits) fits = PageFits(scratch, renderer, page);
    }
    delete scratch;
    return fits;
}

// Opening steps 3 to 14: stream, renderer, title bar, settings, the index
// file, the book's colours and the first page. False when memory ran out.
bool OpenReader(OpenBook* open, const char* indexName, ConfigTable* config, Display* display,
                FontSlots* fonts) {
    open->stream = open->book->OpenStream();
    if (!open->stream) return false;
    open->pictures = new (std::nothrow) BookPictureView;
    if (!open->pictures) return false;
    OpenBookPictures(open->book->m_path, open->book->m_textCodes, open->pictures);
    ShowStatus("Creating renderer", false);
    open->renderer = new (std::nothrow) TextRenderer(fonts, display, open->stream);
    if (!open->renderer) return false;
    TextRenderer* renderer = open->renderer;
    renderer->SetTextCodes(open->book->m_textCodes);
    LendPictureSizes(*open->pictures, renderer);
    renderer->SetColours(g_fgCol, g_bgCol);
    // The renderer starts on the white-to-black ramp; the status lines
    // after it keep to a colour scheme chosen with t.
    if (ColourSchemeOf(g_fgCol, g_bgCol) > 0) SetPaletteRamp(g_bgCol, g_fgCol);
    open->titleBar = new (std::nothrow)
        TitleBar(SettingText(config, "TITLEBAR"), display, *fonts, FONT_SLOT_COUNT);
    if (!open->titleBar) return false;
    open->titleBar->SetText('t', open->book->m_title);
    ApplySettings(renderer, config);
    ShowStatus("Loading Index", false);
    FILE* index = OpenRegularFile(indexName);
    if (index && renderer->LoadIndex(index) && !IndexFitsText(renderer, fonts, display, config)) {
        // Set aside: the book is paginated afresh and its own index
        // replaces this one once complete.
        fprintf(stderr, "%s does not fit the text; paginating again\n", indexName);
        delete open->renderer;
        open->renderer = new (std::nothrow) TextRenderer(fonts, display, open->stream);
        if (!open->renderer) return false;
        renderer = open->renderer;
        renderer->SetTextCodes(open->book->m_textCodes);
        LendPictureSizes(*open->pictures, renderer);
        renderer->SetColours(g_fgCol, g_bgCol);
        ApplySettings(renderer, config);
    }
    ShowStatus("Screen Init", false);
    SetPaletteRamp(g_bgCol, g_fgCol);
    return true;
}

bool IdleStepLeft(const TextRenderer* renderer, bool indexUnsaved) {
    return !renderer->Complete() || indexUnsaved;
}

// While a prompt or the bookmark list is open every key goes to it;
// otherwise the find keys join the keys of the table. With wait set the
// loop rests in the event wait.
Command ReadReaderCommand(Display* display, const FindSession& find,
                          const BookmarkSession& bookmarks, bool wait, uint32_t* character) {
    int flags = find.prompt != PROMPT_NONE ? INPUT_TEXT
                : bookmarks.listOpen       ? INPUT_LIST
                                           : INPUT_FIND_KEYS;
    if (wait) flags |= INPUT_WAIT;
    return ReadCommand(display, flags, character);
}

// Whether the frame is drawn again for the title bar's page total: when
// pagination has just completed, or the total has grown and the last
// frame is TITLE_REDRAW_INTERVAL_MS old.
bool TitleRedrawDue(const TextRenderer* renderer, int32_t shownTotal, uint32_t drawnAt) {
    if (renderer->PageCount() == shownTotal) return false;
    return renderer->Complete() || SDL_GetTicks() - drawnAt >= TITLE_REDRAW_INTERVAL_MS;
}

// The page to open on: the one holding the place kept beside the index,
// which outlives an index set aside for other fonts or another page size;
// else the index's own page, or page 1.
int32_t OpeningPage(TextRenderer* renderer, const char* placeName) {
    ReadingPlace place;
    int32_t length = renderer->Stream()->Length();
    if (LoadReadingPlace(placeName, length, &place) != PLACE_LOADED) return renderer->CurrentPage();
    return PageHolding(renderer, place.position);
}

// The place is kept when it has moved since the book was opened, so a
// place file is only written when the reader has changed something.
void KeepReadingPlace(const TextRenderer* renderer, const char* placeName, int32_t openedAt) {
    int32_t position = renderer->PageStart(renderer->CurrentPage());
    if (position == openedAt) return;
    SaveReadingPlace(placeName, ReadingPlace{renderer->Stream()->Length(), position});
}

const char NOTICE_NO_FONTS[] = "The fonts of that text size are not in FONT_DIR";

// + and -: the next or the previous text size step, from the step the
// settings name (the default one for fonts of the user's own choosing).
// The reading place is kept as on any relayout; at either end of the
// steps nothing changes.
int32_t ChangeTextSize(FindSession* find, TextRenderer* renderer, ConfigTable* config,
                       FontSlots* fonts, int delta, int32_t page) {
    int step = TextSizeStepOf(config);
    if (step < 0) step = TEXT_SIZE_DEFAULT_STEP;
    int next = step + delta;
    if (next < 0 || next >= TEXT_SIZE_STEP_COUNT) return page;
    if (!ApplyTextSizeStep(config, fonts, next)) {
        find->notice = NOTICE_NO_FONTS;
        return page;
    }
    return Relayout(renderer, page);
}

// t: the scheme after the one in force (day after colours of the user's
// own choosing). The page and its breaks stay.
void NextColourScheme(TextRenderer* renderer, ConfigTable* config) {
    int scheme = ColourSchemeOf(g_fgCol, g_bgCol);
    ApplyColourScheme(config, (scheme + 1) % COLOUR_SCHEME_COUNT);
    renderer->SetColours(g_fgCol, g_bgCol);
    SetPaletteRamp(g_bgCol, g_fgCol);
}

// A notice on the prompt line stands until the next command. A converted
// book (chapters not null) goes from chapter to chapter by its text.
int32_t PageAfterFindCommand(FindSession* find, BookmarkSession* bookmarks,
                             TextRenderer* renderer, ConfigTable* config, FontSlots* fonts,
                             TextChapters* chapters, int command, uint32_t character,
                             int32_t page) {
    if (command != CMD_TEXT) find->notice = nullptr;
    switch (command) {
        case CMD_PREV_CHAPTER:
        case CMD_NEXT_CHAPTER:
            if (chapters) return ChapterPageInText(chapters, renderer, command, page);
            return PageAfterCommand(renderer, command, page);
        case CMD_BOOKMARK:
            find->notice = ToggleBookmark(bookmarks, renderer, page);
            return page;
        case CMD_BOOKMARKS:
            find->notice = OpenBookmarkList(bookmarks, renderer, page);
            return page;
        case CMD_LIST:
            return AnswerBookmarkList(bookmarks, renderer, g_display, character, page,
                                      &find->notice);
        case CMD_LARGER:
        case CMD_SMALLER:
            return ChangeTextSize(find, renderer, config, fonts, command == CMD_LARGER ? 1 : -1,
                                  page);
        case CMD_COLOURS:
            NextColourScheme(renderer, config);
            return page;
        case CMD_SEARCH:
            OpenPrompt(find, PROMPT_SEARCH);
            return page;
        case CMD_GOTO:
            OpenPrompt(find, PROMPT_GOTO);
            return page;
        case CMD_SEARCH_NEXT:
        case CMD_SEARCH_PREV:
            FindAgain(find, renderer, command == CMD_SEARCH_NEXT, &page);
            return page;
        case CMD_TEXT:
            TypeIntoPrompt(find, renderer, character, &page);
            return page;
        default:
            return PageAfterCommand(renderer, command, page);
    }
}

}  // namespace

const char* SettingText(ConfigTable* config, const char* key) {
    const char** value = config->Get(key);
    return value && *value ? *value : "";
}

const char* FontFallbackList(ConfigTable* config) {
    // Get enters an absent key with a null value.
    const char** value = config->Get("FONT_FALLBACK");
    return value && *value ? *value : FONT_FALLBACK_DEFAULT;
}

// A geometry setting read with atoi's rules. No usable margin or line space
// comes near SETTING_NUMBER_LIMIT; holding values to it keeps the layout's
// sums of margins, widths and line heights far from overflowing.
int32_t SettingNumber(ConfigTable* config, const char* key) {
    long value = strtol(SettingText(config, key), nullptr, 10);
    if (value > SETTING_NUMBER_LIMIT) return SETTING_NUMBER_LIMIT;
    if (value < -SETTING_NUMBER_LIMIT) return -SETTING_NUMBER_LIMIT;
    return static_cast<int32_t>(value);
}

// Margins, line spacing and the alignment mode from the settings. A right
// or bottom margin of -1 repeats the left or top one; other values stand.
void ApplySettings(TextRenderer* renderer, ConfigTable* config) {
    int32_t left = SettingNumber(config, "MARGIN_LEFT");
    int32_t right = SettingNumber(config, "MARGIN_RIGHT");
    int32_t top = SettingNumber(config, "MARGIN_TOP");
    int32_t bottom = SettingNumber(config, "MARGIN_BOTTOM");
    renderer->SetMargins(
        PageMargins{left, right == -1 ? left : right, top, bottom == -1 ? top : bottom});
    renderer->SetLineSpace(SettingNumber(config, "LINESPACE"));
    bool justified = strcmp(SettingText(config, "ALIGN"), "justified") == 0;
    renderer->SetAlignMode(justified ? ALIGN_JUSTIFIED : ALIGN_LEFT);
}

bool ShowNotice(const char* text) {
    ShowStatus(text, false);
    Command command;
    do {
        command = WaitCommand(g_display);
    } while (command < 0);
    return command != CMD_QUIT;
}

int32_t PageAfterCommand(TextRenderer* renderer, int command, int32_t page) {
    switch (command) {
        case CMD_PREV_CHAPTER:
            return PreviousChapterPage(renderer, page);
        case CMD_PREV_PAGE:
            return page - 1;
        case CMD_NEXT_CHAPTER:
            return NextChapterPage(renderer, page);
        case CMD_NEXT_PAGE:
            return page + 1;
        case CMD_FIRST_PAGE:
            return 1;
        case CMD_LAST_PAGE:
            return renderer->PageCount();
        case CMD_RELAYOUT:
            return Relayout(renderer, page);
        default:
            return page;
    }
}

bool ReadBook(const char* path, ConfigTable* config, Display* display, FontSlots* fonts,
              bool namedOnCommandLine) {
    // A FIFO, a device or a directory chosen from the menu is refused
    // before anything opens it: opening a FIFO would wait for a writer.
    if (IsNotRegularFile(path)) {
        const char* fault = BookFileFault(path);
        std::string notice = "Cannot open " + std::string(path) + ": " +
                             (fault ? fault : "not a regular file");
        fprintf(stderr, "%s\n", notice.c_str());
        return ShowNotice(notice.c_str());
    }
    // Books of other formats are read from their converted copy, which
    // outlives the book built over it.
    ImportedCopy imported;
    bool isImported = ImportFormatForName(path) != IMPORT_NONE;
    if (isImported) {
        std::string notice;
        SetConversionSettings(ConversionSettingsFrom(config));
        switch (PrepareImportedBook(path, ConvertWithSettings, &imported, &notice)) {
            case PREPARE_READY:
                break;
            case PREPARE_UNREADABLE:
                return ShowNotice(notice.c_str());
            case PREPARE_CLOSED:
                return false;
            case PREPARE_STOPPED:
                // Escape leaves the conversion for the menu, or ends the
                // program when there is no menu to go back to yet.
                if (!namedOnCommandLine) return true;
                CloseDisplay();
                return false;
        }
    }
    OpenBook open;
    open.book = new (std::nothrow) Book(isImported ? imported.bookPath.c_str() : path);
    if (isImported && open.book && !open.book->Ok()) {
        std::string notice = "Cannot open " + std::string(path) + ": its converted copy is damaged";
        return ShowNotice(notice.c_str());
    }
    if (!open.book || !open.book->Ok()) AssertFail("book->Ok()", ".\\src\\main", 125);
    char indexName[BOOK_INDEX_NAME_MAX];
    if (isImported) {
        snprintf(indexName, sizeof indexName, "%s", imported.indexName);
    } else {
        IndexFileName(path, indexName);
    }
    fprintf(stderr, "SAVENAME:%s\n", indexName);
    if (!OpenReader(&open, indexName, config, display, fonts)) {
        return ShowNotice("Not enough memory to open the book");
    }
    TextRenderer* renderer = open.renderer;
    char placeName[BOOK_INDEX_NAME_MAX];
    if (!ReadingPlaceName(indexName, placeName, sizeof placeName)) placeName[0] = 0;
    int32_t page = placeName[0] ? OpeningPage(renderer, placeName) : renderer->CurrentPage();
    int32_t openedAt = renderer->PageStart(page);
    BookmarkSession bookmarks;
    OpenBookmarks(&bookmarks, indexName, renderer->Stream()->Length());
    ShowStatus("Processing first page", false);
    renderer->PaginateNext();
    ShowStatus("Entering mainloop", false);

    bool indexUnsaved = true;
    FindSession find;
    ContentsView contents;
    TextChapters textChapters;
    bool converted = (open.book->m_textCodes & TEXT_CODES_CONVERTED) != 0;
    int command;
    for (;;) {
        page = ClampPage(renderer, page);
        DrawPage(&open, display, page, find, &bookmarks);
        int32_t shownTotal = renderer->PageCount();
        uint32_t drawnAt = SDL_GetTicks();
        uint32_t character = 0;
        command = ReadReaderCommand(display, find, bookmarks, !IdleStepLeft(renderer, indexUnsaved),
                                    &character);
        // Idle steps: one page of pagination each, then the one save; then
        // the loop rests until the next event.
        while (command == CMD_NONE) {
            if (!renderer->Complete()) {
                renderer->PaginateNext();
                if (TitleRedrawDue(renderer, shownTotal, drawnAt)) {
                    DrawPage(&open, display, page, find, &bookmarks);
                    shownTotal = renderer->PageCount();
                    drawnAt = SDL_GetTicks();
                }
            } else if (indexUnsaved) {
                renderer->SaveIndex(indexName);
                indexUnsaved = false;
            }
            command = ReadReaderCommand(display, find, bookmarks,
                                        !IdleStepLeft(renderer, indexUnsaved), &character);
        }
        // Every key already queued is answered before the next frame, so
        // that keys faster than frames are never lost to a full queue. The
        // page moved to is the current one, for the next key and the index,
        // as if it had been drawn.
        while (command != CMD_NONE && command != CMD_QUIT && command != CMD_MENU) {
            if (command == CMD_CONTENTS)
                command = ShowContents(&contents, open.book, display, renderer, &page);
            if (command == CMD_QUIT) break;
            TextChapters* chapters = converted ? &textChapters : nullptr;
            page = ClampPage(renderer, PageAfterFindCommand(&find, &bookmarks, renderer, config,
                                                            fonts, chapters, command, character,
                                                            page));
            renderer->SetCurrentPage(page);
            command = ReadReaderCommand(display, find, bookmarks, false, &character);
        }
        if (command == CMD_QUIT || command == CMD_MENU) break;
    }
    printf("%d\n", command);
    fflush(stdout);
    renderer->SaveIndex(indexName);
    if (placeName[0]) KeepReadingPlace(renderer, placeName, openedAt);
    return command == CMD_MENU;
}
