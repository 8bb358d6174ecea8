// The compiled form of a hyphenation dictionary: written from the
// automaton, read back with every offset and index checked before
// libhyphen sees it.
#include "import/hyphen_compiled.h"

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <vector>

#include "base/parallel.h"

namespace {

const char MAGIC[8] = {'Q', 'H', 'Y', 'P', 'H', 'C', '2', '\n'};
const uint32_t VERSION = 2;
const size_t HEADER_BYTES = 48;
const size_t LEVEL_BYTES = 48;  // 4 + 20 + 6 * 4
const size_t STATE_BYTES = 40;
const size_t TRANS_BYTES = 8;
// Where the length of a state's match lies: the padding after num_trans.
const size_t MATCH_LENGTH_AT = 28;
const int LEVELS_MAX = 2;
// The stretch of states each kept walk begins (German's 280,000 states make
// seventeen), and the threads that check stretches at once.
const uint32_t WALK_STATES = 16384;
const size_t WALK_BYTES = 32;
const unsigned CHECK_THREADS_MAX = 8;
// libhyphen skips a line of MAX_CHARS bytes or more, so no state of a
// dictionary has as many letters.
const int STATE_LETTERS_MAX = MAX_CHARS;

// The records are handed to libhyphen where they lie, so its structs must
// be the file's records; on a host where they are not, no compiled form is
// written or read (each conversion builds from the .dic).
constexpr bool NATIVE_LAYOUT =
    sizeof(void*) == 8 && sizeof(HyphenState) == STATE_BYTES &&
    offsetof(HyphenState, match) == 0 && offsetof(HyphenState, repl) == 8 &&
    offsetof(HyphenState, replindex) == 16 && offsetof(HyphenState, replcut) == 17 &&
    offsetof(HyphenState, fallback_state) == 20 && offsetof(HyphenState, num_trans) == 24 &&
    offsetof(HyphenState, trans) == 32 && sizeof(HyphenTrans) == TRANS_BYTES &&
    offsetof(HyphenTrans, ch) == 0 && offsetof(HyphenTrans, new_state) == 4;

const uint64_t BASE_FIRST = 32ull << 40;
const uint64_t BASE_STEP = 4ull << 30;  // past HYPHEN_COMPILED_BYTES_MAX
const uint64_t BASE_PLACES = 4096;
static_assert(BASE_STEP >= HYPHEN_COMPILED_BYTES_MAX, "a form fits its place");

uint32_t U32(const uint8_t* at) {
    uint32_t value;
    memcpy(&value, at, 4);
    return value;
}
uint64_t U64(const uint8_t* at) {
    uint64_t value;
    memcpy(&value, at, 8);
    return value;
}

void Put32(uint32_t value, std::string* out) { out->append((const char*)&value, 4); }
void Put64(uint64_t value, std::string* out) { out->append((const char*)&value, 8); }
void Pad8(std::string* out) {
    while (out->size() % 8)
        *out += '\0';
}
size_t Up8(size_t n) { return (n + 7) & ~(size_t)7; }

// The walk's place at the first state of a stretch: what the checks of the
// states before it leave for the ones after. The file keeps one for each
// stretch of WALK_STATES states, so that the stretches are checked each
// on its own (at once, on several threads) and each is held to the next's.
struct Walk {
    uint32_t next;        // the state the next transition leads to
    uint32_t letters;     // of the states of this level of the trie
    uint32_t levelStart;  // where this level began, and where it ends
    uint32_t levelEnd;
    uint32_t dotStart;    // this level's run of states of the leading dot
    uint32_t dotEnd;
    uint32_t nextDotStart;  // the next level's run, as far as it is known
    uint32_t nextDotEnd;
};
static_assert(sizeof(Walk) == WALK_BYTES, "a walk is its record");

bool SameWalk(const Walk& a, const Walk& b) { return memcmp(&a, &b, sizeof a) == 0; }

// The walk at the first state: the run of the leading dot at the first
// level is the one state the first state's "." leads to (its transitions
// come first); false when it has two (a trie has one transition a letter).
bool FirstWalk(const HyphenTrans* trans, int32_t firstTransitions, uint32_t transCount,
               Walk* walk) {
    *walk = Walk{1, 0, 0, 1, 0, 0, 0, 0};
    for (int32_t t = 0; t < firstTransitions && (uint32_t)t < transCount; t++) {
        if (trans[t].ch != '.') continue;
        if (walk->nextDotEnd != 0) return false;
        walk->nextDotStart = (uint32_t)t + 1;
        walk->nextDotEnd = (uint32_t)t + 2;
    }
    return true;
}

// The walk comes to state i: a new level when the last one ends. Returns
// whether i is a state of the leading dot.
bool EnterState(Walk* w, uint32_t i) {
    if (i == w->levelEnd) {
        w->letters++;
        w->levelStart = w->levelEnd;
        w->levelEnd = w->next;
        w->dotStart = w->nextDotStart;
        w->dotEnd = w->nextDotEnd;
        w->nextDotStart = w->nextDotEnd = 0;
    }
    return i >= w->dotStart && i < w->dotEnd;
}

// The walk leaves state i, of count transitions (dotted, as EnterState
// said): the children of the run of the dot make the next level's run.
void LeaveState(Walk* w, uint32_t i, bool dotted, uint32_t count) {
    if (dotted && i == w->dotStart) w->nextDotStart = w->nextDotEnd = w->next;
    w->next += count;
    if (dotted) w->nextDotEnd = w->next;
}

// Whether the transitions of dict's states, in order, lead to states 1, 2,
// 3 and so on (the numbering the form keeps).
bool NumberedByLevels(const HyphenDict* dict) {
    int next = 1;
    for (int i = 0; i < dict->num_states; i++) {
        const HyphenState& state = dict->states[i];
        for (int t = 0; t < state.num_trans; t++) {
            if (state.trans[t].new_state != next++) return false;
        }
    }
    return next == dict->num_states;
}

bool CompileLevel(const HyphenDict* dict, uint64_t base, std::string* out) {
    if (dict->num_states < 1 || !NumberedByLevels(dict)) return false;
    size_t stateCount = (size_t)dict->num_states, transCount = (size_t)dict->num_states - 1;
    std::string nohyphen;
    if (dict->nohyphen) {
        const char* piece = dict->nohyphen;
        for (int n = 0; n <= dict->nohyphenl; n++) {
            size_t length = strlen(piece);
            nohyphen.append(piece, length + 1);
            piece += length + 1;
        }
    }
    // Where each section will lie in the file, for the pointers into them.
    size_t statesAt = out->size() + LEVEL_BYTES;
    size_t transAt = statesAt + Up8(stateCount * STATE_BYTES);
    size_t poolAt = transAt + Up8(transCount * TRANS_BYTES) + Up8(nohyphen.size());
    std::string states, trans, pool;
    states.reserve(stateCount * STATE_BYTES);
    auto addString = [&pool, base, poolAt](const char* text) -> uint64_t {
        if (!text) return 0;
        uint64_t at = base + poolAt + pool.size();
        pool.append(text, strlen(text) + 1);
        return at;
    };
    size_t transSoFar = 0;
    for (size_t i = 0; i < stateCount; i++) {
        const HyphenState& state = dict->states[i];
        uint8_t record[STATE_BYTES] = {};
        uint64_t match = addString(state.match), repl = addString(state.repl);
        uint32_t matchLength = state.match ? (uint32_t)strlen(state.match) : 0;
        uint64_t to = state.num_trans ? base + transAt + transSoFar * TRANS_BYTES : 0;
        int32_t fallback = state.fallback_state, count = state.num_trans;
        memcpy(record + offsetof(HyphenState, match), &match, 8);
        memcpy(record + offsetof(HyphenState, repl), &repl, 8);
        memcpy(record + offsetof(HyphenState, replindex), &state.replindex, 1);
        memcpy(record + offsetof(HyphenState, replcut), &state.replcut, 1);
        memcpy(record + offsetof(HyphenState, fallback_state), &fallback, 4);
        memcpy(record + offsetof(HyphenState, num_trans), &count, 4);
        memcpy(record + MATCH_LENGTH_AT, &matchLength, 4);
        memcpy(record + offsetof(HyphenState, trans), &to, 8);
        states.append((const char*)record, STATE_BYTES);
        for (int t = 0; t < state.num_trans; t++) {
            uint8_t transition[TRANS_BYTES] = {};
            transition[0] = (uint8_t)state.trans[t].ch;
            memcpy(transition + 4, &state.trans[t].new_state, 4);
            trans.append((const char*)transition, TRANS_BYTES);
        }
        transSoFar += (size_t)state.num_trans;
    }
    // The walk kept at the first state of each stretch.
    std::string walks;
    Walk walk;
    if (!FirstWalk(dict->states[0].trans, dict->states[0].num_trans, (uint32_t)transCount, &walk))
        return false;
    for (size_t i = 0; i < stateCount; i++) {
        if (i % WALK_STATES == 0) walks.append((const char*)&walk, sizeof walk);
        bool dotted = EnterState(&walk, (uint32_t)i);
        LeaveState(&walk, (uint32_t)i, dotted, (uint32_t)dict->states[i].num_trans);
    }
    *out += (char)dict->lhmin;
    *out += (char)dict->rhmin;
    *out += (char)dict->clhmin;
    *out += (char)dict->crhmin;
    out->append(dict->cset, MAX_NAME);
    Put32((uint32_t)dict->utf8, out);
    Put32(dict->nohyphen ? (uint32_t)dict->nohyphenl : 0, out);
    Put32((uint32_t)nohyphen.size(), out);
    Put32((uint32_t)stateCount, out);
    Put32((uint32_t)transCount, out);
    Put32((uint32_t)pool.size(), out);
    for (const std::string* section : {&states, &trans, &nohyphen, &pool, &walks}) {
        *out += *section;
        Pad8(out);
    }
    return true;
}

// Whether pointer lies within the bytes bytes at start.
bool Within(const void* pointer, const void* start, size_t bytes) {
    return (uintptr_t)pointer - (uintptr_t)start < bytes;
}

}  // namespace

