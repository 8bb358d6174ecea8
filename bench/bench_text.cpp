#include "bench_text.h"

#include <vector>

#include "book/book_pack.h"

namespace {

// Common words first: Skewed favours the front of the list as word
// frequencies in prose do.
const char WORD_LIST[] =
    "the of and to a in that he was it his her with as had for she not at but on be him they "
    "you by all from were which this said have one would there their or what so when been who "
    "if them into could no more an out upon my now then some little very over before time only "
    "such man great again house old thought never long eyes after door through himself window "
    "evening morning nothing against moment letter voice country silence question garden "
    "presently remember river though because something understand perhaps together answered "
    "returned beautiful certainly afterwards gentleman impossible altogether conversation "
    "particular extraordinary circumstances acquaintance notwithstanding well-known half-past "
    "good-natured self-possessed twenty-five old-fashioned drawing-room café naïve façade rôle";

const std::vector<std::string>& Words() {
    static std::vector<std::string> words;
    if (words.empty()) {
        std::string word;
        for (const char* p = WORD_LIST;; p++) {
            if (*p == ' ' || *p == 0) {
                if (!word.empty()) words.push_back(word);
                word.clear();
                if (*p == 0) break;
            } else {
                word += *p;
            }
        }
    }
    return words;
}

const char LEFT_QUOTE[] = "\xE2\x80\x9C";
const char RIGHT_QUOTE[] = "\xE2\x80\x9D";
const char APOSTROPHE[] = "\xE2\x80\x99";
const char EM_DASH[] = "\xE2\x80\x94";

class Random {
public:
    explicit Random(uint32_t seed) : m_state(seed ? seed : 1) {}
    uint32_t Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
    int Between(int low, int high) { return low + Below(high - low + 1); }
    // Squaring a uniform value puts most picks near the front.
    int Skewed(int n) {
        double u = (Next() & 0xFFFFFF) / 16777216.0;
        return static_cast<int>(u * u * n);
    }

private:
    uint32_t m_state;
};

void AppendWord(Random& rng, bool capital, std::string* out) {
    const std::vector<std::string>& words = Words();
    std::string word = words[rng.Skewed(static_cast<int>(words.size()))];
    if (capital && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
    *out += word;
    if (rng.Below(60) == 0) *out += std::string(APOSTROPHE) + "s";
}

void AppendSentence(Random& rng, std::string* out) {
    bool quoted = rng.Below(8) == 0;
    if (quoted) *out += LEFT_QUOTE;
    int words = rng.Between(4, 24);
    for (int w = 0; w < words; w++) {
        AppendWord(rng, w == 0, out);
        if (w + 1 == words) break;
        int mark = rng.Below(40);
        if (mark < 3) {
            *out += ",";
        } else if (mark == 3) {
            *out += ";";
        } else if (mark == 4) {
            *out += EM_DASH;
            continue;
        }
        *out += ' ';
    }
    static const char ENDS[] = ".....!?";
    *out += ENDS[rng.Below(sizeof ENDS - 1)];
    if (quoted) *out += RIGHT_QUOTE;
}

void AppendParagraph(Random& rng, std::string* out) {
    int sentences = rng.Between(1, 9);
    for (int s = 0; s < sentences; s++) {
        if (s > 0) *out += ' ';
        AppendSentence(rng, out);
    }
    *out += '\n';
}

}  // namespace

std::string MakeBookText(size_t bytes, uint32_t seed) {
    // About 48 KB per chapter keeps a 4 MB book within the chapter list.
    const size_t CHAPTER_BYTES = 48 * 1024;
    Random rng(seed);
    std::string text;
    text.reserve(bytes + 4096);
    int chapter = 0;
    size_t chapterStart = 0;
    while (text.size() < bytes) {
        if (text.size() == 0 || text.size() - chapterStart >= CHAPTER_BYTES) {
            chapterStart = text.size();
            text += CHAPTER_MARK;
            text += CENTRE_CODE;
            text += "Chapter " + std::to_string(++chapter) + "\n\n";
        }
        AppendParagraph(rng, &text);
    }
    return text;
}
