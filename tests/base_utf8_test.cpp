// The UTF-8 codec: a table of byte sequences read under each policy, and
// the encoders read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"

namespace {

const uint32_t NONE = 0xFFFFFFFF;  // the lenient decoder read no value

struct Case {
    const char* name;
    std::string bytes;
    std::vector<uint32_t> lenient;    // values DrawText would draw
    long firstInvalid;                // Utf8FindInvalid: -1 when well-formed
    std::vector<uint32_t> replacing;  // Utf8DecodeReplacing, one value a step
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> CASES = {
        {"ascii", "Az~", {'A', 'z', '~'}, -1, {'A', 'z', '~'}},
        {"two bytes", "\xC3\xA9", {0xE9}, -1, {0xE9}},
        {"three bytes", "\xE2\x82\xAC", {0x20AC}, -1, {0x20AC}},
        {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}, -1, {0x1F600}},
        {"smallest of each length",
         std::string("\x7F\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80"),
         {0x7F, 0x80, 0x800, 0x10000},
         -1,
         {0x7F, 0x80, 0x800, 0x10000}},
        {"largest", "\xF4\x8F\xBF\xBF", {0x10FFFF}, -1, {0x10FFFF}},
        {"overlong two", "\xC1\x81", {0x41}, 0, {0xFFFD, 0xFFFD}},
        {"overlong three", "\xE0\x81\x81", {0x41}, 0, {0xFFFD, 0xFFFD, 0xFFFD}},
        {"overlong four", "\xF0\x80\x81\x81", {0x41}, 0, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"surrogate", "a\xED\xA0\x80", {'a', 0xD800}, 1, {'a', 0xFFFD, 0xFFFD, 0xFFFD}},
        {"last surrogate", "\xED\xBF\xBF", {0xDFFF}, 0, {0xFFFD, 0xFFFD, 0xFFFD}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {0x110000}, 0, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"five-byte lead",
         "\xF8\x88\x80\x80\x80",
         {0x200000},
         0,
         {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        // A stray continuation byte is a lead to the lenient decoder: it
        // takes the next byte with it.
        {"stray continuation", "\x80\x41z", {0x01, 'z'}, 0, {0xFFFD, 'A', 'z'}},
        {"wrong continuation", "\xC3(", {0xE8}, 0, {0xFFFD, '('}},
        // Cut at the end: the lenient decoder drops the whole sequence.
        {"truncated two", "ab\xC3", {'a', 'b'}, 2, {'a', 'b', 0xFFFD}},
        {"truncated three", "a\xE2\x82", {'a'}, 1, {'a', 0xFFFD, 0xFFFD}},
        {"truncated four", "\xF0\x9F\x98", {}, 0, {0xFFFD, 0xFFFD, 0xFFFD}},
        {"lead FF",
         "\xFF\x81\x81\x81\x81\x81\x81\x81",
         {0x41041041},
         0,
         std::vector<uint32_t>(8, 0xFFFD)},
    };
    return CASES;
}

// The values drawn from a NUL-terminated text, read as DrawText reads it.
std::vector<uint32_t> ReadLenient(const std::string& bytes) {
    std::vector<uint32_t> values;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.c_str());
    while (*p) {
        uint8_t b = *p++;
        uint32_t codePoint = b;
        if (b >= 0x80 && !Utf8DecodeLenient(b, &p, &codePoint)) {
            EXPECT_EQ(*p, 0) << "stopped before the terminator";
            break;
        }
        values.push_back(codePoint);
    }
    return values;
}

std::vector<uint32_t> ReadReplacing(const std::string& bytes) {
    std::vector<uint32_t> values;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t at = 0; at < bytes.size();)
        values.push_back(Utf8DecodeReplacing(p, bytes.size(), &at));
    return values;
}

TEST(Utf8, EachPolicyReadsTheTable) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadLenient(c.bytes), c.lenient);
        EXPECT_EQ(Utf8FindInvalid(c.bytes), c.firstInvalid);
        EXPECT_EQ(ReadReplacing(c.bytes), c.replacing);
        std::string replaced;
        for (uint32_t v : c.replacing)
            Utf8Append(v, &replaced);
        EXPECT_EQ(Utf8Replacing(c.bytes), replaced);
    }
}

