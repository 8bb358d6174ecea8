// Search and go-to: the prompt line, running a search or a go-to, and
// turning a text position into a page of the page table.
#include "viewer/main_find.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "base/utf8.h"
#include "book/book.h"
#include "display/display.h"
#include "viewer/main.h"
#include "layout/textrenderer.h"
#include "type/type.h"

namespace {

const char NOTICE_NOT_FOUND[] = "Not found";
const char NOTICE_NO_NEXT[] = "No further match";
const char NOTICE_NO_PREVIOUS[] = "No earlier match";
const char NOTICE_NO_PHRASE[] = "Nothing searched yet: press / first";
const char NOTICE_BAD_TARGET[] = "Type a page number, or a number and %";
const char NOTICE_NO_MEMORY[] = "Not enough memory to search this book";
const char NOTICE_TOO_LONG[] = "A phrase of 256 characters at most";

// Appends the UTF-8 form of a character when it fits.
void AppendCharacter(FindSession* find, uint32_t c) {
    char bytes[UTF8_SEQUENCE_MAX];
    int n = static_cast<int>(Utf8Encode(c, bytes));
    if (find->typedLength + n >= PROMPT_TEXT_MAX) return;
    memcpy(find->typed + find->typedLength, bytes, n);
    find->typedLength += n;
    find->typed[find->typedLength] = 0;
}

// Backspace takes the last character, all of its bytes.
void DeleteCharacter(FindSession* find) {
    int32_t n = find->typedLength;
    while (n > 0 && Utf8IsContinuation(static_cast<uint8_t>(find->typed[n - 1])))
        n--;
    if (n > 0) n--;
    find->typedLength = n;
    find->typed[n] = 0;
}

void ShowMatch(FindSession* find, TextRenderer* renderer, const SearchMatch& match, int32_t* page) {
    find->match = match;
    renderer->SetMark(match.start, match.end);
    *page = PageHolding(renderer, match.start);
}

bool EnsureText(FindSession* find, TextRenderer* renderer) {
    if (!find->textLoaded) {
        find->textLoaded = LoadSearchText(renderer->Stream(), &find->text);
        if (!find->textLoaded) find->notice = NOTICE_NO_MEMORY;
    }
    return find->textLoaded;
}

// Enter on "/": the first match from the current page's first byte. A
// phrase that is not there leaves the prompt open with "Not found".
void RunSearch(FindSession* find, TextRenderer* renderer, int32_t* page) {
    SearchPhrase phrase;
    if (!PreparePhrase(find->typed, &phrase)) {
        if (phrase.length == 0) find->prompt = PROMPT_NONE;
        if (phrase.length > 0) find->notice = NOTICE_TOO_LONG;
        return;
    }
    if (!EnsureText(find, renderer)) return;
    int32_t shown = *page < 1 ? 1 : *page > renderer->PageCount() ? renderer->PageCount() : *page;
    SearchMatch match;
    if (!FindForward(find->text.bytes, find->text.length, renderer->PageStart(shown), phrase,
                     &match, renderer->TextCodes())) {
        find->notice = NOTICE_NOT_FOUND;
        return;
    }
    find->phrase = phrase;
    find->havePhrase = true;
    find->prompt = PROMPT_NONE;
    ShowMatch(find, renderer, match, page);
}

void RunGoto(FindSession* find, TextRenderer* renderer, int32_t* page) {
    const char* p = find->typed;
    while (*p == ' ')
        p++;
    if (!*p) {
        find->prompt = PROMPT_NONE;
        return;
    }
    if (!GotoTarget(renderer, p, page)) {
        find->notice = NOTICE_BAD_TARGET;
        return;
    }
    find->prompt = PROMPT_NONE;
}

// One character of the prompt line: the built-in font has the printable
// ASCII characters, the book's normal font the rest it can show.
int32_t DrawPromptCharacter(int y, const char* start, const char* end, Font** fonts, int x) {
    char piece[8];
    int32_t n = static_cast<int32_t>(end - start);
    if (n > 7) n = 7;
    memcpy(piece, start, n);
    piece[n] = 0;
    uint8_t lead = static_cast<uint8_t>(*start);
    Font* font = lead >= 0x20 && lead < 0x7F ? BuiltinFontRecord() : fonts[0];
    int index = 0;
    return DrawText(y, piece, &font, 1, &index, x);
}

int32_t DrawPromptText(int y, const char* text, Font** fonts, int x) {
    const char* p = text;
    int32_t start = x;
    while (*p) {
        const char* next = p + 1;
        while (*next && Utf8IsContinuation(static_cast<uint8_t>(*next)))
            next++;
        x += DrawPromptCharacter(y, p, next, fonts, x);
        p = next;
    }
    return x - start;
}

const char* NextCharacter(const char* p) {
    if (*p) p++;
    while (*p && Utf8IsContinuation(static_cast<uint8_t>(*p)))
        p++;
    return p;
}

}  // namespace

void OpenPrompt(FindSession* find, PromptKind kind) {
    find->prompt = kind;
    find->typed[0] = 0;
    find->typedLength = 0;
    find->notice = nullptr;
}

