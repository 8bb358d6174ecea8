// libhyphen's automaton built from its dictionary format, with a hash table
// that grows with the patterns.
//
// The format, one pattern a line after a first line naming the character
// set ("UTF-8", "ISO8859-1"):
//
//   ISO8859-1                 the character set
//   LEFTHYPHENMIN 2           keywords: the minimums, the characters after
//   NOHYPHEN -,'              which no break is made
//   .ab1r  a1b1l8             letters with the weight of each gap between
//   f1f/ff=f,1,2              them; "/" gives the break's replacement
//   NEXTLEVEL                 the patterns after it break the parts of a
//                             compound that the ones before it found
//
// Each pattern's letters name a state; every prefix of them is a state too,
// reached from the one before by its last letter (a trie); a state falls
// back to the state of its longest proper suffix. This is the automaton
// hnj_hyphen_load_file builds, state for state (numbered in another order,
// which the matching does not see). The trie is walked letter by letter,
// and the fallbacks follow level by level from the parent's (as in
// Aho-Corasick), so no string of a state is ever looked up.
#include "import/hyphen_dictionary.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// libhyphen reads lines into a buffer of MAX_CHARS bytes and skips a
// longer line; the character set line into one of MAX_NAME.
const int LINE_BUFFER = MAX_CHARS;

char* CopyString(const char* text) {
    size_t length = strlen(text);
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy) memcpy(copy, text, length + 1);
    return copy;
}

// One level of patterns while it is read.
class LevelBuilder {
public:
    explicit LevelBuilder(HyphenDict* dict) : m_dict(dict) {
        m_states.emplace_back();
        for (int& child : m_rootChild)
            child = -1;
    }
    ~LevelBuilder() {
        for (State& state : m_states) {
            free(state.match);
            free(state.repl);
        }
    }
    void Line(char* line);
    // Hands the states over to the dictionary, with their fallbacks.
    bool Finish();

private:
    struct State {
        char* match = nullptr;
        char* repl = nullptr;
        signed char replindex = 0;
        signed char replcut = 0;
        // The trie as lists: a state's children, each with its letter (no
        // allocation a state, of which the German dictionary has 290,000).
        int firstChild = -1;
        int nextSibling = -1;
        int children = 0;
        char letter = 0;
    };
    const State& At(int state) const { return m_states[static_cast<size_t>(state)]; }
    // The state reached from state by letter, or -1. Every fallback ends
    // at the start, which has the most children: they are in a table.
    int Next(int state, char letter) const {
        if (state == 0) return m_rootChild[static_cast<unsigned char>(letter)];
        for (int child = At(state).firstChild; child >= 0; child = At(child).nextSibling) {
            if (At(child).letter == letter) return child;
        }
        return -1;
    }
    int StateOf(const std::string& key);
    void Keyword(const char* line, bool* taken);
    void Pattern(char* line);
    // The fallback of each state, and (in order) the states but the first
    // level by level from the start, each parent's children in the order
    // of its list.
    std::vector<int> Fallbacks(std::vector<int>* order) const;

    HyphenDict* m_dict;
    std::vector<State> m_states;
    int m_rootChild[256];
};

int LevelBuilder::StateOf(const std::string& key) {
    int state = 0;
    for (char letter : key) {
        int next = Next(state, letter);
        if (next < 0) {
            next = static_cast<int>(m_states.size());
            m_states.emplace_back();
            State& parent = m_states[static_cast<size_t>(state)];
            State& child = m_states.back();
            child.letter = letter;
            child.nextSibling = parent.firstChild;
            parent.firstChild = next;
            parent.children++;
            if (state == 0) m_rootChild[static_cast<unsigned char>(letter)] = next;
        }
        state = next;
    }
    return state;
}