uint64_t HyphenCompiledBase(const std::string& name) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return BASE_FIRST + (hash % BASE_PLACES) * BASE_STEP;
}

bool CompileHyphenDictionary(const HyphenDict* dict, const HyphenSource& source, uint64_t base,
                             std::string* bytes) {
    if (!NATIVE_LAYOUT || base == 0) return false;
    int levels = dict->nextlevel ? 2 : 1;
    if (dict->nextlevel && dict->nextlevel->nextlevel) return false;
    std::string out(MAGIC, sizeof MAGIC);
    Put32(VERSION, &out);
    Put32((uint32_t)levels, &out);
    Put64(source.size, &out);
    Put64((uint64_t)source.mtimeSeconds, &out);
    Put64((uint64_t)source.mtimeNanoseconds, &out);
    Put64(base, &out);
    if (!CompileLevel(dict, base, &out)) return false;
    if (dict->nextlevel && !CompileLevel(dict->nextlevel, base, &out)) return false;
    if (out.size() > HYPHEN_COMPILED_BYTES_MAX) return false;
    bytes->append(out);
    return true;
}

CompiledHyphenDictionary::~CompiledHyphenDictionary() {
    if (m_map) munmap(m_map, m_mapSize);
}

namespace {

// A level's sections, for the checks of its states.
struct LevelView {
    const HyphenState* states;
    const HyphenTrans* trans;
    const char* pool;
    uint32_t stateCount;
    uint32_t poolBytes;
};

// Checks the states [from, to), going on from walk. The states come level
// by level (the first; those of one letter; of two; ...), since state i is
// reached by transition i - 1 (checked beforehand), which an earlier
// state holds; a level ends where the transitions of the one before it
// ended. Within a level the states of the word's leading dot (whose first
// letter is ".") are one run: the one state the first state's "." leads
// to, then the children of the run before. Each record is read once and
// nothing at random; the checks are gathered in bad rather than branched
// on (which of them hold differs from state to state), and no read
// depends on one that failed.
bool CheckStates(const LevelView& level, uint32_t from, uint32_t to, Walk* walk) {
    Walk w = *walk;
    const char zero = 0;
    const char* strings = level.poolBytes ? level.pool : &zero;  // read in place of a bad end
    uint32_t bad = 0;
    for (uint32_t i = from; i < to; i++) {
        bool dotted = EnterState(&w, i);
        bad |= (uint32_t)(i > 0 && i >= w.next);  // not reached
        const HyphenState& state = level.states[i];
        int32_t count = state.num_trans;
        bad |= (uint32_t)(count < 0) | (uint32_t)((uint32_t)count > level.stateCount - w.next);
        // (In addresses, not pointers: a walk read from the file may be
        // anything, and so may this place.)
        uintptr_t transAt = ((uintptr_t)level.trans + (uintptr_t)(w.next - 1) * TRANS_BYTES) &
                            (0 - (uintptr_t)(count != 0));
        bad |= (uint32_t)((uintptr_t)state.trans != transAt);
        bad |= (uint32_t)(count > 0) & (uint32_t)(w.letters + 1 > (uint32_t)STATE_LETTERS_MAX);
        LeaveState(&w, i, dotted, (uint32_t)count);
        // The fallback leads to a state of an earlier level, of fewer
        // letters, so the matching's walk back from any state ends at the
        // first.
        int32_t fallback = state.fallback_state;
        bad |= i == 0 ? (uint32_t)(fallback != -1)
                      : (uint32_t)(fallback < 0) | (uint32_t)((uint32_t)fallback >= w.levelStart);
        // A match holds a weight for each gap of its letters and the ends:
        // one more than its letters at most, and none before a leading dot
        // (which begins the word), or the matching would write before it.
        // The length kept beside it is checked where it ends, so the match
        // is no longer.
        uint32_t room = w.letters + 1 - (dotted ? 1 : 0);
        size_t offset = (size_t)((uintptr_t)state.match - (uintptr_t)level.pool);
        uint32_t length = U32((const uint8_t*)&state + MATCH_LENGTH_AT);
        uint32_t placed = (uint32_t)(offset < level.poolBytes) & (uint32_t)(length <= room) &
                          (uint32_t)(length < level.poolBytes - offset);
        char end = strings[(offset + length) & (0 - (size_t)placed)];
        bad |= (uint32_t)(state.match != nullptr) & ((placed ^ 1) | (uint32_t)(end != 0));
        if (bad) return false;
        // (Only now is the match known to end where it should.)
        if (state.repl) {
            if (!Within(state.repl, level.pool, level.poolBytes) || !state.match ||
                strlen(state.match) != room)
                return false;
            if (state.replindex < 0 || state.replcut < 0 ||
                state.replindex + state.replcut > (int)w.letters)
                return false;
        }
    }
    *walk = w;
    return true;
}

}  // namespace

