// Hyphenation: language tags to dictionaries, the lazy loading of
// dictionaries, and the scan of a text for the words it breaks.
#include "import/hyphenation.h"

#include <hyphen.h>
#include <iconv.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "base/codes.h"
#include "base/utf8.h"
#include "base/atomic_file.h"
#include "import/hyphen_compiled.h"
#include "import/hyphen_dictionary.h"

namespace {

enum Script {
    SCRIPT_NONE = 0,  // no letter: ends a word
    SCRIPT_LATIN,
    SCRIPT_GREEK,
    SCRIPT_CYRILLIC,
    SCRIPT_OTHER,  // a letter of a script no dictionary of ours covers
};

struct LanguageEntry {
    const char* tag;  // lower case, subtags joined by '-'
    const char* file;
    Script script;
};

// Tags as BCP 47 (two letters, perhaps a region) and ISO 639-2 (three
// letters, bibliographic and terminological) name the languages whose
// dictionaries Debian ships. A region that is not listed takes its
// language's entry ("de-AT" is German, "en-CA" American English).
const LanguageEntry LANGUAGES[] = {
    {"en", "hyph_en_US.dic", SCRIPT_LATIN},    {"eng", "hyph_en_US.dic", SCRIPT_LATIN},
    {"en-gb", "hyph_en_GB.dic", SCRIPT_LATIN}, {"en-au", "hyph_en_GB.dic", SCRIPT_LATIN},
    {"en-nz", "hyph_en_GB.dic", SCRIPT_LATIN}, {"en-ie", "hyph_en_GB.dic", SCRIPT_LATIN},
    {"en-za", "hyph_en_GB.dic", SCRIPT_LATIN}, {"en-in", "hyph_en_GB.dic", SCRIPT_LATIN},
    {"de", "hyph_de_DE.dic", SCRIPT_LATIN},    {"deu", "hyph_de_DE.dic", SCRIPT_LATIN},
    {"ger", "hyph_de_DE.dic", SCRIPT_LATIN},   {"fr", "hyph_fr.dic", SCRIPT_LATIN},
    {"fra", "hyph_fr.dic", SCRIPT_LATIN},      {"fre", "hyph_fr.dic", SCRIPT_LATIN},
    {"es", "hyph_es_ES.dic", SCRIPT_LATIN},    {"spa", "hyph_es_ES.dic", SCRIPT_LATIN},
    {"it", "hyph_it_IT.dic", SCRIPT_LATIN},    {"ita", "hyph_it_IT.dic", SCRIPT_LATIN},
    {"pt", "hyph_pt_PT.dic", SCRIPT_LATIN},    {"por", "hyph_pt_PT.dic", SCRIPT_LATIN},
    {"pt-br", "hyph_pt_BR.dic", SCRIPT_LATIN}, {"nl", "hyph_nl_NL.dic", SCRIPT_LATIN},
    {"nld", "hyph_nl_NL.dic", SCRIPT_LATIN},   {"dut", "hyph_nl_NL.dic", SCRIPT_LATIN},
    {"ru", "hyph_ru_RU.dic", SCRIPT_CYRILLIC}, {"rus", "hyph_ru_RU.dic", SCRIPT_CYRILLIC},
    {"uk", "hyph_uk_UA.dic", SCRIPT_CYRILLIC}, {"ukr", "hyph_uk_UA.dic", SCRIPT_CYRILLIC},
    {"pl", "hyph_pl_PL.dic", SCRIPT_LATIN},    {"pol", "hyph_pl_PL.dic", SCRIPT_LATIN},
    {"cs", "hyph_cs_CZ.dic", SCRIPT_LATIN},    {"ces", "hyph_cs_CZ.dic", SCRIPT_LATIN},
    {"cze", "hyph_cs_CZ.dic", SCRIPT_LATIN},   {"el", "hyph_el_GR.dic", SCRIPT_GREEK},
    {"ell", "hyph_el_GR.dic", SCRIPT_GREEK},   {"gre", "hyph_el_GR.dic", SCRIPT_GREEK},
    {"sv", "hyph_sv_SE.dic", SCRIPT_LATIN},    {"swe", "hyph_sv_SE.dic", SCRIPT_LATIN},
    {"da", "hyph_da_DK.dic", SCRIPT_LATIN},    {"dan", "hyph_da_DK.dic", SCRIPT_LATIN},
    {"no", "hyph_nb_NO.dic", SCRIPT_LATIN},    {"nor", "hyph_nb_NO.dic", SCRIPT_LATIN},
    {"nb", "hyph_nb_NO.dic", SCRIPT_LATIN},    {"nob", "hyph_nb_NO.dic", SCRIPT_LATIN},
    {"nn", "hyph_nn_NO.dic", SCRIPT_LATIN},    {"nno", "hyph_nn_NO.dic", SCRIPT_LATIN},
    {"hu", "hyph_hu_HU.dic", SCRIPT_LATIN},    {"hun", "hyph_hu_HU.dic", SCRIPT_LATIN},
};

// A language tag's subtags are short; anything longer names no language.
const size_t TAG_MAX = 64;

const LanguageEntry* FindLanguage(const std::string& tag) {
    for (const LanguageEntry& entry : LANGUAGES) {
        if (tag == entry.tag) return &entry;
    }
    return nullptr;
}

// "en_Latn_GB" -> "en", "en-gb"; a script subtag (four letters) is passed over.
const LanguageEntry* LanguageForTag(const std::string& tag) {
    if (tag.empty() || tag.size() > TAG_MAX) return nullptr;
    std::vector<std::string> subtags(1);
    for (char c : tag) {
        if (c == '-' || c == '_') {
            subtags.emplace_back();
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        } else {
            subtags.back() += (char)(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
    }
    if (subtags.size() >= 3 && subtags[1].size() == 4) subtags.erase(subtags.begin() + 1);
    if (subtags.size() >= 2) {
        const LanguageEntry* regional = FindLanguage(subtags[0] + "-" + subtags[1]);
        if (regional) return regional;
    }
    return FindLanguage(subtags[0]);
}

// Lower case of the letters of the scripts with dictionaries: patterns
// are written in lower case. Cases pair as +32 / +1 within each block.
uint32_t Lower(uint32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c & 1 ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
        return c | 1;
    if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) return c | 1;
    return c;
}

Script ScriptOf(uint32_t c) {
    if (c < 0x80) return (c | 32) >= 'a' && (c | 32) <= 'z' ? SCRIPT_LATIN : SCRIPT_NONE;
    if (c < 0xC0 || c == 0xD7 || c == 0xF7) return SCRIPT_NONE;
    if (c <= 0x24F || (c >= 0x1E00 && c <= 0x1EFF)) return SCRIPT_LATIN;
    if ((c >= 0x386 && c <= 0x3FF && c != 0x387) || (c >= 0x1F00 && c <= 0x1FFF))
        return SCRIPT_GREEK;
    if (c >= 0x400 && c <= 0x52F && !(c >= 0x482 && c <= 0x489)) return SCRIPT_CYRILLIC;
    // Punctuation, symbols and spaces of the general blocks end a word.
    if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) ||
        (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF0F) || c >= 0xFFF0)
        return SCRIPT_NONE;
    return SCRIPT_OTHER;
}