// Level by level from the start: a state reached from parent by a letter
// falls back to where the parent's fallbacks first go on by that letter.
std::vector<int> LevelBuilder::Fallbacks(std::vector<int>* order) const {
    std::vector<int> fallback(m_states.size(), -1);
    std::vector<int>& queue = *order;
    queue.clear();
    queue.reserve(m_states.size());
    for (int child = At(0).firstChild; child >= 0; child = At(child).nextSibling) {
        fallback[static_cast<size_t>(child)] = 0;
        queue.push_back(child);
    }
    for (size_t at = 0; at < queue.size(); at++) {
        int parent = queue[at];
        for (int child = At(parent).firstChild; child >= 0; child = At(child).nextSibling) {
            int to = -1;
            for (int f = fallback[static_cast<size_t>(parent)]; f >= 0 && to < 0;
                 f = fallback[static_cast<size_t>(f)]) {
                to = Next(f, At(child).letter);
            }
            fallback[static_cast<size_t>(child)] = to < 0 ? 0 : to;
            queue.push_back(child);
        }
    }
    return fallback;
}

void LevelBuilder::Keyword(const char* line, bool* taken) {
    static const struct {
        const char* name;
        size_t length;
        char HyphenDict::*field;
    } MINIMUMS[] = {
        {"LEFTHYPHENMIN", 13, &HyphenDict::lhmin},
        {"RIGHTHYPHENMIN", 14, &HyphenDict::rhmin},
        {"COMPOUNDLEFTHYPHENMIN", 21, &HyphenDict::clhmin},
        {"COMPOUNDRIGHTHYPHENMIN", 22, &HyphenDict::crhmin},
    };
    *taken = true;
    for (const auto& minimum : MINIMUMS) {
        if (strncmp(line, minimum.name, minimum.length) == 0) {
            m_dict->*minimum.field = static_cast<char>(atoi(line + minimum.length));
            return;
        }
    }
    if (strncmp(line, "NOHYPHEN", 8) == 0) {
        // "NOHYPHEN -,'\n": the list without its last byte (the line end),
        // cut at its commas (not at its first byte); libhyphen keeps the
        // pieces one after another, each ending in a NUL, and counts them
        // past the first. An empty piece would have libhyphen's search for
        // it run past the word, so none is kept.
        const char* list = line + 8;
        while (*list == ' ' || *list == '\t')
            list++;
        std::string text = list;
        if (!text.empty()) text.pop_back();
        std::string pieces;
        int count = 0;
        size_t start = 0;
        for (size_t at = 1; at <= text.size(); at++) {
            if (at < text.size() && text[at] != ',') continue;
            if (at > start) {
                pieces.append(text, start, at - start);
                pieces += '\0';
                count++;
            }
            start = at + 1;
        }
        free(m_dict->nohyphen);
        m_dict->nohyphen = nullptr;
        m_dict->nohyphenl = 0;
        if (count == 0) return;
        m_dict->nohyphen = static_cast<char*>(malloc(pieces.size()));
        if (!m_dict->nohyphen) return;
        memcpy(m_dict->nohyphen, pieces.data(), pieces.size());
        m_dict->nohyphenl = count - 1;
        return;
    }
    *taken = false;
}

void LevelBuilder::Line(char* line) {
    bool taken = false;
    Keyword(line, &taken);
    if (!taken) Pattern(line);
}

