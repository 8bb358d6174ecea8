// The matcher: one walk over the text's bytes by class (bytes passed over,
// blanks, characters), and a scan that tries a match only where the byte
// can begin one.
#include "search/search.h"

#include <stdlib.h>
#include <string.h>

#include "base/codes.h"
#include "base/utf8.h"
#include "book/book.h"

namespace {

const uint32_t INVALID_CHAR = 0xFFFFFFFF;
const uint8_t ESCAPE = CTRL_ESCAPE;
const uint8_t BREAK_POINT = CTRL_BREAK_POINT;

struct Char {
    uint32_t codePoint;  // INVALID_CHAR for a malformed sequence
    int32_t length;
};

// Strict UTF-8 (base/utf8.h): anything else is one invalid byte, so every
// character has exactly one encoding and the scan can tell from a byte
// whether a character may begin there.
Char DecodeAt(const uint8_t* t, int32_t length, int32_t pos) {
    uint32_t codePoint;
    int n = Utf8DecodeStrict(t + pos, static_cast<size_t>(length - pos), &codePoint);
    return n > 0 ? Char{codePoint, n} : Char{INVALID_CHAR, 1};
}

inline uint32_t FoldAscii(uint8_t b) {
    return b >= 'A' && b <= 'Z' ? b + 0x20u : b;
}

inline bool IsBlank(uint8_t b) {
    return b == ' ' || b == '\t' || b == '\n' || b == '\r';
}

// The line around the last position asked about, and where the run of
// control codes at its start ends. Positions are asked about in order
// (forwards or backwards), so each line is looked at about once.
struct LineCache {
    int32_t start = -1;
    int32_t end = -1;  // its line feed, or the text's length
    int32_t codeEnd = -1;
    bool breaks = false;  // converted text: its break points are passed over too
};

// The control codes of a line: escape and code byte, pair after pair from
// the line's first byte. An escape before the line feed or at the text's
// end has no code byte and is passed over alone.
int32_t CodeRunEnd(const uint8_t* t, int32_t length, int32_t pos, LineCache* cache) {
    if (cache->start >= 0 && pos >= cache->start && pos <= cache->end) return cache->codeEnd;
    int32_t lower = cache->end >= 0 && cache->end < pos ? cache->end + 1 : 0;
    const void* feed = pos > lower ? memrchr(t + lower, '\n', pos - lower) : nullptr;
    int32_t start = feed ? static_cast<int32_t>(static_cast<const uint8_t*>(feed) - t) + 1 : lower;
    const void* next = memchr(t + pos, '\n', length - pos);
    int32_t end = next ? static_cast<int32_t>(static_cast<const uint8_t*>(next) - t) : length;
    int32_t r = start;
    while (r < end && t[r] == ESCAPE) {
        if (r + 1 >= length || t[r + 1] == '\n') {
            r++;
            break;
        }
        r += 2;
    }
    // In converted text a picture's line goes on with the picture's number
    // and a space before its description: passed over with the codes, so a
    // search finds the description but never the number.
    bool picture = cache->breaks && r >= start + 2 && t[r - 2] == ESCAPE &&
                   (t[r - 1] == CC_PICTURE || t[r - 1] == CC_COVER);
    if (picture) {
        while (r < end && t[r] >= '0' && t[r] <= '9')
            r++;
        if (r < end && t[r] == ' ') r++;
    }
    *cache = LineCache{start, end, r, cache->breaks};
    return r;
}

// In converted text a digit or a space may belong to a picture's number,
// which is passed over with its line's codes (CodeRunEnd).
inline bool MaybePictureNumber(uint8_t b, const LineCache* cache) {
    return cache->breaks && ((b >= '0' && b <= '9') || b == ' ');
}

// Font-switch bytes anywhere, control codes at a line's start, and in
// converted text the break points inside words.
inline bool PassedOver(const uint8_t* t, int32_t length, int32_t pos, LineCache* cache) {
    uint8_t b = t[pos];
    if (IsFontSwitch(b)) return true;
    if (b == BREAK_POINT && cache->breaks) return true;
    if (b != ESCAPE && (pos == 0 || t[pos - 1] != ESCAPE) && !MaybePictureNumber(b, cache))
        return false;
    return pos < CodeRunEnd(t, length, pos, cache);
}

int32_t SkipPassed(const uint8_t* t, int32_t length, int32_t pos, LineCache* cache) {
    while (pos < length && PassedOver(t, length, pos, cache))
        pos++;
    return pos;
}

// A blank of the phrase takes the whole run of blanks (and the bytes passed
// over inside it); the match ends after its last blank.
int32_t BlankRunEnd(const uint8_t* t, int32_t length, int32_t pos, LineCache* cache) {
    int32_t end = pos;
    while (pos < length) {
        // A code byte may be a blank's byte: it is passed over all the same.
        if (PassedOver(t, length, pos, cache)) {
            pos++;
        } else if (IsBlank(t[pos])) {
            end = ++pos;
        } else {
            break;
        }
    }
    return end;
}

// Bytes above the escape that do not follow one (nor are a break point
// that is passed over) are never passed over: the test that settles most
// bytes of a text without looking further.
inline bool Plain(const uint8_t* t, int32_t pos, const LineCache* cache) {
    return t[pos] > ESCAPE && (pos == 0 || t[pos - 1] != ESCAPE) &&
           (t[pos] != BREAK_POINT || !cache->breaks) && !MaybePictureNumber(t[pos], cache);
}

inline bool PassedAt(const uint8_t* t, int32_t length, int32_t pos, LineCache* cache) {
    return !Plain(t, pos, cache) && PassedOver(t, length, pos, cache);
}

// A blank whose run began before it: the byte before it, or before the
// bytes passed over in front of it, is a blank too.
bool InsideRun(const uint8_t* t, int32_t length, int32_t pos, LineCache* cache) {
    int32_t q = pos - 1;
    while (q >= 0 && PassedAt(t, length, q, cache))
        q--;
    return q >= 0 && IsBlank(t[q]);
}

// One character of the phrase against the text at p (a byte not passed
// over): the position after it, or -1.
inline int32_t MatchChar(const uint8_t* t, int32_t length, int32_t p, uint32_t wanted,
                         LineCache* cache) {
    uint8_t b = t[p];
    if (wanted == SEARCH_BLANK) return IsBlank(b) ? BlankRunEnd(t, length, p, cache) : -1;
    if (b < 0x80) return FoldAscii(b) == wanted ? p + 1 : -1;
    Char c = DecodeAt(t, length, p);
    if (c.codePoint == INVALID_CHAR || FoldCase(c.codePoint) != wanted) return -1;
    return p + c.length;
}

int32_t Match(const uint8_t* t, int32_t length, int32_t pos, const SearchPhrase& phrase,
              LineCache* cache) {
    if (pos < 0 || pos >= length || phrase.length <= 0) return -1;
    if (!Plain(t, pos, cache) && PassedOver(t, length, pos, cache)) return -1;
    if (IsBlank(t[pos]) && InsideRun(t, length, pos, cache)) return -1;
    int32_t p = MatchChar(t, length, pos, phrase.chars[0], cache);
    for (int32_t i = 1; i < phrase.length && p >= 0; i++) {
        if (p >= length) return -1;
        if (!Plain(t, p, cache)) {
            p = SkipPassed(t, length, p, cache);
            if (p >= length) return -1;
        }
        p = MatchChar(t, length, p, phrase.chars[i], cache);
    }
    return p;
}

// Before a match is tried at an ASCII byte, the byte after it must be one
// that can begin the phrase's second character, or one passed over.
inline bool SecondFits(const uint8_t* t, int32_t length, int32_t p, const SearchPhrase& phrase) {
    if (t[p] >= 0x80 || phrase.length < 2 || phrase.chars[0] == SEARCH_BLANK) return true;
    return p + 1 < length && phrase.secondByte[t[p + 1]];
}

}  // namespace