// Bytes of a token that make it no prose word: numbers, URLs, addresses,
// paths, identifiers.
bool IsTechnical(char c) {
    return (c >= '0' && c <= '9') || strchr("/@\\_=&#%~+", c) != nullptr;
}

}  // namespace

// One dictionary: libhyphen's, and for a dictionary of an 8-bit charset
// the byte of each character it holds (libhyphen matches bytes).
struct HyphenDictionary {
    bool tried = false;
    // A load begun by Prepare, on its own thread, and what it is given.
    bool loading = false;
    pthread_t loader;
    std::string path, compiledPath;
    HyphenDict* dict = nullptr;  // compiled's, or built from the .dic
    std::unique_ptr<CompiledHyphenDictionary> compiled;
    Script script = SCRIPT_NONE;
    std::vector<std::pair<uint32_t, uint8_t>> charset;  // sorted; empty for UTF-8
    int leftMin = HYPHEN_LEFT_MIN;
    int rightMin = HYPHEN_RIGHT_MIN;
    // The break points of the words seen, by their bytes: bit i breaks
    // after letter i (a word has at most 63 letters). A book repeats most
    // of its words.
    std::unordered_map<std::string, uint64_t> seen;

    ~HyphenDictionary() {
        if (dict && !compiled) hnj_hyphen_free(dict);
    }
    // Reads the compiled form at compiledPath when it is of this .dic,
    // else builds from the .dic and writes the compiled form there (no
    // compiled form when compiledPath is empty).
    bool Load(const std::string& path, const std::string& compiledPath, Script scriptOf);
    void Drop() {
        if (dict && !compiled) hnj_hyphen_free(dict);
        dict = nullptr;
        compiled.reset();
    }
    bool Encode(const std::vector<uint32_t>& letters, std::string* word) const;
    // Ends a load begun by Prepare.
    void Wait() {
        if (loading) pthread_join(loader, nullptr);
        loading = false;
    }
};