// One level at *at: checked, its pointers first moved by move (where the
// bytes lie away from the form's base, and so are writable).
bool CompiledHyphenDictionary::ParseLevel(const uint8_t* bytes, uintptr_t move, size_t size,
                                          size_t* at, int level) {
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
    // A tree: one transition to each state but the first.
    if (utf8 > 1 || stateCount < 1 || stateCount > (uint32_t)INT_MAX ||
        transCount != stateCount - 1 || nohyphenl > (uint32_t)INT_MAX)
        return false;
    dict.utf8 = (int)utf8;
    *at += LEVEL_BYTES;
    // Each section within what is left; sizes in 64 bits, so none wraps.
    uint32_t walks = (stateCount - 1) / WALK_STATES + 1;
    uint64_t sections[5] = {(uint64_t)stateCount * STATE_BYTES, (uint64_t)transCount * TRANS_BYTES,
                            nohyphenBytes, poolBytes, (uint64_t)walks * WALK_BYTES};
    size_t starts[5];
    for (int i = 0; i < 5; i++) {
        if (sections[i] > size - *at) return false;
        starts[i] = *at;
        *at += (size_t)sections[i];
        size_t padded = Up8(*at);
        if (padded > size) return false;
        *at = padded;
    }
    LevelView view;
    view.states = (const HyphenState*)(bytes + starts[0]);
    view.trans = (const HyphenTrans*)(bytes + starts[1]);
    view.pool = (const char*)(bytes + starts[3]);
    view.stateCount = stateCount;
    view.poolBytes = poolBytes;
    const char* nohyphen = (const char*)(bytes + starts[2]);
    const uint8_t* walkRecords = bytes + starts[4];

    // The NOHYPHEN pieces: nohyphenl + 1 of them, none empty, filling the
    // section exactly (libhyphen walks them by their NULs).
    if (nohyphenBytes == 0) {
        if (nohyphenl != 0) return false;
        dict.nohyphen = nullptr;
        dict.nohyphenl = 0;
    } else {
        if (nohyphen[nohyphenBytes - 1] != 0) return false;
        uint32_t pieces = 0;
        for (size_t offset = 0; offset < nohyphenBytes; pieces++) {
            size_t length = strlen(nohyphen + offset);
            if (length == 0) return false;
            offset += length + 1;
        }
        if (pieces != nohyphenl + 1) return false;
        dict.nohyphen = const_cast<char*>(nohyphen);
        dict.nohyphenl = (int)nohyphenl;
    }
    // Every string ends within the strings, so a pointer into them names a
    // string that ends there too.
    if (poolBytes > 0 && view.pool[poolBytes - 1] != 0) return false;

    if (move) {
        // The pointers moved to where the bytes lie; 0 stays none.
        HyphenState* moved = const_cast<HyphenState*>(view.states);
        for (uint32_t i = 0; i < stateCount; i++) {
            if (moved[i].match) moved[i].match = (char*)((uintptr_t)moved[i].match + move);
            if (moved[i].repl) moved[i].repl = (char*)((uintptr_t)moved[i].repl + move);
            if (moved[i].trans) moved[i].trans = (HyphenTrans*)((uintptr_t)moved[i].trans + move);
        }
    }
    // Transition t leads to state t + 1: so each state but the first is
    // reached once, from an earlier state (held to the shape as the
    // transitions are dealt out to the states in order).
    bool shaped = true;
    for (uint32_t t = 0; t < transCount; t++)
        shaped &= view.trans[t].new_state == (int)(t + 1);
    if (!shaped) return false;

    Walk first;
    if (!FirstWalk(view.trans, view.states[0].num_trans, transCount, &first)) return false;
    std::vector<Walk> kept(walks);
    memcpy(kept.data(), walkRecords, (size_t)walks * WALK_BYTES);
    if (!SameWalk(kept[0], first)) return false;
    // Each stretch from the walk kept for it, ending at the next one's
    // (the last at the last state, every transition dealt out).
    std::atomic<bool> sound(true);
    ForEachInParallel(walks, CHECK_THREADS_MAX, [&](size_t k) {
        Walk walk = kept[k];
        uint32_t from = (uint32_t)k * WALK_STATES;
        uint32_t to = k + 1 < walks ? from + WALK_STATES : stateCount;
        bool held = CheckStates(view, from, to, &walk) &&
                    (k + 1 < walks ? SameWalk(walk, kept[k + 1]) : walk.next == stateCount);
        if (!held) sound = false;
    });
    if (!sound) return false;
    dict.num_states = (int)stateCount;
    dict.states = const_cast<HyphenState*>(view.states);
    return true;
}