void TypeIntoPrompt(FindSession* find, TextRenderer* renderer, uint32_t character, int32_t* page) {
    find->notice = nullptr;
    if (character == TEXT_ESCAPE) {
        find->prompt = PROMPT_NONE;
    } else if (character == TEXT_BACKSPACE) {
        DeleteCharacter(find);
    } else if (character == TEXT_ENTER) {
        if (find->prompt == PROMPT_SEARCH) RunSearch(find, renderer, page);
        if (find->prompt == PROMPT_GOTO) RunGoto(find, renderer, page);
    } else if (character >= 0x20 && character != 0x7F) {
        AppendCharacter(find, character);
    }
}

void FindAgain(FindSession* find, TextRenderer* renderer, bool forward, int32_t* page) {
    find->notice = nullptr;
    if (!find->havePhrase || !EnsureText(find, renderer)) {
        if (!find->havePhrase) find->notice = NOTICE_NO_PHRASE;
        return;
    }
    SearchMatch match;
    uint32_t codes = renderer->TextCodes();
    bool found = forward ? FindForward(find->text.bytes, find->text.length, find->match.start + 1,
                                       find->phrase, &match, codes)
                         : FindBackward(find->text.bytes, find->text.length, find->match.start,
                                        find->phrase, &match, codes);
    if (!found) {
        find->notice = forward ? NOTICE_NO_NEXT : NOTICE_NO_PREVIOUS;
        return;
    }
    ShowMatch(find, renderer, match, page);
}

// Page starts only grow, so the page holding pos is the last one starting
// at or before it, known once a later page is known or the book is.
int32_t PageHolding(TextRenderer* renderer, int32_t pos) {
    while (!renderer->Complete() && renderer->PageStart(renderer->PageCount()) <= pos)
        renderer->PaginateNext();
    return renderer->PageOfOffset(pos);
}

// Digits, optionally with a fraction, and "%" for a share of the text; the
// number may stand between blanks. Page 0 is page 1, a page beyond the
// book its last page, a share above 100 % the end.
bool GotoTarget(TextRenderer* renderer, const char* text, int32_t* page) {
    const char* p = text;
    while (*p == ' ')
        p++;
    double value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++)
        value = value * 10 + (*p - '0');
    bool fraction = *p == '.';
    if (fraction) {
        double scale = 0.1;
        for (p++; *p >= '0' && *p <= '9'; p++, digits++, scale /= 10)
            value += (*p - '0') * scale;
    }
    bool percent = *p == '%';
    if (percent) p++;
    while (*p == ' ')
        p++;
    if (*p || digits == 0 || (fraction && !percent)) return false;
    if (!percent) {
        int32_t wanted = value > 1e9 ? 1000000000 : static_cast<int32_t>(value);
        if (wanted < 1) wanted = 1;
        while (!renderer->Complete() && renderer->PageCount() < wanted)
            renderer->PaginateNext();
        *page = wanted < renderer->PageCount() ? wanted : renderer->PageCount();
        return true;
    }
    int64_t length = renderer->Stream()->Length();
    if (value > 100) value = 100;
    int64_t pos = static_cast<int64_t>(static_cast<double>(length) * value / 100);
    if (pos >= length) pos = length - 1;
    if (pos < 0) pos = 0;
    if (pos > PAGE_OFFSET_MASK) pos = PAGE_OFFSET_MASK;
    *page = PageHolding(renderer, static_cast<int32_t>(pos));
    return true;
}

void DrawPromptLine(const FindSession& find, Display* display, Font** fonts) {
    if (find.prompt == PROMPT_NONE && !find.notice) return;
    Font* builtin = BuiltinFontRecord();
    int32_t textHeight = builtin->height;
    if (fonts[0] && fonts[0]->height > textHeight) textHeight = fonts[0]->height;
    int32_t bandHeight = textHeight + 2 * PROMPT_PADDING + 1;
    int32_t y = display->m_height - bandHeight;
    FillRect(0, y, display->m_width, bandHeight, 0);
    FillRect(0, y, display->m_width, 1, 255);
    const char* label = find.prompt == PROMPT_SEARCH ? "/"
                        : find.prompt == PROMPT_GOTO ? PROMPT_GOTO_LABEL
                                                     : "";
    const char* cursor = find.prompt == PROMPT_NONE ? "" : "_";
    const char* notice = find.notice ? find.notice : "";
    const char* gap = find.notice && find.prompt != PROMPT_NONE ? "   " : "";
    // Typing beyond the width of the line: its end stays in sight. The
    // line narrows as its start moves on, so the first start that fits is
    // found by halving among the typed characters' starts.
    const char* typed = find.prompt == PROMPT_NONE ? "" : find.typed;
    std::vector<const char*> starts;
    for (const char* at = typed; *at; at = NextCharacter(at))
        starts.push_back(at);
    starts.push_back(typed + strlen(typed));
    char line[PROMPT_TEXT_MAX + 128];
    auto compose = [&](const char* from) {
        snprintf(line, sizeof line, "%s%s%s%s%s", label, from, cursor, gap, notice);
    };
    size_t low = 0, high = starts.size() - 1;
    while (low < high) {
        size_t middle = (low + high) / 2;
        compose(starts[middle]);
        if (DrawPromptText(-1, line, fonts, 0) <= display->m_width - 4) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    compose(starts[low]);
    DrawPromptText(y + 1 + PROMPT_PADDING, line, fonts, 2);
}
