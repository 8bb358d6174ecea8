// The compiled form of a hyphenation dictionary: written from the
// automaton, read back with every offset and index checked before
// libhyphen sees it.
#include "import/hyphen_compiled.h"

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <vector>

namespace {

const char MAGIC[8] = {'Q', 'H', 'Y', 'P', 'H', 'C', '1', '\n'};
const uint32_t VERSION = 1;
const size_t HEADER_BYTES = 40;
const size_t LEVEL_BYTES = 48;  // 4 + 20 + 6 * 4
const size_t STATE_BYTES = 24;
const size_t TRANS_BYTES = 8;
const uint32_t NONE = 0xFFFFFFFFu;
const int LEVELS_MAX = 2;
// libhyphen skips a line of MAX_CHARS bytes or more, so no state of a
// dictionary has as many letters; the bound keeps them in a byte's 7 bits.
const int STATE_LETTERS_MAX = MAX_CHARS;
const uint8_t LETTERS = 0x7F, DOTTED = 0x80, UNREACHED = 0xFF;
static_assert(STATE_LETTERS_MAX < LETTERS, "a state's letters fit in 7 bits");

// The transitions are handed to libhyphen where they lie, so its struct
// must be the file's record.
static_assert(sizeof(HyphenTrans) == TRANS_BYTES, "HyphenTrans is not 8 bytes");
static_assert(offsetof(HyphenTrans, new_state) == 4, "HyphenTrans's state is not at 4");

bool LittleEndianHost() {
    const uint16_t probe = 1;
    uint8_t first;
    memcpy(&first, &probe, 1);
    return first == 1;
}

uint32_t U32(const uint8_t* at) {
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}
uint64_t U64(const uint8_t* at) { return (uint64_t)U32(at) | (uint64_t)U32(at + 4) << 32; }

void Put32(uint32_t value, std::string* out) {
    for (int i = 0; i < 4; i++)
        *out += (char)(value >> (8 * i));
}
void Put64(uint64_t value, std::string* out) {
    Put32((uint32_t)value, out);
    Put32((uint32_t)(value >> 32), out);
}
void Pad8(std::string* out) {
    while (out->size() % 8)
        *out += '\0';
}
size_t Up8(size_t n) { return (n + 7) & ~(size_t)7; }

// A string of the pool at offset: its length, or -1 when it runs out of it.
long StringAt(const char* pool, size_t poolBytes, uint32_t offset) {
    if (offset >= poolBytes) return -1;
    const void* end = memchr(pool + offset, 0, poolBytes - offset);
    return end ? (long)((const char*)end - (pool + offset)) : -1;
}

bool CompileLevel(const HyphenDict* dict, std::string* out) {
    if (dict->num_states < 1) return false;
    std::string states, trans, pool;
    uint32_t transCount = 0;
    auto addString = [&pool](const char* text) -> uint32_t {
        if (!text) return NONE;
        uint32_t at = (uint32_t)pool.size();
        pool.append(text, strlen(text) + 1);
        return at;
    };
    for (int i = 0; i < dict->num_states; i++) {
        const HyphenState& state = dict->states[i];
        Put32(addString(state.match), &states);
        Put32(addString(state.repl), &states);
        states += (char)state.replindex;
        states += (char)state.replcut;
        states += '\0';
        states += '\0';
        Put32((uint32_t)state.fallback_state, &states);
        Put32(transCount, &states);
        Put32((uint32_t)state.num_trans, &states);
        for (int t = 0; t < state.num_trans; t++) {
            trans += state.trans[t].ch;
            trans.append(3, '\0');
            Put32((uint32_t)state.trans[t].new_state, &trans);
        }
        transCount += (uint32_t)state.num_trans;
    }
    std::string nohyphen;
    if (dict->nohyphen) {
        const char* piece = dict->nohyphen;
        for (int n = 0; n <= dict->nohyphenl; n++) {
            size_t length = strlen(piece);
            nohyphen.append(piece, length + 1);
            piece += length + 1;
        }
    }
    *out += (char)dict->lhmin;
    *out += (char)dict->rhmin;
    *out += (char)dict->clhmin;
    *out += (char)dict->crhmin;
    out->append(dict->cset, MAX_NAME);
    Put32((uint32_t)dict->utf8, out);
    Put32(dict->nohyphen ? (uint32_t)dict->nohyphenl : 0, out);
    Put32((uint32_t)nohyphen.size(), out);
    Put32((uint32_t)dict->num_states, out);
    Put32(transCount, out);
    Put32((uint32_t)pool.size(), out);
    for (const std::string* section : {&states, &trans, &nohyphen, &pool}) {
        *out += *section;
        Pad8(out);
    }
    return true;
}

}  // namespace