bool CompiledHyphenDictionary::ParseAt(const uint8_t* bytes, bool writable, size_t size,
                                       const HyphenSource& source) {
    m_levels = 0;
    if (!NATIVE_LAYOUT || ((uintptr_t)bytes & 7) != 0) return false;
    if (size < HEADER_BYTES || size > HYPHEN_COMPILED_BYTES_MAX) return false;
    if (memcmp(bytes, MAGIC, sizeof MAGIC) != 0 || U32(bytes + 8) != VERSION) return false;
    uint32_t levels = U32(bytes + 12);
    if (levels < 1 || levels > (uint32_t)LEVELS_MAX) return false;
    if (U64(bytes + 16) != source.size || (int64_t)U64(bytes + 24) != source.mtimeSeconds ||
        (int64_t)U64(bytes + 32) != source.mtimeNanoseconds)
        return false;
    uintptr_t move = (uintptr_t)bytes - (uintptr_t)U64(bytes + 40);
    if (move != 0 && !writable) return false;
    size_t at = HEADER_BYTES;
    for (uint32_t level = 0; level < levels; level++) {
        m_dicts[level] = HyphenDict();
        if (!ParseLevel(bytes, move, size, &at, (int)level)) return false;
    }
    if (at != size) return false;
    m_dicts[0].nextlevel = levels == 2 ? &m_dicts[1] : nullptr;
    m_dicts[1].nextlevel = nullptr;
    m_levels = (int)levels;
    return true;
}