namespace {

// The characters of an 8-bit charset above ASCII, as iconv knows it.
bool ReadCharset(const char* name, std::vector<std::pair<uint32_t, uint8_t>>* charset) {
    iconv_t convert = iconv_open("UTF-32LE", name);
    if (convert == (iconv_t)-1) return false;
    for (int byte = 0x80; byte <= 0xFF; byte++) {
        char in = (char)byte;
        uint8_t out[4];
        char* inAt = &in;
        char* outAt = (char*)out;
        size_t inLeft = 1, outLeft = sizeof out;
        iconv(convert, nullptr, nullptr, nullptr, nullptr);
        if (iconv(convert, &inAt, &inLeft, &outAt, &outLeft) == (size_t)-1 || outLeft != 0)
            continue;
        uint32_t c = out[0] | out[1] << 8 | out[2] << 16 | (uint32_t)out[3] << 24;
        charset->emplace_back(c, (uint8_t)byte);
    }
    iconv_close(convert);
    std::sort(charset->begin(), charset->end());
    return !charset->empty();
}

}  // namespace

bool HyphenDictionary::Load(const std::string& path, const std::string& compiledPath,
                            Script scriptOf) {
    tried = true;
    script = scriptOf;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    struct stat status;
    bool sound = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
                 (uint64_t)status.st_size <= HYPHEN_DICTIONARY_BYTES_MAX;
    HyphenSource source;
    if (sound) {
        source.size = (uint64_t)status.st_size;
        source.mtimeSeconds = status.st_mtim.tv_sec;
        source.mtimeNanoseconds = status.st_mtim.tv_nsec;
    }
    if (sound && !compiledPath.empty()) {
        compiled.reset(new CompiledHyphenDictionary);
        if (compiled->Open(compiledPath, source)) {
            dict = compiled->Dict();
        } else {
            compiled.reset();
        }
    }
    if (sound && !dict) {
        dict = LoadHyphenDictionary(file);
        // A compiled form that cannot be written (a read-only home, a full
        // disk) only costs the next conversion the build again.
        std::string bytes;
        uint64_t base = HyphenCompiledBase(compiledPath.substr(compiledPath.rfind('/') + 1));
        if (dict && !compiledPath.empty() && CompileHyphenDictionary(dict, source, base, &bytes)) {
            WriteBytesAtomic(compiledPath.c_str(), bytes.data(), bytes.size(), FILE_MODE_NEW,
                             nullptr);
        }
    }
    fclose(file);
    if (!dict) return false;
    if (!dict->utf8) {
        char name[MAX_NAME + 1];
        memcpy(name, dict->cset, MAX_NAME);
        name[MAX_NAME] = 0;
        name[strcspn(name, " \t\r\n")] = 0;
        if (!ReadCharset(name, &charset)) {
            Drop();
            return false;
        }
    }
    leftMin = std::max<int>(HYPHEN_LEFT_MIN, dict->lhmin);
    rightMin = std::max<int>(HYPHEN_RIGHT_MIN, dict->rhmin);
    return true;
}

// The word as the dictionary's bytes; false when a letter has no byte in
// its charset.
bool HyphenDictionary::Encode(const std::vector<uint32_t>& letters, std::string* word) const {
    word->clear();
    for (uint32_t c : letters) {
        if (dict->utf8) {
            Utf8Append(c, word);
        } else if (c < 0x80) {
            *word += (char)c;
        } else {
            auto found =
                std::lower_bound(charset.begin(), charset.end(), std::make_pair(c, (uint8_t)0));
            if (found == charset.end() || found->first != c) return false;
            *word += (char)found->second;
        }
    }
    return true;
}

std::string HyphenationDictionaryName(const std::string& tag) {
    const LanguageEntry* entry = LanguageForTag(tag);
    return entry ? entry->file : "";
}

Hyphenation::Hyphenation(const std::string& directory, const std::string& compiledDirectory)
    : m_directory(directory), m_compiledDirectory(compiledDirectory) {}

std::string HyphenCompiledDirectory() {
    const char* cache = getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') return std::string(cache) + "/quillo/hyphen";
    const char* home = getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.cache/quillo/hyphen";
    return "";
}