// "a1b2c" gives the letters "abc" and the weights "0120"; a replacement
// "/repl,index,cut" gives where the replaced letters start (from 1) and
// how many they are, or the whole pattern without them.
void LevelBuilder::Pattern(char* line) {
    char* repl = strchr(line, '/');
    signed char replindex = 0, replcut = 0;
    if (repl) {
        char* index = strchr(repl + 1, ',');
        *repl = 0;
        if (index) {
            char* index2 = strchr(index + 1, ',');
            *index = 0;
            if (index2) {
                *index2 = 0;
                replindex = static_cast<signed char>(atoi(index + 1) - 1);
                replcut = static_cast<signed char>(atoi(index2 + 1));
            }
        } else {
            size_t length = strlen(repl + 1);
            if (length > 0 && (repl[length] == '\r' || repl[length] == '\n')) repl[length--] = 0;
            if (length > 0 && repl[length] == '\r') repl[length] = 0;
            replcut = static_cast<signed char>(strlen(line));
        }
    }
    std::string word, weights(1, '0');
    for (int i = 0; static_cast<unsigned char>(line[i]) > ' '; i++) {
        if (line[i] >= '0' && line[i] <= '9') {
            weights.back() = line[i];
        } else {
            word += line[i];
            weights += '0';
        }
    }
    // A weight before a word's leading dot would fall before the word
    // (libhyphen writes it one byte before its buffer): it is dropped
    // before the leading zeros are, so the match starts after the dot.
    if (!word.empty() && word[0] == '.') weights[0] = '0';
    size_t first = 0;
    if (!repl) {
        while (first < weights.size() && weights[first] == '0')
            first++;
    } else {
        if (!word.empty() && word[0] == '.') first++;
        if (m_dict->utf8) {
            // The replacement's place in characters becomes one in bytes.
            int character = -1, start = -1;
            for (size_t at = word[0] == '.' ? 1 : 0; at < word.size() + 1; at++) {
                if ((static_cast<unsigned char>(word.c_str()[at]) >> 6) != 2) character++;
                if (start < 0 && replindex == character) {
                    start = replindex;
                    replindex = static_cast<signed char>(at);
                }
                if (start >= 0 && character - start == replcut) {
                    replcut = static_cast<signed char>(at - replindex);
                    break;
                }
            }
            if (!word.empty() && word[0] == '.') replindex--;
        }
    }
    if (word.empty()) return;
    // A bound libhyphen's matching trusts: a replacement must lie within its
    // pattern. The dictionaries Debian ships have no such fault, nor a
    // weight before a leading dot.
    // A cut of 0 is the whole word, and is bounded as such.
    if (repl && replcut == 0) replcut = static_cast<signed char>(word.size());
    if (repl && (replindex < 0 || replcut < 0 || replindex + replcut > (int)word.size())) {
        repl = nullptr;
        replindex = replcut = 0;
        for (first = 0; first < weights.size() && weights[first] == '0'; first++) {
        }
    }
    State& state = m_states[static_cast<size_t>(StateOf(word))];
    free(state.match);
    free(state.repl);
    state.match = CopyString(weights.c_str() + (first < weights.size() ? first : weights.size()));
    state.repl = repl ? CopyString(repl + 1) : nullptr;
    state.replindex = replindex;
    state.replcut = replcut ? replcut : static_cast<signed char>(word.size());
}

// The states are handed over numbered level by level from the start (the
// order Fallbacks walks them in), so that the transitions of the states,
// taken in order, lead to states 1, 2, 3 and so on: the shape the compiled
// form keeps and checks in one pass (import/hyphen_compiled.h).
bool LevelBuilder::Finish() {
    size_t count = m_states.size();
    std::vector<int> order;
    std::vector<int> fallback = Fallbacks(&order);
    std::vector<int> number(count, 0);  // a state's number in the dictionary
    for (size_t at = 0; at < order.size(); at++)
        number[static_cast<size_t>(order[at])] = static_cast<int>(at + 1);
    m_dict->states = static_cast<HyphenState*>(calloc(count, sizeof(HyphenState)));
    if (!m_dict->states) return false;
    m_dict->num_states = static_cast<int>(count);
    bool ok = true;
    for (size_t i = 0; i < count; i++) {
        State& from = m_states[i];
        HyphenState& to = m_dict->states[number[i]];
        to.match = from.match;
        to.repl = from.repl;
        to.replindex = from.replindex;
        to.replcut = from.replcut;
        from.match = from.repl = nullptr;
        to.fallback_state = i == 0 ? -1 : number[static_cast<size_t>(fallback[i])];
        if (from.children > 0) {
            to.trans = static_cast<HyphenTrans*>(malloc(from.children * sizeof(HyphenTrans)));
            if (!to.trans) {
                ok = false;
                continue;
            }
            for (int child = from.firstChild; child >= 0; child = At(child).nextSibling)
                to.trans[to.num_trans++] =
                    HyphenTrans{At(child).letter, number[static_cast<size_t>(child)]};
        }
    }
    return ok;
}

