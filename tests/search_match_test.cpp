// The matcher of the reading loop's search: case folding across scripts,
// the bytes it passes over, blanks and line ends, UTF-8 boundaries, and the
// scans forwards and backwards.
#include <gtest/gtest.h>

#include <string>

#include "base/codes.h"
#include "search/search.h"
#include "textrenderer_fixture.h"

namespace {

struct MatchCase {
    const char* what;
    std::string text;
    const char* phrase;
    int32_t start;  // of the first match, -1 for none
    int32_t end;
};

const MatchCase MATCH_CASES[] = {
    {"ASCII case", "The Golden Lantern", "golden LANTERN", 4, 18},
    {"Latin-1 case", "CAF\xC3\x89 cr\xC3\xA8me", "caf\xC3\xA9 CR\xC3\x88ME", 0, 12},
    {"Latin-1 multiplication sign is no letter", "\xC3\x97", "\xC3\xB7", -1, 0},
    {"micro sign folds to mu", "5 \xC2\xB5m", "5 \xCE\xBCm", 0, 5},
    {"Latin Extended-A pairs",
     "\xC5\x81\xC3\xB3"
     "d\xC5\xBA",
     "\xC5\x82\xC3\x93"
     "D\xC5\xB9",
     0, 7},
    {"Latin Extended-A: \xC5\xB8 folds to \xC3\xBF", "\xC5\xB8", "\xC3\xBF", 0, 2},
    {"long s folds to s", "\xC5\xBFun", "SUN", 0, 4},
    {"dotted capital I is not i", "\xC4\xB0stanbul", "istanbul", -1, 0},
    {"Greek with tonos", "\xCE\x86\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1",
     "\xCE\xAC\xCE\x98\xCE\x97\xCE\x9D\xCE\x91", 0, 10},
    {"Greek final sigma", "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",
     "\xCE\x9B\xCE\x8C\xCE\x93\xCE\x9F\xCE\xA3", 0, 10},
    {"Cyrillic basic and Ukrainian", "\xD0\x9A\xD0\xB8\xD1\x97\xD0\xB2",
     "\xD0\xBA\xD0\x98\xD0\x87\xD0\x92", 0, 8},
    {"Cyrillic Ё", "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", "\xD1\x91\xD0\x9B\xD0\x9A\xD0\x90", 0, 8},
    {"font switches inside a word", "go\x02lden\x01 lantern", "golden lantern", 0, 16},
    {"font switch inside the phrase is ignored", "golden",
     "gol\x03"
     "den",
     0, 6},
    {"control codes at a line start", "end\n\x0B\x11\x0B\x17Title", "end title", 0, 13},
    {"a code byte is not text", "\x0B!x", "!x", -1, 0},
    {"a code byte that is a space is no blank", "x\n\x0B y", "x ", 0, 2},
    {"an escape inside a line is an ordinary byte", "a\x0B!x", "!x", 2, 4},
    {"a run of spaces matches one", "a     b", "a b", 0, 7},
    {"spaces of the phrase collapse", "a b", "a    b", 0, 3},
    {"a line end matches a space", "golden\nlantern", "golden lantern", 0, 14},
    {"line end and spaces together", "golden  \r\n\tlantern", "golden lantern", 0, 18},
    {"a blank is needed where the phrase has one", "goldenlantern", "golden lantern", -1, 0},
    {"a phrase blank takes the whole run", "x   y", "x ", 0, 4},
    {"no match starts inside a run", "a   b", " b", 1, 5},
    {"a run with an escape passed over inside is one run", "a\n\x0B\n\nb", " b", 1, 6},
    {"first of several", "abc abc abc", "abc", 0, 3},
    {"an incomplete sequence matches nothing", "\xC3", "\xC3\xA9", -1, 0},
    {"a lead byte does not eat a space", "\xC3 x", "x", 2, 3},
    {"an overlong form is no letter", "\xC1\x81", "a", -1, 0},
    {"a NUL is a byte that matches nothing", std::string("ab\0cd", 5), "abcd", -1, 0},
    {"the phrase may be longer than the text", "gold", "golden", -1, 0},
};

TEST(SearchMatch, Table) {
    for (const MatchCase& c : MATCH_CASES) {
        SCOPED_TRACE(c.what);
        SearchPhrase phrase;
        ASSERT_TRUE(PreparePhrase(c.phrase, &phrase));
        SearchMatch match = {-1, -1};
        bool found =
            FindForward(c.text.data(), static_cast<int32_t>(c.text.size()), 0, phrase, &match);
        EXPECT_EQ(c.start >= 0, found);
        if (c.start < 0 || !found) continue;
        EXPECT_EQ(c.start, match.start);
        EXPECT_EQ(c.end, match.end);
        EXPECT_EQ(c.end,
                  MatchAt(c.text.data(), static_cast<int32_t>(c.text.size()), c.start, phrase));
    }
}

TEST(SearchMatch, PhrasesWithNothingToFind) {
    SearchPhrase phrase;
    for (const char* text : {"", "\x01\x02", "\xC3", "\x7F\x1F"}) {
        EXPECT_FALSE(PreparePhrase(text, &phrase)) << text;
    }
    EXPECT_TRUE(PreparePhrase(" ", &phrase));
    EXPECT_EQ(1, phrase.length);
    std::string longest(SEARCH_PHRASE_MAX, 'x');
    EXPECT_TRUE(PreparePhrase(longest.c_str(), &phrase));
    EXPECT_FALSE(PreparePhrase((longest + "x").c_str(), &phrase));
}

TEST(SearchMatch, FoldsAreSimpleAndLeaveOtherScripts) {
    const uint32_t cases[][2] = {
        {'A', 'a'},       {'z', 'z'},     {0xC0, 0xE0},   {0xDE, 0xFE},   {0xD7, 0xD7},
        {0xDF, 0xDF},     {0x100, 0x101}, {0x139, 0x13A}, {0x148, 0x148}, {0x14A, 0x14B},
        {0x17D, 0x17E},   {0x391, 0x3B1}, {0x3A3, 0x3C3}, {0x3C2, 0x3C3}, {0x3AB, 0x3CB},
        {0x38F, 0x3CE},   {0x3F4, 0x3B8}, {0x400, 0x450}, {0x42F, 0x44F}, {0x460, 0x461},
        {0x4C1, 0x4C2},   {0x4C0, 0x4CF}, {0x52E, 0x52F}, {0x5D0, 0x5D0}, {0x1E9E, 0x1E9E},
        {0xFF21, 0xFF21},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c[1], FoldCase(c[0])) << std::hex << c[0];
}

// The scans from a position: n steps to the next match's start, N to the
// one before; neither wraps.
TEST(SearchMatch, ForwardsAndBackwardsFromAPosition) {
    const std::string text = "one Two one\ntwo one";
    const int32_t length = static_cast<int32_t>(text.size());
    SearchPhrase phrase;
    ASSERT_TRUE(PreparePhrase("ONE", &phrase));
    SearchMatch m;
    ASSERT_TRUE(FindForward(text.data(), length, 1, phrase, &m));
    EXPECT_EQ(8, m.start);
    ASSERT_TRUE(FindForward(text.data(), length, 9, phrase, &m));
    EXPECT_EQ(16, m.start);
    EXPECT_FALSE(FindForward(text.data(), length, 17, phrase, &m));
    ASSERT_TRUE(FindBackward(text.data(), length, 16, phrase, &m));
    EXPECT_EQ(8, m.start);
    ASSERT_TRUE(FindBackward(text.data(), length, 8, phrase, &m));
    EXPECT_EQ(0, m.start);
    EXPECT_FALSE(FindBackward(text.data(), length, 0, phrase, &m));
    ASSERT_TRUE(FindBackward(text.data(), length, 1000, phrase, &m));
    EXPECT_EQ(16, m.start);
}

// The scan eight bytes at a time finds what trying every position finds,
// wherever the match lies against the eight-byte steps.
TEST(SearchMatch, ScanAgreesWithEveryPosition) {
    SearchPhrase phrase;
    ASSERT_TRUE(PreparePhrase("Tin", &phrase));
    for (int at = 0; at < 20; at++) {
        std::string text(at, 'x');
        text += "tIN xx";
        SearchMatch m;
        ASSERT_TRUE(FindForward(text.data(), static_cast<int32_t>(text.size()), 0, phrase, &m));
        EXPECT_EQ(at, m.start);
        text[at + 1] = 'o';
        EXPECT_FALSE(FindForward(text.data(), static_cast<int32_t>(text.size()), 0, phrase, &m));
    }
}

// Converted text: the break points inside words are passed over, by each
// scan (the anchor's, the one by first bytes, the one backwards), and
// a match neither begins nor ends on one; in any other text they are bytes
// like any other, which no phrase can hold.
TEST(SearchMatch, BreakPointsOfConvertedTextArePassedOver) {
    struct Case {
        const char* what;
        std::string text;
        const char* phrase;
        int32_t start, end;  // in converted text; -1: none
    };
    const Case cases[] = {
        {"by the anchor", "the ever\x1Flast\x1Fing hills", "everlasting", 4, 17},
        {"a match does not begin on one", "ever\x1Flasting", "lasting", 5, 12},
        {"nor end on one", "every\x1Fthing", "every", 0, 5},
        {"by first and second bytes (no anchor in \"ss\")", "cla\x1Fs\x1Fsic", "ss", 4, 7},
        {"non-ASCII letters", "\xCE\xB1\x1F\xCE\xB5\xCE\xAF", "\xCE\x91\xCE\x95\xCE\x8A", 0, 7},
        {"beside a font switch", "ever\x1F\x02lasting", "everlasting", 0, 13},
        {"a break point is no blank", "ever\x1Flasting", "ever lasting", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchPhrase phrase;
        ASSERT_TRUE(PreparePhrase(c.phrase, &phrase));
        const char* t = c.text.data();
        int32_t length = static_cast<int32_t>(c.text.size());
        SearchMatch m = {-1, -1};
        bool forward = FindForward(t, length, 0, phrase, &m, TEXT_CODES_CONVERTED);
        ASSERT_EQ(c.start >= 0, forward);
        if (c.start >= 0) {
            EXPECT_EQ(c.start, m.start);
            EXPECT_EQ(c.end, m.end);
            EXPECT_EQ(c.end, MatchAt(t, length, c.start, phrase, TEXT_CODES_CONVERTED));
            SearchMatch back = {-1, -1};
            ASSERT_TRUE(FindBackward(t, length, length, phrase, &back, TEXT_CODES_CONVERTED));
            EXPECT_EQ(c.start, back.start);
        }
        // Elsewhere a break point inside the match is a byte the phrase lacks.
        if (c.start >= 0 && c.text.find('\x1F', c.start) < static_cast<size_t>(c.end)) {
            EXPECT_FALSE(FindForward(t, length, 0, phrase, &m));
        }
    }
}

// A picture's line in converted text: its description is found, its number
// and the space before the description never (they are not drawn); the
// same bytes in other text, or digits of an ordinary line, are text.
TEST(SearchMatch, APicturesNumberIsPassedOverWithItsCodes) {
    const std::string text = "12 lamps\n\x0B\x2B" "12 a lamp\n\x0B\x3C" "7\nroom 7\n";
    const char* t = text.data();
    int32_t length = static_cast<int32_t>(text.size());
    struct Case {
        const char* phrase;
        uint32_t codes;
        std::vector<int32_t> starts;  // every match, forwards
    } cases[] = {
        {"12", TEXT_CODES_CONVERTED, {0}},
        {"12", 0, {0, 11}},
        {"a lamp", TEXT_CODES_CONVERTED, {14}},
        {"7", TEXT_CODES_CONVERTED, {30}},
        {"7", 0, {23, 30}},
        {"lamp", TEXT_CODES_CONVERTED, {3, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.phrase) + (c.codes ? " converted" : " plain"));
        SearchPhrase phrase;
        ASSERT_TRUE(PreparePhrase(c.phrase, &phrase));
        std::vector<int32_t> found;
        SearchMatch m = {-1, -1};
        for (int32_t from = 0; FindForward(t, length, from, phrase, &m, c.codes);
             from = m.start + 1)
            found.push_back(m.start);
        EXPECT_EQ(found, c.starts);
        for (int32_t start : c.starts)
            EXPECT_GT(MatchAt(t, length, start, phrase, c.codes), start);
        if (!c.starts.empty()) {
            SearchMatch back = {-1, -1};
            ASSERT_TRUE(FindBackward(t, length, length, phrase, &back, c.codes));
            EXPECT_EQ(back.start, c.starts.back());
        }
    }
}

// The text of a stream in one buffer, at its positions: a line cut by a
// small line buffer arrives whole, and the bytes behind a NUL, up to the
// line's end, read as NULs.
TEST(SearchText, HoldsTheStreamAtItsPositions) {
    const std::string text =
        std::string("first line\nsecond\0hidden\nthird ", 31) + std::string(40, 'y') + "\nlast";
    StringStream stream(text, 16);
    stream.Seek(7);
    SearchText loaded;
    ASSERT_TRUE(LoadSearchText(&stream, &loaded));
    ASSERT_EQ(static_cast<int32_t>(text.size()), loaded.length);
    std::string expected = text;
    for (size_t i = 17; i < 25; i++)
        expected[i] = 0;  // "hidden" and its line feed
    EXPECT_EQ(expected, std::string(loaded.bytes, loaded.length));

    StringStream empty("");
    ASSERT_TRUE(LoadSearchText(&empty, &loaded));
    EXPECT_EQ(0, loaded.length);
}

}  // namespace