bool CompileHyphenDictionary(const HyphenDict* dict, const HyphenSource& source,
                             std::string* bytes) {
    int levels = dict->nextlevel ? 2 : 1;
    if (dict->nextlevel && dict->nextlevel->nextlevel) return false;
    std::string out(MAGIC, sizeof MAGIC);
    Put32(VERSION, &out);
    Put32((uint32_t)levels, &out);
    Put64(source.size, &out);
    Put64((uint64_t)source.mtimeSeconds, &out);
    Put64((uint64_t)source.mtimeNanoseconds, &out);
    if (!CompileLevel(dict, &out)) return false;
    if (dict->nextlevel && !CompileLevel(dict->nextlevel, &out)) return false;
    if (out.size() > HYPHEN_COMPILED_BYTES_MAX) return false;
    bytes->append(out);
    return true;
}

CompiledHyphenDictionary::~CompiledHyphenDictionary() {
    if (m_map) munmap(m_map, m_mapSize);
    for (int level = 0; level < LEVELS_MAX; level++) {
        if (m_states[level]) munmap(m_states[level], m_stateBytes[level]);
    }
}

bool CompiledHyphenDictionary::ParseLevel(const uint8_t* bytes, size_t size, size_t* at,
                                          int level) {
    if (size - *at < LEVEL_BYTES) return false;
    const uint8_t* head = bytes + *at;
    HyphenDict& dict = m_dicts[level];
    dict.lhmin = (char)head[0];
    dict.rhmin = (char)head[1];
    dict.clhmin = (char)head[2];
    dict.crhmin = (char)head[3];
    // Any minimum: libhyphen takes each as our loader gives it from the
    // LEFTHYPHENMIN lines.
    memcpy(dict.cset, head + 4, MAX_NAME);
    if (!memchr(dict.cset, 0, MAX_NAME)) return false;
    uint32_t utf8 = U32(head + 24), nohyphenl = U32(head + 28), nohyphenBytes = U32(head + 32);
    uint32_t stateCount = U32(head + 36), transCount = U32(head + 40), poolBytes = U32(head + 44);
    if (utf8 > 1 || stateCount < 1 || stateCount > (uint32_t)INT_MAX || nohyphenl > (uint32_t)INT_MAX)
        return false;
    dict.utf8 = (int)utf8;
    *at += LEVEL_BYTES;
    // Each section within what is left; sizes in 64 bits, so none wraps.
    uint64_t sections[4] = {(uint64_t)stateCount * STATE_BYTES, (uint64_t)transCount * TRANS_BYTES,
                            nohyphenBytes, poolBytes};
    size_t starts[4];
    for (int i = 0; i < 4; i++) {
        if (sections[i] > size - *at) return false;
        starts[i] = *at;
        *at += (size_t)sections[i];
        size_t padded = Up8(*at);
        if (padded > size) return false;
        *at = padded;
    }
    const uint8_t* states = bytes + starts[0];
    HyphenTrans* trans = (HyphenTrans*)(bytes + starts[1]);
    const char* nohyphen = (const char*)(bytes + starts[2]);
    const char* pool = (const char*)(bytes + starts[3]);

    // The NOHYPHEN pieces: nohyphenl + 1 of them, none empty, filling the
    // section exactly (libhyphen walks them by their NULs).
    if (nohyphenBytes == 0) {
        if (nohyphenl != 0) return false;
        dict.nohyphen = nullptr;
        dict.nohyphenl = 0;
    } else {
        size_t offset = 0;
        uint32_t pieces = 0;
        while (offset < nohyphenBytes) {
            long length = StringAt(nohyphen, nohyphenBytes, (uint32_t)offset);
            if (length <= 0) return false;
            offset += (size_t)length + 1;
            pieces++;
        }
        if (pieces != nohyphenl + 1) return false;
        dict.nohyphen = const_cast<char*>(nohyphen);
        dict.nohyphenl = (int)nohyphenl;
    }

    // The trie: each transition leads to a later state, each state but the
    // first reached once, so the states' letters are known in index order:
    // their count and whether the first is the leading dot.
    // A byte a state: its letters, and the top bit when the first is the
    // dot (small, so that the fallbacks' random reads stay in the cache).
    std::vector<uint8_t> shape(stateCount, UNREACHED);
    shape[0] = 0;
    size_t stateBytes = (size_t)stateCount * sizeof(HyphenState);
    if (m_states[level]) munmap(m_states[level], m_stateBytes[level]);
    m_states[level] = nullptr;
    void* block = mmap(nullptr, stateBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED) return false;
    m_states[level] = (HyphenState*)block;  // zeros: no match, no transition
    m_stateBytes[level] = stateBytes;
    HyphenState* out = m_states[level];
    for (uint32_t i = 0; i < stateCount; i++) {
        const uint8_t* record = states + (size_t)i * STATE_BYTES;
        if (shape[i] == UNREACHED) return false;
        uint32_t first = U32(record + 16), count = U32(record + 20);
        if (first > transCount || count > transCount - first || count > (uint32_t)INT_MAX)
            return false;
        for (uint32_t t = first; t < first + count; t++) {
            int32_t to = (int32_t)U32((const uint8_t*)&trans[t] + 4);
            if (to <= (int32_t)i || (uint32_t)to >= stateCount || shape[(size_t)to] != UNREACHED)
                return false;
            int letters = (shape[i] & LETTERS) + 1;
            if (letters > STATE_LETTERS_MAX) return false;
            uint8_t dot = shape[i] == 0 ? (trans[t].ch == '.' ? DOTTED : 0) : (shape[i] & DOTTED);
            shape[(size_t)to] = (uint8_t)(dot | letters);
        }
        HyphenState& state = out[i];
        state.num_trans = (int)count;
        state.trans = count ? trans + first : nullptr;
    }
    // The fallbacks lead to shorter states, so the matching's walk back
    // from any state ends at the first; the matches and replacements lie
    // in the strings, within their states' letters.
    for (uint32_t i = 0; i < stateCount; i++) {
        const uint8_t* record = states + (size_t)i * STATE_BYTES;
        HyphenState& state = out[i];
        int32_t fallback = (int32_t)U32(record + 12);
        if (i == 0 ? fallback != -1
                   : fallback < 0 || (uint32_t)fallback >= stateCount ||
                         (shape[(size_t)fallback] & LETTERS) >= (shape[i] & LETTERS))
            return false;
        state.fallback_state = fallback;
        uint32_t match = U32(record + 0), repl = U32(record + 4);
        state.replindex = (signed char)record[8];
        state.replcut = (signed char)record[9];
        // A match holds a weight for each gap of its letters and the ends:
        // one more than its letters at most, and none before a leading dot
        // (which begins the word), or the matching would write before it.
        long letters = shape[i] & LETTERS, room = letters + 1 - ((shape[i] & DOTTED) != 0);
        if (match != NONE) {
            long length = StringAt(pool, poolBytes, match);
            if (length < 0 || length > room) return false;
            for (long k = 0; k < length; k++) {
                if (pool[match + k] < '0' || pool[match + k] > '9') return false;
            }
            state.match = const_cast<char*>(pool + match);
        }
        if (repl != NONE) {
            long length = StringAt(pool, poolBytes, repl);
            if (length < 0 || match == NONE || (long)strlen(state.match) != room) return false;
            if (state.replindex < 0 || state.replcut < 0 ||
                state.replindex + state.replcut > letters)
                return false;
            state.repl = const_cast<char*>(pool + repl);
        }
    }
    dict.num_states = (int)stateCount;
    dict.states = out;
    return true;
}