SearchText::~SearchText() {
    free(bytes);
}

// Pairs of capital (even) and small (odd) letters, and ranges that move by a
// fixed step, as the Unicode case folding tables have them.
uint32_t FoldCase(uint32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    if (c < 0x100) {
        if (c == 0xB5) return 0x3BC;  // micro sign: Greek mu
        if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
        return c;
    }
    if (c < 0x180) {
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c;
        if (c == 0x178) return 0xFF;
        if (c == 0x17F) return 's';
        bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddCapitals) return (c & 1) ? c + 1 : c;
        return c | 1;
    }
    if (c >= 0x345 && c < 0x400) {
        switch (c) {
            case 0x345:
                return 0x3B9;
            case 0x37F:
                return 0x3F3;
            case 0x386:
                return 0x3AC;
            case 0x38C:
                return 0x3CC;
            case 0x38E:
                return 0x3CD;
            case 0x38F:
                return 0x3CE;
            case 0x3C2:
                return 0x3C3;
            case 0x3CF:
                return 0x3D7;
            case 0x3D0:
                return 0x3B2;
            case 0x3D1:
                return 0x3B8;
            case 0x3D5:
                return 0x3C6;
            case 0x3D6:
                return 0x3C0;
            case 0x3F0:
                return 0x3BA;
            case 0x3F1:
                return 0x3C1;
            case 0x3F4:
                return 0x3B8;
            case 0x3F5:
                return 0x3B5;
            case 0x3F7:
                return 0x3F8;
            case 0x3F9:
                return 0x3F2;
            case 0x3FA:
                return 0x3FB;
            default:
                break;
        }
        if (c >= 0x388 && c <= 0x38A) return c + 0x25;
        if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
        if (c >= 0x3D8 && c <= 0x3EF) return c | 1;
        if (c >= 0x3FD && c <= 0x3FF) return c - 0x82;
        return c;
    }
    if (c >= 0x400 && c < 0x530) {
        if (c < 0x410) return c + 0x50;
        if (c < 0x430) return c + 0x20;
        if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || c >= 0x4D0) return c | 1;
        if (c == 0x4C0) return 0x4CF;
        if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c + 1 : c;
        return c;
    }
    return c;
}

