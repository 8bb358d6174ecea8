// A hyphenation dictionary compiled: the automaton LoadHyphenDictionary
// builds from a .dic file, written once in the very form libhyphen reads
// it (its HyphenState and HyphenTrans records, their pointers made for one
// address) and mapped back at that address, so that a conversion takes
// German's 280,000 states with one pass of checks and no copy, instead of
// building them for 0.2 s. Where the address is taken (or on a host whose
// records are laid out otherwise), the form is mapped elsewhere and its
// pointers moved.
//
// The file, in the host's own byte order and record layout, every section
// starting at a multiple of 8:
//   header  "QHYPHC2\n", u32 version, u32 levels (1 or 2), u64 the source
//           file's size, i64 its mtime seconds, i64 its mtime nanoseconds,
//           u64 the address its pointers are made for (its base)
//   a level, for each (the top level first, then its next level):
//     i8 lhmin, rhmin, clhmin, crhmin, char cset[20], i32 utf8,
//     i32 nohyphenl, u32 nohyphen bytes, u32 states, u32 transitions,
//     u32 string bytes
//     states       libhyphen's HyphenState as it lies in memory; a pointer
//                  is the base plus the file offset of what it points to;
//                  in the padding after num_trans, u32 the length of the
//                  state's match
//     transitions  libhyphen's HyphenTrans as it lies in memory
//     nohyphen     the NOHYPHEN pieces, each ending in a NUL
//     strings      the matches and replacements, each ending in a NUL
//     walks        for each stretch of 32,768 states, the check's place
//                  at its first state (8 u32: the next state a transition
//                  leads to, the letters of this level of the trie, where
//                  the level starts and ends, where its run of states of
//                  the word's leading dot starts and ends, and the next
//                  level's as far as it is known)
//
// The states are numbered level by level from the first (as
// LoadHyphenDictionary numbers them), so that the transitions of the
// states, taken in order, lead to states 1, 2, 3 and so on. The stretches
// are checked each on its own, several at once, each from its kept walk to
// the next one's, the first's being the walk's start. A compiled form
// is refused (and the caller builds from the .dic) when it names another
// source size or mtime, or when it breaks any bound that libhyphen's
// matching trusts: the transitions have that shape (so the states are a
// tree, each state's letters known), each state's transitions lie where
// the shape puts them, a fallback leads to an earlier state of fewer
// letters (so the matching's walk back ends), a match lies in the strings
// and is no longer than its state's letters allow (one more, none more for
// a state of the word's leading dot), a replacement lies in the strings,
// within its state's letters, and its match is as long as our loader
// makes it; every offset lies within its section.
#pragma once

#include <stddef.h>
#include <stdint.h>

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
    // life) as a compiled form of source, first moving its pointers to
    // where the bytes lie (so bytes are written unless they lie at the
    // form's base); false when they are not one, or of another source.
    bool Parse(uint8_t* bytes, size_t size, const HyphenSource& source);

    // Maps path, at its base when that is free, and parses it; false,
    // nothing kept, when it is missing, of another source or damaged.
    bool Open(const std::string& path, const HyphenSource& source);

    // Whether Open mapped the form at its base (its pointers used as they
    // are), for the tests.
    bool AtBase() const { return m_atBase; }

private:
    bool ParseAt(const uint8_t* bytes, bool writable, size_t size, const HyphenSource& source);
    bool ParseLevel(const uint8_t* bytes, uintptr_t move, size_t size, size_t* at, int level);

    void* m_map = nullptr;
    size_t m_mapSize = 0;
    bool m_atBase = false;
    int m_levels = 0;
    HyphenDict m_dicts[2] = {};
};

// No compiled form of ours is larger (German's is some 14 MB): a file past
// it is not read.
const size_t HYPHEN_COMPILED_BYTES_MAX = 256u << 20;

// Where the compiled form of a dictionary (named by its file's name) is
// meant to lie: one of 4,096 places 4 GB apart from 32 TB up, by a hash of
// the name. On 64-bit Linux that part of the address space is left alone
// by the program's loader, its heap and its libraries (which lie from
// some 85 TB up) and by the address sanitizer (below 16 TB).
uint64_t HyphenCompiledBase(const std::string& name);

// The compiled form of dict (one or two levels, numbered as
// LoadHyphenDictionary numbers them) for source, its pointers made for
// base, appended to bytes; false when dict holds something the form
// cannot say (more than two levels, another numbering), or when this
// host's records are not laid out as the form keeps them.
bool CompileHyphenDictionary(const HyphenDict* dict, const HyphenSource& source, uint64_t base,
                             std::string* bytes);