TEST(Utf8, StrictGivesLengthOnlyForWholeSequences) {
    uint32_t value = NONE;
    const uint8_t euro[] = {0xE2, 0x82, 0xAC};
    EXPECT_EQ(Utf8DecodeStrict(euro, 3, &value), 3);
    EXPECT_EQ(value, 0x20ACu);
    // The same bytes with the buffer ending early: never read past it.
    value = NONE;
    EXPECT_EQ(Utf8DecodeStrict(euro, 2, &value), 0);
    EXPECT_EQ(Utf8DecodeStrict(euro + 1, 2, &value), 0) << "a continuation byte begins nothing";
    EXPECT_EQ(value, NONE);
}

// A terminator inside a sequence: *p stops on it, so a caller's loop ends
// there and never reads past the text.
TEST(Utf8, LenientStopsAtTheTerminator) {
    const uint8_t text[] = {0xE2, 0x82, 0, 'x'};
    const uint8_t* p = text + 1;
    uint32_t value = NONE;
    EXPECT_FALSE(Utf8DecodeLenient(text[0], &p, &value));
    EXPECT_EQ(p, text + 2);
    EXPECT_EQ(value, NONE);
    EXPECT_EQ(Utf8LenientContinuations(0x80), 1);
    EXPECT_EQ(Utf8LenientContinuations(0xDF), 1);
    EXPECT_EQ(Utf8LenientContinuations(0xE0), 2);
    EXPECT_EQ(Utf8LenientContinuations(0xFC), 5);
    EXPECT_EQ(Utf8LenientContinuations(0xFF), 7);
}

TEST(Utf8, EncodeReadsBackStrictly) {
    for (uint32_t v : {0u, 0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        char bytes[UTF8_SEQUENCE_MAX];
        size_t n = Utf8Encode(v, bytes);
        uint32_t back = NONE;
        EXPECT_EQ(Utf8DecodeStrict(reinterpret_cast<uint8_t*>(bytes), n, &back), (int)n) << v;
        EXPECT_EQ(back, v);
        EXPECT_EQ(Utf8FirstByte(v), static_cast<uint8_t>(bytes[0]));
    }
    std::string s;
    Utf8Append(0xD800, &s);
    EXPECT_EQ(s, "\xED\xA0\x80") << "a surrogate is written as given";
    s.clear();
    Utf8Append(0x110000, &s);
    EXPECT_EQ(s, "\xEF\xBF\xBD") << "past U+10FFFF: U+FFFD";
}

TEST(Utf8, LenientEncodeReadsBackLeniently) {
    for (uint32_t v : {0u, 1u, 8u, 9u, 0x7Fu, 0x80u, 0x20ACu, 0x10FFFFu, 0x1FFFFFu, 0x200000u,
                       0x3FFFFFFu, 0x4000000u, 0x7FFFFFFFu}) {
        char bytes[UTF8_LENIENT_SEQUENCE_MAX + 1] = {};
        size_t n = Utf8EncodeLenient(v, bytes);
        ASSERT_LE(n, UTF8_LENIENT_SEQUENCE_MAX);
        EXPECT_GT(static_cast<uint8_t>(bytes[0]), 8) << "never a terminator or a font switch";
        std::vector<uint32_t> back = ReadLenient(std::string(bytes, n));
        EXPECT_EQ(back, std::vector<uint32_t>{v}) << std::hex << v;
    }
}

TEST(Utf8, CutNeverEndsInsideASequence) {
    const std::string text =
        "a\xE2\x82\xAC"
        "b";  // a, euro, b
    const size_t expected[] = {0, 1, 1, 1, 4, 5, 5};
    for (size_t max = 0; max <= 6; max++)
        EXPECT_EQ(Utf8CutLength(text, max), expected[max]) << max;
}

}  // namespace
