// A cursor over bytes in memory that cannot leave them: every read past the
// end answers 0 (or nothing) and clears a sticky ok flag, so a run of reads
// is checked once after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Cursor {
public:
    Cursor(const std::string& bytes, size_t at = 0)
        : m_p((const uint8_t*)bytes.data()), m_size(bytes.size()), m_at(at), m_ok(at <= m_size) {}

    size_t At() const { return m_at; }
    size_t Left() const { return m_ok ? m_size - m_at : 0; }
    bool Ok() const { return m_ok; }

    bool Has(size_t n) {
        if (!m_ok || m_size - m_at < n) m_ok = false;
        return m_ok;
    }
    uint32_t U8() { return Has(1) ? m_p[m_at++] : 0; }
    uint32_t Be16() {
        if (!Has(2)) return 0;
        uint32_t v = (uint32_t)m_p[m_at] << 8 | m_p[m_at + 1];
        m_at += 2;
        return v;
    }
    uint32_t Be32() {
        uint32_t high = Be16();
        return high << 16 | Be16();
    }
    uint32_t Le16() {
        if (!Has(2)) return 0;
        uint32_t v = m_p[m_at] | (uint32_t)m_p[m_at + 1] << 8;
        m_at += 2;
        return v;
    }
    int32_t Le32() {
        uint32_t low = Le16();
        return (int32_t)(low | Le16() << 16);
    }
    std::string Bytes(size_t n) {
        if (!Has(n)) return std::string();
        std::string s((const char*)m_p + m_at, n);
        m_at += n;
        return s;
    }

private:
    const uint8_t* m_p;
    size_t m_size;
    size_t m_at;
    bool m_ok;
};

// Bytes shown as text, with anything outside printable ASCII (and the
// backslash) as \xNN.
std::string PrintableBytes(const std::string& bytes);

// Appends v in four little-endian bytes: the writing side of Le32.
inline void PutLe32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out->push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
