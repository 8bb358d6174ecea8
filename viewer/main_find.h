// Search and go-to in the reading loop: the prompt line at the bottom of
// the page, what it runs, and the mark it leaves on the page.
#pragma once

#include <cstdint>

#include "search/search.h"
#include "type/type.h"

struct Display;
class TextRenderer;

enum PromptKind {
    PROMPT_NONE = 0,
    PROMPT_SEARCH = 1,  // "/": a phrase
    PROMPT_GOTO = 2,    // "g": a page number, or a number and "%"
};

const int PROMPT_TEXT_MAX = 1024;  // typed UTF-8, terminator included
const int PROMPT_PADDING = 1;      // pixels above and below the text
const char PROMPT_GOTO_LABEL[] = "Go to page or %: ";

// What the reader is finding: the prompt being typed, the notice shown on
// the prompt line ("Not found"), the last phrase and its current match.
// The book's text is read once, at the first search.
struct FindSession {
    PromptKind prompt = PROMPT_NONE;
    char typed[PROMPT_TEXT_MAX] = {};
    int32_t typedLength = 0;
    const char* notice = nullptr;  // shown on the prompt line until the next key
    SearchText text;
    bool textLoaded = false;
    SearchPhrase phrase;
    bool havePhrase = false;
    SearchMatch match = {0, 0};
};

// The prompt line (open prompt or notice) over a cleared band at the
// bottom of the logical page, inside the caller's frame bracket. The text
// is drawn in the built-in font; characters it lacks come from the normal
// font of the first size.
void DrawPromptLine(const FindSession& find, Display* display, Font** fonts);
// "/" and "g" open their prompt, emptied.
void OpenPrompt(FindSession* find, PromptKind kind);
// A key typed into the open prompt (a character or TEXT_BACKSPACE,
// TEXT_ENTER, TEXT_ESCAPE). Enter runs it: the page to show next goes to
// *page. Escape closes it and leaves the page.
void TypeIntoPrompt(FindSession* find, TextRenderer* renderer, uint32_t character, int32_t* page);
// n (forward true) and N: the next or previous match of the last phrase;
// at either end the prompt line says so.
void FindAgain(FindSession* find, TextRenderer* renderer, bool forward, int32_t* page);

// The page on which stream position pos lies, paginating on until it is
// known.
int32_t PageHolding(TextRenderer* renderer, int32_t pos);
// The page a go-to text names: "12" page 12, "40%" the page holding 40 %
// of the text (fractions allowed), paginating on as far as needed. False,
// page untouched, when the text is neither.
bool GotoTarget(TextRenderer* renderer, const char* text, int32_t* page);
