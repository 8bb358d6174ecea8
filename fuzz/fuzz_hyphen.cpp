// Hyphenation dictionaries: the fuzzed bytes are read as a dictionary file
// by LoadHyphenDictionary, or, when they start as a compiled form does, as
// a compiled form (of the source its header names). A dictionary it builds has one or two levels of
// states, each level a trie: state 0 first, with no fallback, every other
// state falling back to a state of its level, every transition leading to
// a later state of its level, every match of digits only, every piece of
// the NOHYPHEN list not empty; it is freed whole. libhyphen's matching
// trusts the automaton it is given (a match longer than the text before it
// would be written before the word), so only these bounds, which the
// loader keeps, are what it is given; the dictionaries themselves come
// from the system's directory. A compiled form taken is held to the same
// bounds; a dictionary built is compiled, read back, and must be the same
// automaton as the built one (the tests compare their break points on
// the system's dictionaries).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include <string>
#include <vector>

#include "import/hyphen_compiled.h"
#include "import/hyphen_dictionary.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

namespace {

// digits: whether every match must be of digits (as the loader makes them;
// a compiled form's matches are only bounded, any byte being harmless to
// libhyphen's comparisons).
void CheckLevel(const HyphenDict* dict, size_t size, bool digits) {
    int count = dict->num_states;
    FUZZ_CHECK(count >= 1 && (size_t)count <= size + 1, "a level of %d states", count);
    FUZZ_CHECK(dict->states[0].fallback_state == -1, "state 0 falls back");
    for (int i = 0; i < count; i++) {
        const HyphenState& state = dict->states[i];
        if (i > 0)
            FUZZ_CHECK(state.fallback_state >= 0 && state.fallback_state < count,
                       "state %d falls back to %d", i, state.fallback_state);
        for (int t = 0; t < state.num_trans; t++)
            FUZZ_CHECK(state.trans[t].new_state > 0 && state.trans[t].new_state < count,
                       "state %d leads to %d", i, state.trans[t].new_state);
        for (const char* at = digits ? state.match : nullptr; at && *at; at++)
            FUZZ_CHECK(*at >= '0' && *at <= '9', "state %d matches %02X", i, *at);
        if (state.repl)
            FUZZ_CHECK(state.replindex >= 0 && state.replcut >= 0, "state %d replaces %d,%d", i,
                       state.replindex, state.replcut);
    }
    const char* piece = dict->nohyphen;
    for (int n = 0; piece && n <= dict->nohyphenl; n++) {
        FUZZ_CHECK(*piece != 0, "an empty NOHYPHEN piece %d", n);
        piece += strlen(piece) + 1;
    }
}

bool SameString(const char* a, const char* b) {
    return (!a && !b) || (a && b && strcmp(a, b) == 0);
}

// Two levels hold the same automaton: settings, states, matches,
// replacements, fallbacks and transitions alike. The compiled form is held
// to the automaton it was made from this way, not by hyphenating through
// it: libhyphen's matching recurses without end on some made-up
// dictionaries (two levels with odd replacements), a fault of its own that
// the system's dictionaries do not meet and that no check of ours would
// show.
void CheckSameLevel(const HyphenDict* built, const HyphenDict* read) {
    FUZZ_CHECK(built->num_states == read->num_states, "%d states read back as %d",
               built->num_states, read->num_states);
    FUZZ_CHECK(built->lhmin == read->lhmin && built->rhmin == read->rhmin &&
                   built->clhmin == read->clhmin && built->crhmin == read->crhmin &&
                   built->nohyphenl == read->nohyphenl && built->utf8 == read->utf8,
               "the settings read back otherwise");
    for (int i = 0; i < built->num_states; i++) {
        const HyphenState& a = built->states[i];
        const HyphenState& b = read->states[i];
        FUZZ_CHECK(SameString(a.match, b.match) && SameString(a.repl, b.repl) &&
                       a.replindex == b.replindex && a.replcut == b.replcut &&
                       a.fallback_state == b.fallback_state && a.num_trans == b.num_trans,
                   "state %d reads back otherwise", i);
        for (int t = 0; t < a.num_trans; t++)
            FUZZ_CHECK(a.trans[t].ch == b.trans[t].ch && a.trans[t].new_state == b.trans[t].new_state,
                       "transition %d of state %d reads back otherwise", t, i);
    }
}

// A compiled form: the source its header names is the one asked for.
int FuzzCompiled(const uint8_t* data, size_t size) {
    HyphenSource source;
    memcpy(&source.size, data + 16, 8);
    memcpy(&source.mtimeSeconds, data + 24, 8);
    memcpy(&source.mtimeNanoseconds, data + 32, 8);
    std::vector<uint64_t> aligned((size + 7) / 8);
    memcpy(aligned.data(), data, size);
    CompiledHyphenDictionary compiled;
    if (!compiled.Parse((uint8_t*)aligned.data(), size, source)) return 0;
    HyphenDict* dict = compiled.Dict();
    CheckLevel(dict, size, false);
    if (dict->nextlevel) CheckLevel(dict->nextlevel, size, false);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 48 && memcmp(data, "QHYPHC2\n", 8) == 0) return FuzzCompiled(data, size);
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    HyphenDict* dict = LoadHyphenDictionary(file);
    fclose(file);
    if (!dict) return 0;
    CheckLevel(dict, size + 64, true);  // the default first level adds a few states
    FUZZ_CHECK(!dict->nextlevel || !dict->nextlevel->nextlevel, "more than two levels");
    if (dict->nextlevel) CheckLevel(dict->nextlevel, size + 64, true);
    HyphenSource source{size, 1, 2};
    std::string bytes;
    FUZZ_CHECK(CompileHyphenDictionary(dict, source, HyphenCompiledBase("fuzz"), &bytes),
               "a dictionary built is not compiled");
    std::vector<uint64_t> aligned((bytes.size() + 7) / 8);
    memcpy(aligned.data(), bytes.data(), bytes.size());
    CompiledHyphenDictionary compiled;
    FUZZ_CHECK(compiled.Parse((uint8_t*)aligned.data(), bytes.size(), source),
               "a compiled form of %zu bytes is not read back", bytes.size());
    const HyphenDict* read = compiled.Dict();
    CheckSameLevel(dict, read);
    FUZZ_CHECK(!dict->nextlevel == !read->nextlevel, "the levels read back otherwise");
    if (dict->nextlevel) CheckSameLevel(dict->nextlevel, read->nextlevel);
    hnj_hyphen_free(dict);
    return 0;
}
