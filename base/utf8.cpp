#include "base/utf8.h"

size_t Utf8EncodeLenient(uint32_t codePoint, char* out) {
    if (codePoint < 0x80 && codePoint > 8) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    // The lead of a sequence with n continuation bytes has n + 1 one bits
    // on top; six bits go in each continuation byte.
    static const uint8_t LEAD[6] = {0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    int continuations = codePoint < 0x800       ? 1
                        : codePoint < 0x10000   ? 2
                        : codePoint < 0x200000  ? 3
                        : codePoint < 0x4000000 ? 4
                                                : 5;
    size_t n = 0;
    out[n++] = static_cast<char>(LEAD[continuations] | (codePoint >> (6 * continuations)));
    for (int i = continuations - 1; i >= 0; i--)
        out[n++] = static_cast<char>(0x80 | ((codePoint >> (6 * i)) & 0x3F));
    return n;
}

long Utf8FindInvalid(const std::string& text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t n = text.size();
    for (size_t at = 0; at < n;) {
        uint32_t codePoint;
        int length = Utf8DecodeStrict(p + at, n - at, &codePoint);
        if (length == 0) return static_cast<long>(at);
        at += length;
    }
    return -1;
}

std::string Utf8Replacing(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t n = text.size();
    for (size_t at = 0; at < n;) {
        uint32_t codePoint;
        int length = Utf8DecodeStrict(p + at, n - at, &codePoint);
        if (length == 0) {
            Utf8Append(UTF8_REPLACEMENT, &out);
            at++;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}