namespace {

// Makes directory and its parents (0700); false when it is not there after.
bool MakeDirectories(const std::string& directory) {
    for (size_t at = 1; at <= directory.size(); at++) {
        if (at < directory.size() && directory[at] != '/') continue;
        mkdir(directory.substr(0, at).c_str(), 0700);
    }
    struct stat status;
    return stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The compiled form's name: the .dic's, and a hash of its directory, so
// that dictionaries of two directories do not take each other's place.
std::string CompiledName(const std::string& directory, const std::string& name) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : directory) {
        hash ^= (uint8_t)c;
        hash *= 1099511628211ull;
    }
    char hex[17];
    snprintf(hex, sizeof hex, "%016llx", (unsigned long long)hash);
    return name + "-" + hex + HYPHEN_COMPILED_SUFFIX;
}

}  // namespace

Hyphenation::~Hyphenation() {
    for (auto& dictionary : m_dictionaries)
        dictionary->Wait();
}

int Hyphenation::Language(const std::string& tag) {
    const LanguageEntry* entry = LanguageForTag(tag);
    if (!entry) return HYPHEN_NO_LANGUAGE;
    for (size_t i = 0; i < m_names.size(); i++) {
        if (m_names[i] == entry->file) return (int)i;
    }
    m_names.push_back(entry->file);
    m_dictionaries.emplace_back(new HyphenDictionary);
    m_dictionaries.back()->script = entry->script;
    return (int)m_names.size() - 1;
}

int Hyphenation::LoadedCount() {
    int count = 0;
    for (const auto& dictionary : m_dictionaries) {
        dictionary->Wait();
        count += dictionary->dict != nullptr;
    }
    return count;
}

std::string Hyphenation::CompiledPath(int language) const {
    if (m_compiledDirectory.empty() || !MakeDirectories(m_compiledDirectory)) return "";
    return m_compiledDirectory + "/" + CompiledName(m_directory, m_names[(size_t)language]);
}

namespace {

// A Prepare's thread: the dictionary loaded from the paths it holds, and
// nothing else of the conversion touched.
void* LoadDictionary(void* arg) {
    HyphenDictionary* dictionary = static_cast<HyphenDictionary*>(arg);
    dictionary->Load(dictionary->path, dictionary->compiledPath, dictionary->script);
    return nullptr;
}

}  // namespace

void Hyphenation::Prepare(int language) {
    if (language < 0 || (size_t)language >= m_dictionaries.size()) return;
    HyphenDictionary* dictionary = m_dictionaries[(size_t)language].get();
    if (dictionary->loading || dictionary->tried) return;  // (tried is the thread's while it loads)
    dictionary->path = m_directory + "/" + m_names[(size_t)language];
    dictionary->compiledPath = CompiledPath(language);
    pthread_attr_t attributes;
    bool started = pthread_attr_init(&attributes) == 0;
    if (started) {
        // The load's deepest need is a few kilobytes of stack.
        pthread_attr_setstacksize(&attributes, 256u << 10);
        started = pthread_create(&dictionary->loader, &attributes, LoadDictionary, dictionary) == 0;
        pthread_attr_destroy(&attributes);
    }
    dictionary->loading = started;  // else loaded by the first word that needs it
}

HyphenDictionary* Hyphenation::Dictionary(int language) {
    if (language < 0 || (size_t)language >= m_dictionaries.size()) return nullptr;
    HyphenDictionary* dictionary = m_dictionaries[(size_t)language].get();
    dictionary->Wait();
    if (!dictionary->tried) {
        dictionary->Load(m_directory + "/" + m_names[(size_t)language], CompiledPath(language),
                         dictionary->script);
    }
    return dictionary->dict ? dictionary : nullptr;
}

namespace {

// A word of a token as the scan collects it.
struct Word {
    std::vector<uint32_t> letters;  // lower case
    std::vector<size_t> ends;       // where each letter's bytes end in the text
    Script script = SCRIPT_NONE;
    bool mixed = false;  // letters of two scripts
    bool innerCapital = false;
    bool fixed = false;     // some letter in the fixed font
    bool hasBreak = false;  // the book's own break point inside it

