// Finding a phrase in a book's text. The text is the stream's bytes as the
// page table addresses them; a phrase is what the reader typed, in UTF-8.
// Matching folds case (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic,
// simple case folding), passes over the control codes at line starts and
// the font-switch bytes 1 to 8 anywhere, and lets any run of blanks (space,
// tab, carriage return, line feed) match one space of the phrase. A match
// begins and ends on a character the page shows. In a text whose codes
// (TEXT_CODES_*, base/codes.h) hold TEXT_CODES_CONVERTED the break points
// inside words are passed over too: "ever\x1Flasting" is "everlasting".
#pragma once

#include <cstdint>

class ITextStream;

// A phrase holds at most this many characters (runs of blanks count one).
const int SEARCH_PHRASE_MAX = 256;
// The most text a search looks at: the page table addresses no further.
const int32_t SEARCH_TEXT_MAX = 1 << 24;
// What the phrase keeps of a run of blanks.
const uint32_t SEARCH_BLANK = ' ';

// A phrase ready to match: its characters folded, each run of blanks one
// SEARCH_BLANK, control characters left out; and the bytes that can begin
// a match, and the second character, for the scan.
struct SearchPhrase {
    uint32_t chars[SEARCH_PHRASE_MAX];
    int32_t length;
    bool firstByte[256];
    bool secondByte[256];  // the same for the second character
};

// [start, end) in text positions.
struct SearchMatch {
    int32_t start;
    int32_t end;
};

// The whole text of a book in one buffer, its bytes at their stream
// positions. A NUL inside a line, which the layout never shows, reads as a
// byte that matches nothing.
struct SearchText {
    char* bytes = nullptr;  // malloc'd, length bytes
    int32_t length = 0;
    SearchText() = default;
    SearchText(const SearchText&) = delete;  // owns bytes
    SearchText& operator=(const SearchText&) = delete;
    ~SearchText();
};

// The simple case folding of one code point over the scripts above; any
// other code point is its own fold.
uint32_t FoldCase(uint32_t codePoint);

// Prepares the UTF-8 text of a phrase (a malformed sequence stands for
// nothing). False when nothing is left to find (length 0), or the phrase
// holds more than SEARCH_PHRASE_MAX characters (length SEARCH_PHRASE_MAX).
bool PreparePhrase(const char* utf8, SearchPhrase* phrase);

// The end of the match that begins at pos, or -1 when none begins there.
// A match never begins on a blank inside a run of blanks (bytes passed over
// within the run included), nor on a byte the matching passes over.
// textCodes: the text's codes, as the book gives them.
int32_t MatchAt(const char* text, int32_t length, int32_t pos, const SearchPhrase& phrase,
                uint32_t textCodes = 0);
// The first match beginning at or after from; false when there is none.
bool FindForward(const char* text, int32_t length, int32_t from, const SearchPhrase& phrase,
                 SearchMatch* match, uint32_t textCodes = 0);
// The last match beginning before `before`; false when there is none.
bool FindBackward(const char* text, int32_t length, int32_t before, const SearchPhrase& phrase,
                  SearchMatch* match, uint32_t textCodes = 0);

// Reads the stream from position 0 into text, at most SEARCH_TEXT_MAX
// bytes; leaves the stream's position anywhere (callers seek). False when
// memory runs out; text then holds nothing.
bool LoadSearchText(ITextStream* stream, SearchText* text);
