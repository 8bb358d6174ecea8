// UTF-8: the one decoder and the one encoder, each with its policy for
// bytes that are not well-formed UTF-8 named in its name.
//
//   lenient    as text drawing and measuring read a book's text, which is
//              never checked: anything decodes to some value, nothing stops
//              the text but its terminator.
//   strict     well-formed UTF-8 only: shortest forms of at most four bytes,
//              no surrogates (U+D800 to U+DFFF), nothing above U+10FFFF.
//              Anything else is refused.
//   replacing  as strict, but each byte that does not begin a well-formed
//              sequence reads as U+FFFD and the decode goes on at the byte
//              after it.
//
// The decoders are inline: drawing and measuring decode every character of
// every page.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

const uint32_t UTF8_REPLACEMENT = 0xFFFD;
const uint32_t UTF8_CODE_POINT_MAX = 0x10FFFF;
const size_t UTF8_SEQUENCE_MAX = 4;          // bytes of a well-formed sequence
const size_t UTF8_LENIENT_SEQUENCE_MAX = 8;  // bytes of a lenient one: 0xFE and 0xFF take 7 more

inline bool Utf8IsContinuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// --- Lenient ---------------------------------------------------------------
//
// A byte below 0x80 is its own value. A lead byte of 0x80 or more takes one
// continuation byte plus one more for each one bit that follows its top two
// (0x80 to 0xDF: one, 0xE0 to 0xEF: two, ... 0xFE and 0xFF: seven), so a
// stray continuation byte reads as the lead of a two-byte sequence. The
// lead keeps the bits below those (0x3F >> continuations), each
// continuation byte its low six bits, whatever its top two bits are; a
// value past 32 bits keeps its low 32. Only a terminator (0) inside a
// sequence stops it: the sequence is then incomplete and no value is read.
//
// Worked example: E2 82 AC is 0xE2 & 0x0F = 2, then 2 << 6 | 0x02 = 0x82,
// then 0x82 << 6 | 0x2C = 0x20AC (the euro sign); C1 81 (an overlong 'A')
// reads as 0x41; 80 41 reads as 0x01 (0x00 << 6 | 0x01).

// The continuation bytes a lead byte of 0x80 or more takes (1 to 7).
inline int Utf8LenientContinuations(uint8_t lead) {
    int continuations = 1;
    for (uint8_t mask = 0x20; lead & mask; mask >>= 1)
        continuations++;
    return continuations;
}

// The bits of the value that a lead byte with that many continuations holds.
inline uint32_t Utf8LenientLeadBits(uint8_t lead, int continuations) {
    return lead & (0x3F >> continuations);
}

// The value so far with one more continuation byte taken in.
inline uint32_t Utf8LenientTake(uint32_t value, uint8_t continuation) {
    return value << 6 | (continuation & 0x3F);
}

// Decodes the sequence of a NUL-terminated text whose lead byte (0x80 or
// more) is `lead`; *p points behind the lead and is moved over the
// continuation bytes. False when a terminator comes first: *p then points
// at the terminator (never past it) and *codePoint is left alone.
inline bool Utf8DecodeLenient(uint8_t lead, const uint8_t** p, uint32_t* codePoint) {
    int continuations = Utf8LenientContinuations(lead);
    uint32_t value = Utf8LenientLeadBits(lead, continuations);
    const uint8_t* q = *p;
    for (int i = 0; i < continuations; i++) {
        if (*q == 0) {
            *p = q;
            return false;
        }
        value = Utf8LenientTake(value, *q++);
    }
    *p = q;
    *codePoint = value;
    return true;
}

// The bytes (at most UTF8_LENIENT_SEQUENCE_MAX) that the lenient decoder
// reads as codePoint, for any value below 2^31, and their count. The bytes
// 1 to 8 are font switches and 0 the terminator in a drawn text, so those
// values get an overlong two-byte form; 9 to 0x7F are one byte, larger
// values the shortest form with up to six bytes.
size_t Utf8EncodeLenient(uint32_t codePoint, char* out);

// --- Strict ----------------------------------------------------------------

// The well-formed sequence at text (left bytes, at least one): its length
// (1 to 4) with *codePoint set, or 0 when the bytes are not one (a lead
// that cannot begin one, a missing or wrong continuation byte, an overlong
// form, a surrogate, a value past U+10FFFF).
inline int Utf8DecodeStrict(const uint8_t* text, size_t left, uint32_t* codePoint) {
    uint8_t lead = text[0];
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    int continuations;
    uint32_t least;  // the smallest value of that length: shorter forms are overlong
    if ((lead & 0xE0) == 0xC0) {
        continuations = 1, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        continuations = 2, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        continuations = 3, least = 0x10000;
    } else {
        return 0;
    }
    if (left <= static_cast<size_t>(continuations)) return 0;
    uint32_t value = lead & (0x3F >> continuations);
    for (int i = 1; i <= continuations; i++) {
        if (!Utf8IsContinuation(text[i])) return 0;
        value = value << 6 | (text[i] & 0x3F);
    }
    if (value < least || value > UTF8_CODE_POINT_MAX || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *codePoint = value;
    return continuations + 1;
}

// The offset of the first byte of text that does not begin a well-formed
// sequence, or -1 when the whole text is well-formed UTF-8.
long Utf8FindInvalid(const std::string& text);

// --- Replacing -------------------------------------------------------------

// The character at text[*at] (at below length), *at moved behind it; a
// byte that does not begin a well-formed sequence gives U+FFFD and moves
// *at by one.
inline uint32_t Utf8DecodeReplacing(const uint8_t* text, size_t length, size_t* at) {
    uint32_t codePoint;
    int n = Utf8DecodeStrict(text + *at, length - *at, &codePoint);
    if (n == 0) {
        (*at)++;
        return UTF8_REPLACEMENT;
    }
    *at += n;
    return codePoint;
}

// The text with each byte that does not begin a well-formed sequence
// replaced by U+FFFD; well-formed sequences are kept as they are.
std::string Utf8Replacing(const std::string& text);

// --- Encoding --------------------------------------------------------------

// The shortest form of codePoint in out (room for UTF8_SEQUENCE_MAX
// bytes) and its length. Every value up to U+10FFFF is written as it is, a
// surrogate too (a caller that must not write one checks before); a value
// past U+10FFFF is written as U+FFFD.
inline size_t Utf8Encode(uint32_t codePoint, char* out) {
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | codePoint >> 6);
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint > UTF8_CODE_POINT_MAX) codePoint = UTF8_REPLACEMENT;
    if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | codePoint >> 12);
        out[1] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | codePoint >> 18);
    out[1] = static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

// Utf8Encode appended to out.
inline void Utf8Append(uint32_t codePoint, std::string* out) {
    char bytes[UTF8_SEQUENCE_MAX];
    out->append(bytes, Utf8Encode(codePoint, bytes));
}

// The first byte of codePoint's shortest form.
inline uint8_t Utf8FirstByte(uint32_t codePoint) {
    char bytes[UTF8_SEQUENCE_MAX];
    Utf8Encode(codePoint, bytes);
    return static_cast<uint8_t>(bytes[0]);
}

// --- Boundaries ------------------------------------------------------------

// The length of the longest prefix of text of at most max bytes that does
// not end inside a sequence: a cut before max moves back over continuation
// bytes.
inline size_t Utf8CutLength(const std::string& text, size_t max) {
    if (text.size() <= max) return text.size();
    size_t n = max;
    while (n > 0 && Utf8IsContinuation(static_cast<uint8_t>(text[n])))
        n--;
    return n;
}