namespace {

// The bytes that can begin a character of the phrase: for a blank every
// blank; otherwise the first byte of every character that folds to it (the
// folds stay below U+0530) and of the character itself.
void MarkBeginnings(uint32_t folded, bool* bytes) {
    if (folded == SEARCH_BLANK) {
        for (const char* b = " \t\n\r"; *b; b++)
            bytes[static_cast<uint8_t>(*b)] = true;
        return;
    }
    bytes[Utf8FirstByte(folded)] = true;
    for (uint32_t c = 0; c < 0x530; c++) {
        if (FoldCase(c) == folded) bytes[Utf8FirstByte(c)] = true;
    }
}

}  // namespace

bool PreparePhrase(const char* utf8, SearchPhrase* phrase) {
    phrase->length = 0;
    memset(phrase->firstByte, 0, sizeof phrase->firstByte);
    memset(phrase->secondByte, 0, sizeof phrase->secondByte);
    const uint8_t* t = reinterpret_cast<const uint8_t*>(utf8 ? utf8 : "");
    int32_t length = static_cast<int32_t>(strlen(reinterpret_cast<const char*>(t)));
    for (int32_t p = 0; p < length;) {
        Char c = DecodeAt(t, length, p);
        p += c.length;
        uint32_t folded;
        if (c.codePoint < 0x80 && IsBlank(static_cast<uint8_t>(c.codePoint))) {
            if (phrase->length > 0 && phrase->chars[phrase->length - 1] == SEARCH_BLANK) continue;
            folded = SEARCH_BLANK;
        } else if (c.codePoint == INVALID_CHAR || c.codePoint < 0x20 || c.codePoint == 0x7F) {
            continue;
        } else {
            folded = FoldCase(c.codePoint);
        }
        if (phrase->length == SEARCH_PHRASE_MAX) return false;
        phrase->chars[phrase->length++] = folded;
    }
    if (phrase->length == 0) return false;
    MarkBeginnings(phrase->chars[0], phrase->firstByte);
    if (phrase->length > 1) {
        MarkBeginnings(phrase->chars[1], phrase->secondByte);
        // A blank of the phrase after its first character may also be met
        // as the bytes passed over before a blank.
        for (int b = FONT_SWITCH_FIRST; b <= FONT_SWITCH_LAST; b++)
            phrase->secondByte[b] = true;
        phrase->secondByte[ESCAPE] = true;
        phrase->secondByte[BREAK_POINT] = true;
    }
    return true;
}

