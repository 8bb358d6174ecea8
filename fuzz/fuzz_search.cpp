// The search matcher over any text and any phrase. Input: one byte n, then
// n bytes of phrase (up to a NUL), then the text. Every match reported must
// match by an independent reading of the rules (bytes passed over, blanks
// run together, strict UTF-8, case folding), and the scans must report
// exactly the first and the last position at which MatchAt finds a match.
// A text that begins with a break point (0x1F) is searched as converted
// text, whose break points are passed over too.
#include <string.h>

#include <string>
#include <vector>

#include "base/codes.h"
#include "fuzz_support.h"
#include "search/search.h"

namespace {

const size_t TEXT_MAX = 4096;  // every position is tried: keep it quadratic-safe
const uint32_t BAD = 0xFFFFFFFF;

bool Blank(uint8_t b) {
    return b == ' ' || b == '\t' || b == '\n' || b == '\r';
}

// Font switches anywhere, and in converted text break points; escape
// pairs from each line's start, and in converted text a picture's number
// and its space after them.
std::vector<bool> PassedOver(const std::string& t, bool converted) {
    std::vector<bool> passed(t.size(), false);
    for (size_t i = 0; i < t.size(); i++) {
        uint8_t b = static_cast<uint8_t>(t[i]);
        if ((b >= 1 && b <= 8) || (converted && b == 0x1F)) passed[i] = true;
    }
    for (size_t start = 0; start < t.size(); start++) {
        if (start > 0 && t[start - 1] != '\n') continue;
        size_t r = start;
        while (r < t.size() && t[r] == '\x0B') {
            passed[r] = true;
            if (r + 1 >= t.size() || t[r + 1] == '\n') break;
            passed[r + 1] = true;
            r += 2;
        }
        // A picture's number and the space after it, in converted text.
        if (converted && r >= start + 2 && t[r - 2] == '\x0B' &&
            (t[r - 1] == '\x2B' || t[r - 1] == '\x3C')) {
            while (r < t.size() && t[r] >= '0' && t[r] <= '9')
                passed[r++] = true;
            if (r < t.size() && t[r] == ' ') passed[r] = true;
        }
    }
    return passed;
}

// Strict UTF-8: the shortest form of a code point up to U+10FFFF, not a
// surrogate. Written apart from base/utf8.h so that the check does not
// share the matcher's decoder.
uint32_t Decode(const std::string& t, size_t* i) {
    uint8_t b = static_cast<uint8_t>(t[*i]);
    int n = b < 0x80                ? 0
            : b >= 0xC0 && b < 0xE0 ? 1
            : b >= 0xE0 && b < 0xF0 ? 2
            : b >= 0xF0 && b < 0xF8 ? 3
                                    : -1;
    if (n < 0) return (*i)++, BAD;
    if (n == 0) return (*i)++, b;
    static const uint32_t MIN[4] = {0, 0x80, 0x800, 0x10000};
    uint32_t v = b & (0x3F >> n);
    for (int k = 1; k <= n; k++) {
        if (*i + k >= t.size() || (static_cast<uint8_t>(t[*i + k]) & 0xC0) != 0x80)
            return (*i)++, BAD;
        v = v << 6 | (t[*i + k] & 0x3F);
    }
    if (v < MIN[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return (*i)++, BAD;
    *i += n + 1;
    return v;
}

void CheckMatchText(const std::string& t, const std::vector<bool>& passed, const SearchMatch& m,
                    const SearchPhrase& phrase) {
    FUZZ_CHECK(m.start >= 0 && m.start < m.end && m.end <= static_cast<int32_t>(t.size()),
               "match [%d, %d) of a text of %zu", m.start, m.end, t.size());
    FUZZ_CHECK(!passed[m.start], "a match begins on a byte passed over at %d", m.start);
    FUZZ_CHECK(!passed[m.end - 1], "a match ends on a byte passed over at %d", m.end - 1);
    int32_t before = m.start - 1;
    while (before >= 0 && passed[before])
        before--;
    FUZZ_CHECK(!(Blank(t[m.start]) && before >= 0 && Blank(t[before])),
               "a match begins inside a run of blanks at %d", m.start);
    std::vector<uint32_t> chars;
    for (size_t i = m.start; i < static_cast<size_t>(m.end);) {
        if (passed[i]) {
            i++;
        } else if (Blank(t[i])) {
            if (chars.empty() || chars.back() != SEARCH_BLANK) chars.push_back(SEARCH_BLANK);
            i++;
        } else {
            uint32_t c = Decode(t, &i);
            FUZZ_CHECK(c != BAD, "a malformed sequence inside the match at %zu", i);
            chars.push_back(FoldCase(c));
        }
    }
    FUZZ_CHECK(chars.size() == static_cast<size_t>(phrase.length) &&
                   memcmp(chars.data(), phrase.chars, chars.size() * sizeof chars[0]) == 0,
               "the text of [%d, %d) is not the phrase", m.start, m.end);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t n = data[0] < size - 1 ? data[0] : size - 1;
    std::string phraseText(reinterpret_cast<const char*>(data + 1), n);
    phraseText = phraseText.c_str();
    std::string text(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);
    if (text.size() > TEXT_MAX) text.resize(TEXT_MAX);
    SearchPhrase phrase;
    if (!PreparePhrase(phraseText.c_str(), &phrase)) return 0;
    FUZZ_CHECK(phrase.length > 0 && phrase.length <= SEARCH_PHRASE_MAX, "phrase of %d",
               phrase.length);
    const int32_t length = static_cast<int32_t>(text.size());
    const uint32_t codes = !text.empty() && text[0] == '\x1F' ? TEXT_CODES_CONVERTED : 0;
    const std::vector<bool> passed = PassedOver(text, codes != 0);

    int32_t first = -1, last = -1;
    for (int32_t p = 0; p < length; p++) {
        int32_t end = MatchAt(text.data(), length, p, phrase, codes);
        if (end < 0) continue;
        CheckMatchText(text, passed, SearchMatch{p, end}, phrase);
        if (first < 0) first = p;
        last = p;
    }
    for (int32_t from : {0, length / 3, length - 1}) {
        int32_t expected = -1;
        for (int32_t p = from < 0 ? 0 : from; p < length && expected < 0; p++) {
            if (MatchAt(text.data(), length, p, phrase, codes) >= 0) expected = p;
        }
        SearchMatch m = {-1, -1};
        bool found = FindForward(text.data(), length, from, phrase, &m, codes);
        FUZZ_CHECK(found == (expected >= 0) && (!found || m.start == expected),
                   "FindForward from %d gives %d, every position %d", from, found ? m.start : -1,
                   expected);
        if (found) CheckMatchText(text, passed, m, phrase);
    }
    SearchMatch m = {-1, -1};
    bool found = FindBackward(text.data(), length, length, phrase, &m, codes);
    FUZZ_CHECK(found == (last >= 0) && (!found || m.start == last),
               "FindBackward gives %d, every position %d", found ? m.start : -1, last);
    FUZZ_CHECK(first < 0 || FindForward(text.data(), length, 0, phrase, &m, codes),
               "lost first match");
    return 0;
}
