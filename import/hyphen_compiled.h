// A hyphenation dictionary compiled: the automaton LoadHyphenDictionary
// builds from a .dic file, written once as flat little-endian arrays and
// read back (mapped) into libhyphen's HyphenDict with pointer fix-ups
// only, so that a conversion loads German's 800,000 states in a few
// milliseconds instead of building them for 0.2 s.
//
// The file, every number little-endian, every section starting at a
// multiple of 8:
//   header  "QHYPHC1\n", u32 version, u32 levels (1 or 2), u64 the source
//           file's size, i64 its mtime seconds, i64 its mtime nanoseconds
//   a level, for each (the top level first, then its next level):
//     i8 lhmin, rhmin, clhmin, crhmin, char cset[20], i32 utf8,
//     i32 nohyphenl, u32 nohyphen bytes, u32 states, u32 transitions,
//     u32 string bytes
//     states       u32 match, u32 repl (offsets into the strings, or
//                  none), i8 replindex, i8 replcut, 2 zero bytes,
//                  i32 fallback, u32 first transition, u32 transitions
//     transitions  libhyphen's HyphenTrans as it lies in memory: u8 the
//                  letter, 3 zero bytes, i32 the state it leads to
//     nohyphen     the NOHYPHEN pieces, each ending in a NUL
//     strings      the matches and replacements, each ending in a NUL
//
// A compiled form is refused (and the caller builds from the .dic) when it
// names another source size or mtime, or when it breaks any bound that the
// automaton LoadHyphenDictionary builds keeps and that libhyphen's matching
// trusts: every transition leads to a later state, each state but the
// first is reached by exactly one, a fallback leads to a shorter state
// (so the matching's walk back ends), a match is digits no longer than its
// state's letters allow (one more, none more for a state of the word's
// leading dot), a replacement lies within its state's letters and its
// match is as long as our loader makes it, and every
// offset and string lies within its section.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include <hyphen.h>

// What a compiled form must name of its source to be taken.
struct HyphenSource {
    uint64_t size = 0;
    int64_t mtimeSeconds = 0;
    int64_t mtimeNanoseconds = 0;
};

// A compiled dictionary, read: the HyphenDict levels point into the bytes
// it holds (mapped or given), which live as long as it does. Not freed by
// hnj_hyphen_free.
class CompiledHyphenDictionary {
public:
    CompiledHyphenDictionary() = default;
    ~CompiledHyphenDictionary();
    CompiledHyphenDictionary(const CompiledHyphenDictionary&) = delete;
    CompiledHyphenDictionary& operator=(const CompiledHyphenDictionary&) = delete;

    // The top level, for hnj_hyphen_hyphenate2; null before a parse.
    HyphenDict* Dict() { return m_levels ? &m_dicts[0] : nullptr; }

    // Reads bytes (aligned to 8, kept by the caller for this object's
    // life) as a compiled form of source; false when it is not one, or of
    // another source.
    bool Parse(const uint8_t* bytes, size_t size, const HyphenSource& source);

    // Maps path and parses it; false, nothing kept, when it is missing,
    // of another source or damaged.
    bool Open(const std::string& path, const HyphenSource& source);

private:
    bool ParseLevel(const uint8_t* bytes, size_t size, size_t* at, int level);

    void* m_map = nullptr;
    size_t m_mapSize = 0;
    int m_levels = 0;
    HyphenDict m_dicts[2] = {};
    // Each level's states, mapped whole at once (German's 32 MB faulted in
    // one call rather than page by page).
    HyphenState* m_states[2] = {};
    size_t m_stateBytes[2] = {};
};

// No compiled form of ours is larger (German's is some 30 MB): a file past
// it is not read.
const size_t HYPHEN_COMPILED_BYTES_MAX = 256u << 20;

// The compiled form of dict (one or two levels, as LoadHyphenDictionary
// builds them) for source, appended to bytes; false when dict holds
// something the form cannot say (more than two levels).
bool CompileHyphenDictionary(const HyphenDict* dict, const HyphenSource& source,
                             std::string* bytes);
