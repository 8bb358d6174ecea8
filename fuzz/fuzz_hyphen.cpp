// Hyphenation dictionaries: the fuzzed bytes are read as a dictionary file
// by LoadHyphenDictionary. A dictionary it builds has one or two levels of
// states, each level a trie: state 0 first, with no fallback, every other
// state falling back to a state of its level, every transition leading to
// a later state of its level, every match of digits only, every piece of
// the NOHYPHEN list not empty; it is freed whole. libhyphen's matching
// trusts the automaton it is given (a match longer than the text before it
// would be written before the word), so only these bounds, which the
// loader keeps, are what it is given; the dictionaries themselves come
// from the system's directory.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "import/hyphen_dictionary.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

namespace {

void CheckLevel(const HyphenDict* dict, size_t size) {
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
        for (const char* at = state.match; at && *at; at++)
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    HyphenDict* dict = LoadHyphenDictionary(file);
    fclose(file);
    if (!dict) return 0;
    CheckLevel(dict, size + 64);  // the default first level adds a few states
    FUZZ_CHECK(!dict->nextlevel || !dict->nextlevel->nextlevel, "more than two levels");
    if (dict->nextlevel) CheckLevel(dict->nextlevel, size + 64);
    hnj_hyphen_free(dict);
    return 0;
}