    void Clear() {
        letters.clear();
        ends.clear();
        script = SCRIPT_NONE;
        mixed = innerCapital = fixed = hasBreak = false;
    }
};

// The break points of a word of count letters in the dictionary's bytes,
// as bits (see HyphenDictionary::seen).
uint64_t BreakBits(const HyphenDictionary& dictionary, const std::string& bytes, int count) {
    std::vector<char> hyphens(bytes.size() + 5, '0');
    char** rep = nullptr;
    int* pos = nullptr;
    int* cut = nullptr;
    uint64_t bits = 0;
    if (hnj_hyphen_hyphenate2(dictionary.dict, bytes.data(), (int)bytes.size(), hyphens.data(),
                              nullptr, &rep, &pos, &cut) == 0) {
        // The marks are by character, in a UTF-8 dictionary too: an odd
        // mark at i breaks the word after its letter i. A replacing break
        // ("Schiffahrt" -> "Schiff-fahrt") changes letters, which the text
        // cannot show, so it is no break point.
        for (int i = dictionary.leftMin - 1; i < count - dictionary.rightMin; i++) {
            if ((hyphens[(size_t)i] & 1) && !(rep && rep[i])) bits |= (uint64_t)1 << i;
        }
    }
    if (rep) {
        for (size_t i = 0; i < bytes.size(); i++)
            free(rep[i]);
        free(rep);
    }
    free(pos);
    free(cut);
    return bits;
}

// The words a conversion remembers: a novel has some tens of thousands of
// different words; past this the others are hyphenated each time.
const size_t SEEN_WORDS_MAX = 1u << 17;

// The places after which the word breaks, by the dictionary's patterns:
// offsets into the text, appended to *breaks.
void BreakWord(HyphenDictionary* dictionary, const Word& word, std::vector<size_t>* breaks) {
    int count = (int)word.letters.size();
    if (count < HYPHEN_WORD_MIN || count > HYPHEN_WORD_LETTERS_MAX) return;
    if (word.mixed || word.innerCapital || word.fixed || word.hasBreak) return;
    if (word.script != dictionary->script) return;
    std::string bytes;
    if (!dictionary->Encode(word.letters, &bytes)) return;
    uint64_t bits;
    auto seen = dictionary->seen.find(bytes);
    if (seen != dictionary->seen.end()) {
        bits = seen->second;
    } else {
        bits = BreakBits(*dictionary, bytes, count);
        if (dictionary->seen.size() < SEEN_WORDS_MAX) dictionary->seen.emplace(bytes, bits);
    }
    for (int i = 0; bits != 0; i++, bits >>= 1) {
        if (bits & 1) breaks->push_back(word.ends[(size_t)i]);
    }
}

const uint8_t FONT_FIXED = 3;  // the font of code (base/codes.h)

}  // namespace

// The scan: tokens between spaces, words between the other characters
// that are no letters. For example, in "Co-operation\x02al\x01ly" the
// token holds the words "Co" and "operation\x02al\x01ly" (font switches
// are no characters), the second of 13 letters.
void Hyphenation::BreakWords(std::string* text, size_t from, int language, size_t room) {
    if (room == 0 || from >= text->size()) return;
    HyphenDictionary* dictionary = Dictionary(language);
    if (!dictionary) return;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text->data());
    size_t size = text->size();
    std::vector<size_t> breaks;
    Word word;
    uint8_t font = 0;
    size_t at = from;
    while (at < size && breaks.size() < room) {
        while (at < size && (bytes[at] == ' ' || bytes[at] == '\t'))
            at++;
        size_t end = at;
        bool technical = false;
        while (end < size && bytes[end] != ' ' && bytes[end] != '\t') {
            technical = technical || IsTechnical((char)bytes[end]);
            end++;
        }
        word.Clear();
        while (at < end) {
            uint8_t byte = bytes[at];
            if (IsFontSwitch(byte)) {
                font = (uint8_t)(byte - FONT_SWITCH_FIRST);
                at++;
                continue;
            }
            if (byte == (uint8_t)CTRL_BREAK_POINT) {
                word.hasBreak = true;
                at++;
                continue;
            }
            uint32_t c = Utf8DecodeReplacing(bytes, end, &at);
            Script script = ScriptOf(c);
            if (script == SCRIPT_NONE) {
                if (!technical) BreakWord(dictionary, word, &breaks);
                word.Clear();
                continue;
            }
            uint32_t lower = Lower(c);
            if (!word.letters.empty() && lower != c) word.innerCapital = true;
            if (word.script != SCRIPT_NONE && word.script != script) word.mixed = true;
            word.script = script;
            word.fixed = word.fixed || font == FONT_FIXED;
            word.letters.push_back(lower);
            word.ends.push_back(at);
        }
        if (!technical) BreakWord(dictionary, word, &breaks);
        at = end;
    }
    if (breaks.empty()) return;
    if (breaks.size() > room) breaks.resize(room);
    std::string out;
    out.reserve(size + breaks.size());
    size_t copied = 0;
    for (size_t point : breaks) {
        out.append(*text, copied, point - copied);
        out += CTRL_BREAK_POINT;
        copied = point;
    }
    out.append(*text, copied, std::string::npos);
    text->swap(out);
}