bool CompiledHyphenDictionary::Parse(uint8_t* bytes, size_t size, const HyphenSource& source) {
    return ParseAt(bytes, true, size, source);
}

bool CompiledHyphenDictionary::Open(const std::string& path, const HyphenSource& source) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status;
    uint8_t header[HEADER_BYTES];
    bool sound = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                 (uint64_t)status.st_size >= HEADER_BYTES &&
                 (uint64_t)status.st_size <= HYPHEN_COMPILED_BYTES_MAX &&
                 pread(fd, header, sizeof header, 0) == (ssize_t)sizeof header;
    if (!sound) {
        close(fd);
        return false;
    }
    size_t size = (size_t)status.st_size;
    uint64_t base = U64(header + 40);
    long page = sysconf(_SC_PAGESIZE);
    void* map = MAP_FAILED;
    // At its base the form is used as it lies: read-only, checked, with no
    // page of it copied.
    if (page > 0 && base % (uint64_t)page == 0 && base != 0 && base < UINTPTR_MAX - size) {
        map = mmap((void*)(uintptr_t)base, size, PROT_READ,
                   MAP_PRIVATE | MAP_FIXED_NOREPLACE | MAP_POPULATE, fd, 0);
        // A kernel that does not know the flag takes the address as a hint.
        if (map != MAP_FAILED && (uintptr_t)map != base) {
            munmap(map, size);
            map = MAP_FAILED;
        }
    }
    bool atBase = map != MAP_FAILED;
    if (atBase && !ParseAt((const uint8_t*)map, false, size, source)) {
        munmap(map, size);
        close(fd);
        return false;
    }
    if (!atBase) {
        map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (map == MAP_FAILED || !Parse((uint8_t*)map, size, source) ||
            mprotect(map, size, PROT_READ) != 0) {
            if (map != MAP_FAILED) munmap(map, size);
            close(fd);
            return false;
        }
    }
    close(fd);
    m_map = map;
    m_mapSize = size;
    m_atBase = atBase;
    return true;
}