HyphenDict* NewLevel() {
    return static_cast<HyphenDict*>(calloc(1, sizeof(HyphenDict)));
}

// Reads lines into level until the file ends or a NEXTLEVEL line comes.
bool ReadLevel(FILE* file, LevelBuilder* level) {
    char line[LINE_BUFFER];
    while (fgets(line, sizeof line, file)) {
        if (!feof(file) && !strchr(line, '\n')) {
            int c;
            while ((c = fgetc(file)) != '\n' && c != EOF) {
            }
            continue;
        }
        if (strncmp(line, "NEXTLEVEL", 9) == 0) return true;
        if (line[0] != '%') level->Line(line);
    }
    return false;
}

// A dictionary of one level breaks the parts of a compound that a first
// level of hyphens and apostrophes finds, as libhyphen makes it.
void DefaultFirstLevel(bool utf8, LevelBuilder* level) {
    static const char* const LATIN[] = {"NOHYPHEN ',-\n", "1-1\n", "1'1\n"};
    // The en dash and the right single quotation mark in UTF-8, in octal
    // so that the weight after them is no part of the escape.
    static const char* const UNICODE[] = {"NOHYPHEN ',\342\200\223,\342\200\231,-\n", "1-1\n",
                                          "1'1\n", "1\342\200\2231\n", "1\342\200\2311\n"};
    const char* const* lines = utf8 ? UNICODE : LATIN;
    size_t count = utf8 ? sizeof UNICODE / sizeof *UNICODE : sizeof LATIN / sizeof *LATIN;
    for (size_t i = 0; i < count; i++) {
        char line[LINE_BUFFER];
        strncpy(line, lines[i], sizeof line - 1);
        line[sizeof line - 1] = 0;
        level->Line(line);
    }
}

}  // namespace

HyphenDict* LoadHyphenDictionary(FILE* file) {
    HyphenDict* first = NewLevel();
    HyphenDict* second = NewLevel();
    if (!first || !second) {
        free(first);
        free(second);
        return nullptr;
    }
    if (fgets(first->cset, sizeof first->cset, file)) {
        for (char& c : first->cset) {
            if (c == '\r' || c == '\n') c = 0;
        }
    }
    first->utf8 = strcmp(first->cset, "UTF-8") == 0;
    memcpy(second->cset, first->cset, sizeof second->cset);
    second->cset[sizeof second->cset - 1] = 0;
    second->utf8 = first->utf8;

    LevelBuilder firstLevel(first);
    bool nextLevel = ReadLevel(file, &firstLevel);
    LevelBuilder secondLevel(second);
    if (nextLevel) {
        ReadLevel(file, &secondLevel);
    } else {
        DefaultFirstLevel(first->utf8, &secondLevel);
    }
    bool ok = firstLevel.Finish();
    ok = secondLevel.Finish() && ok;
    if (nextLevel) {
        first->nextlevel = second;
    } else {
        second->nextlevel = first;
        second->lhmin = first->lhmin;
        second->rhmin = first->rhmin;
        second->clhmin = first->clhmin ? first->clhmin : first->lhmin ? first->lhmin : 3;
        second->crhmin = first->crhmin ? first->crhmin : first->rhmin ? first->rhmin : 3;
    }
    HyphenDict* top = nextLevel ? first : second;
    if (!ok) {
        hnj_hyphen_free(top);
        return nullptr;
    }
    return top;
}