int32_t MatchAt(const char* text, int32_t length, int32_t pos, const SearchPhrase& phrase,
                uint32_t textCodes) {
    LineCache cache;
    cache.breaks = (textCodes & TEXT_CODES_CONVERTED) != 0;
    return Match(reinterpret_cast<const uint8_t*>(text), length, pos, phrase, &cache);
}

namespace {

// The bytes that can begin a match, when there are at most three of them
// (a letter in its two cases, mostly), for the scan eight bytes at a time;
// and the same for the second character when it has at most two and the
// first is no blank.
struct FirstBytes {
    uint64_t broadcast[3];
    int count;  // 0: more than three, the scan goes byte by byte
    uint64_t second[2];
    int secondCount;  // 0: no test of the second byte in the scan
};

int Broadcasts(const bool* bytes, int from, int most, uint64_t* out) {
    const uint64_t ONES = 0x0101010101010101ull;
    int count = 0;
    for (int b = from; b < 256; b++) {
        if (!bytes[b] || b == BREAK_POINT) continue;  // MarksInEight lets it pass
        if (count == most) return 0;
        out[count++] = ONES * static_cast<uint64_t>(b);
    }
    return count;
}

FirstBytes FewFirstBytes(const SearchPhrase& phrase) {
    FirstBytes few = {{0, 0, 0}, 0, {0, 0}, 0};
    few.count = Broadcasts(phrase.firstByte, 0, 3, few.broadcast);
    // Bytes below 12 (those passed over among them) always pass the test.
    if (phrase.length > 1 && phrase.chars[0] != SEARCH_BLANK)
        few.secondCount = Broadcasts(phrase.secondByte, 12, 2, few.second);
    return few;
}

inline uint64_t Load8(const uint8_t* at) {
    uint64_t v;
    memcpy(&v, at, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Marks (the high bit of a byte) the bytes of the eight at p that may begin
// a match: one of the few bytes, followed (when the second byte is tested
// and the first is ASCII) by a byte that may begin the second character,
// one below 12 or a break point. A borrow can also mark a byte above a true one, so each mark
// is checked again; none is missed.
inline uint64_t MarksInEight(const uint8_t* t, int32_t p, const FirstBytes& few) {
    const uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    uint64_t v = Load8(t + p);
    uint64_t marks = 0;
    for (int k = 0; k < few.count; k++) {
        uint64_t x = v ^ few.broadcast[k];
        marks |= (x - ONES) & ~x & HIGHS;
    }
    if (!marks || few.secondCount == 0) return marks;
    uint64_t w = Load8(t + p + 1);
    uint64_t seconds = (w - ONES * 12) & ~w & HIGHS;
    uint64_t point = w ^ (ONES * BREAK_POINT);
    seconds |= (point - ONES) & ~point & HIGHS;
    for (int k = 0; k < few.secondCount; k++) {
        uint64_t x = w ^ few.second[k];
        seconds |= (x - ONES) & ~x & HIGHS;
    }
    return marks & (seconds | (v & HIGHS));
}

inline bool TryAt(const uint8_t* t, int32_t length, int32_t p, const SearchPhrase& phrase,
                  LineCache* cache, SearchMatch* match) {
    if (!phrase.firstByte[t[p]] || !SecondFits(t, length, p, phrase)) return false;
    int32_t end = Match(t, length, p, phrase, cache);
    if (end < 0) return false;
    *match = SearchMatch{p, end};
    return true;
}

}  // namespace

namespace {

// Letters from the most to the least frequent in English prose; any other
// ASCII character counts as rarer than all of them.
const char LETTERS_BY_FREQUENCY[] = "etaoinshrdlcumwfgypbvkjxqz";

int Rarity(uint32_t c) {
    const char* at = strchr(LETTERS_BY_FREQUENCY, static_cast<int>(c));
    return at && c ? static_cast<int>(at - LETTERS_BY_FREQUENCY) : 26;
}

// The character of the phrase to scan the text for: the rarest that the
// text can only hold as one ASCII byte (in either case). Not "s", which the
// long s also folds to; -1 when there is none.
int32_t AnchorIndex(const SearchPhrase& phrase) {
    int32_t best = -1;
    for (int32_t i = 0; i < phrase.length; i++) {
        uint32_t c = phrase.chars[i];
        if (c == SEARCH_BLANK || c >= 0x80 || c == 's') continue;
        if (best < 0 || Rarity(c) > Rarity(phrase.chars[best])) best = i;
    }
    return best;
}

// Walks back from the anchor character at q over the phrase's characters
// before it, the way Match walks forwards: the bytes passed over between
// them, a blank's whole run, each character decoded back to its lead byte.
// The only position where a match with its anchor at q can begin, or -1.
int32_t StartBehind(const uint8_t* t, int32_t length, int32_t q, int32_t anchor,
                    const SearchPhrase& phrase, LineCache* cache) {
    int32_t p = q;
    for (int32_t i = anchor - 1; i >= 0; i--) {
        int32_t e = p;
        while (e > 0 && PassedAt(t, length, e - 1, cache))
            e--;
        if (e == 0) return -1;
        if (phrase.chars[i] == SEARCH_BLANK) {
            if (!IsBlank(t[e - 1])) return -1;
            while (e > 0 && (IsBlank(t[e - 1]) || PassedAt(t, length, e - 1, cache)))
                e--;
            while (PassedAt(t, length, e, cache))
                e++;
            p = e;
            continue;
        }
        int32_t r = e - 1;
        while (r > 0 && e - r < 4 && Utf8IsContinuation(t[r]))
            r--;
        Char c = DecodeAt(t, length, r);
        if (c.codePoint == INVALID_CHAR || c.length != e - r ||
            FoldCase(c.codePoint) != phrase.chars[i]) {
            return -1;
        }
        p = r;
    }
    return p;
}

// The scan by the anchor: its one or two bytes eight at a time, then the
// walk back to where the match would begin and the match from there. Starts
// only grow with the anchor's position, so the first found is the first.
bool FindByAnchor(const uint8_t* t, int32_t length, int32_t from, int32_t anchor,
                  const SearchPhrase& phrase, bool breaks, SearchMatch* match) {
    const uint64_t ONES = 0x0101010101010101ull;
    uint32_t c = phrase.chars[anchor];
    uint32_t upper = c >= 'a' && c <= 'z' ? c - 0x20 : c;
    FirstBytes few = {{ONES * c, ONES * upper, 0}, c == upper ? 1 : 2, {0, 0}, 0};
    LineCache back, forward;
    back.breaks = forward.breaks = breaks;
    auto tryAt = [&](int32_t q) {
        if (t[q] != c && t[q] != upper) return false;
        int32_t start = StartBehind(t, length, q, anchor, phrase, &back);
        if (start < from) return false;
        int32_t end = Match(t, length, start, phrase, &forward);
        if (end < 0) return false;
        *match = SearchMatch{start, end};
        return true;
    };
    int32_t q = from;
    for (; length - q >= 9; q += 8) {
        for (uint64_t marks = MarksInEight(t, q, few); marks; marks &= marks - 1) {
            if (tryAt(q + __builtin_ctzll(marks) / 8)) return true;
        }
    }
    for (; q < length; q++) {
        if (tryAt(q)) return true;
    }
    return false;
}

}  // namespace

bool FindForward(const char* text, int32_t length, int32_t from, const SearchPhrase& phrase,
                 SearchMatch* match, uint32_t textCodes) {
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    bool breaks = (textCodes & TEXT_CODES_CONVERTED) != 0;
    int32_t anchor = AnchorIndex(phrase);
    if (anchor >= 0) {
        return FindByAnchor(t, length, from < 0 ? 0 : from, anchor, phrase, breaks, match);
    }
    LineCache cache;
    cache.breaks = breaks;
    FirstBytes few = FewFirstBytes(phrase);
    int32_t p = from < 0 ? 0 : from;
    if (few.count > 0) {
        for (; length - p >= 9; p += 8) {
            for (uint64_t marks = MarksInEight(t, p, few); marks; marks &= marks - 1) {
                if (TryAt(t, length, p + __builtin_ctzll(marks) / 8, phrase, &cache, match))
                    return true;
            }
        }
    }
    for (; p < length; p++) {
        if (TryAt(t, length, p, phrase, &cache, match)) return true;
    }
    return false;
}

bool FindBackward(const char* text, int32_t length, int32_t before, const SearchPhrase& phrase,
                  SearchMatch* match, uint32_t textCodes) {
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    LineCache cache;
    cache.breaks = (textCodes & TEXT_CODES_CONVERTED) != 0;
    for (int32_t p = (before > length ? length : before) - 1; p >= 0; p--) {
        if (!phrase.firstByte[t[p]] || !SecondFits(t, length, p, phrase)) continue;
        int32_t end = Match(t, length, p, phrase, &cache);
        if (end >= 0) {
            *match = SearchMatch{p, end};
            return true;
        }
    }
    return false;
}

namespace {

bool Reserve(SearchText* text, int32_t* capacity, int32_t needed) {
    if (needed <= *capacity) return true;
    int64_t grown = *capacity < 65536 ? 65536 : static_cast<int64_t>(*capacity) * 2;
    while (grown < needed)
        grown *= 2;
    if (grown > SEARCH_TEXT_MAX) grown = SEARCH_TEXT_MAX;
    void* bytes = realloc(text->bytes, static_cast<size_t>(grown));
    if (!bytes) return false;
    text->bytes = static_cast<char*>(bytes);
    *capacity = static_cast<int32_t>(grown);
    return true;
}

}  // namespace

// A line that ends with its line feed holds exactly the bytes read; any
// other (the text's end, a piece of a long line, a NUL inside) is measured
// by the stream's position, and the bytes behind a NUL read as NULs.
bool LoadSearchText(ITextStream* stream, SearchText* text) {
    free(text->bytes);
    text->bytes = nullptr;
    text->length = 0;
    int32_t capacity = 0;
    int64_t expected = stream->Length();
    if (expected > 0 &&
        !Reserve(text, &capacity,
                 static_cast<int32_t>(expected < SEARCH_TEXT_MAX ? expected : SEARCH_TEXT_MAX))) {
        return false;
    }
    stream->Seek(0);
    int64_t position = stream->Tell();
    while (text->length < SEARCH_TEXT_MAX) {
        const char* line = stream->ReadLine(nullptr, -1);
        if (!line) break;
        int64_t shown = static_cast<int64_t>(strlen(line));
        int64_t consumed = shown;
        if (shown == 0 || line[shown - 1] != '\n') {
            int64_t now = stream->Tell();
            consumed = now - position;
            if (consumed <= 0) break;
            if (shown > consumed) shown = consumed;
        }
        position += consumed;
        if (consumed > SEARCH_TEXT_MAX - text->length) consumed = SEARCH_TEXT_MAX - text->length;
        if (shown > consumed) shown = consumed;
        if (!Reserve(text, &capacity, text->length + static_cast<int32_t>(consumed))) {
            free(text->bytes);
            text->bytes = nullptr;
            text->length = 0;
            return false;
        }
        memcpy(text->bytes + text->length, line, static_cast<size_t>(shown));
        memset(text->bytes + text->length + shown, 0, static_cast<size_t>(consumed - shown));
        text->length += static_cast<int32_t>(consumed);
    }
    return true;
}