bool CompiledHyphenDictionary::Parse(const uint8_t* bytes, size_t size,
                                     const HyphenSource& source) {
    m_levels = 0;
    if (!LittleEndianHost() || ((uintptr_t)bytes & 7) != 0) return false;
    if (size < HEADER_BYTES || size > HYPHEN_COMPILED_BYTES_MAX) return false;
    if (memcmp(bytes, MAGIC, sizeof MAGIC) != 0 || U32(bytes + 8) != VERSION) return false;
    uint32_t levels = U32(bytes + 12);
    if (levels < 1 || levels > (uint32_t)LEVELS_MAX) return false;
    if (U64(bytes + 16) != source.size || (int64_t)U64(bytes + 24) != source.mtimeSeconds ||
        (int64_t)U64(bytes + 32) != source.mtimeNanoseconds)
        return false;
    size_t at = HEADER_BYTES;
    for (uint32_t level = 0; level < levels; level++) {
        m_dicts[level] = HyphenDict();
        if (!ParseLevel(bytes, size, &at, (int)level)) return false;
    }
    if (at != size) return false;
    m_dicts[0].nextlevel = levels == 2 ? &m_dicts[1] : nullptr;
    m_dicts[1].nextlevel = nullptr;
    m_levels = (int)levels;
    return true;
}

bool CompiledHyphenDictionary::Open(const std::string& path, const HyphenSource& source) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status;
    bool sound = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
                 (uint64_t)status.st_size <= HYPHEN_COMPILED_BYTES_MAX;
    void* map = MAP_FAILED;
    if (sound)
        map = mmap(nullptr, (size_t)status.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return false;
    if (!Parse((const uint8_t*)map, (size_t)status.st_size, source)) {
        munmap(map, (size_t)status.st_size);
        return false;
    }
    m_map = map;
    m_mapSize = (size_t)status.st_size;
    return true;
}
