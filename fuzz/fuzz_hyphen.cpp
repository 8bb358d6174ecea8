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
// bounds, and a word is hyphenated through it; a dictionary built is
// compiled, read back, and must break words as the built one does.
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

// The break marks of word (libhyphen writes them, and its replacements).
std::string Marks(HyphenDict* dict, const char* word) {
    int length = (int)strlen(word);
    std::vector<char> hyphens((size_t)length + 5, '0');
    char** rep = nullptr;
    int* pos = nullptr;
    int* cut = nullptr;
    hnj_hyphen_hyphenate2(dict, word, length, hyphens.data(), nullptr, &rep, &pos, &cut);
    std::string marks(hyphens.data(), strnlen(hyphens.data(), (size_t)length));
    if (rep) {
        for (int i = 0; i < length; i++) {
            if (rep[i]) marks += std::string("/") + rep[i];
            free(rep[i]);
        }
        free(rep);
    }
    free(pos);
    free(cut);
    return marks;
}

const char* const WORDS[] = {"hyphenation", "abcdefghijklmnopqrstuvwxyz", "ab", "a-b'c",
                             "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"};

// A compiled form: the source its header names is the one asked for.
int FuzzCompiled(const uint8_t* data, size_t size) {
    HyphenSource source;
    memcpy(&source.size, data + 16, 8);
    memcpy(&source.mtimeSeconds, data + 24, 8);
    memcpy(&source.mtimeNanoseconds, data + 32, 8);
    std::vector<uint64_t> aligned((size + 7) / 8);
    memcpy(aligned.data(), data, size);
    CompiledHyphenDictionary compiled;
    if (!compiled.Parse((const uint8_t*)aligned.data(), size, source)) return 0;
    HyphenDict* dict = compiled.Dict();
    CheckLevel(dict, size);
    if (dict->nextlevel) CheckLevel(dict->nextlevel, size);
    for (const char* word : WORDS)
        Marks(dict, word);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 40 && memcmp(data, "QHYPHC1\n", 8) == 0) return FuzzCompiled(data, size);
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    HyphenDict* dict = LoadHyphenDictionary(file);
    fclose(file);
    if (!dict) return 0;
    CheckLevel(dict, size + 64);  // the default first level adds a few states
    FUZZ_CHECK(!dict->nextlevel || !dict->nextlevel->nextlevel, "more than two levels");
    if (dict->nextlevel) CheckLevel(dict->nextlevel, size + 64);
    HyphenSource source{size, 1, 2};
    std::string bytes;
    FUZZ_CHECK(CompileHyphenDictionary(dict, source, &bytes), "a dictionary built is not compiled");
    std::vector<uint64_t> aligned((bytes.size() + 7) / 8);
    memcpy(aligned.data(), bytes.data(), bytes.size());
    CompiledHyphenDictionary compiled;
    FUZZ_CHECK(compiled.Parse((const uint8_t*)aligned.data(), bytes.size(), source),
               "a compiled form of %zu bytes is not read back", bytes.size());
    for (const char* word : WORDS)
        FUZZ_CHECK(Marks(dict, word) == Marks(compiled.Dict(), word),
                   "the compiled form breaks %s otherwise", word);
    hnj_hyphen_free(dict);
    return 0;
}
