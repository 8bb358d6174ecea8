// Break points in the words of converted books: the words the patterns of
// each language break and where, the words left whole, the language tags,
// the lazy dictionaries, and the way from a book's markup to its text.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/codes.h"
#include "import/fb2_reader.h"
#include "import/hyphen_compiled.h"
#include "import/hyphen_dictionary.h"
#include "import/hyphenation.h"
#include "import/import.h"
#include "import/text_builder.h"
#include "test_support.h"

namespace {

// The text with each break point shown as "|".
std::string Shown(std::string text) {
    for (char& c : text) {
        if (c == CTRL_BREAK_POINT) c = '|';
    }
    return text;
}

std::string Broken(Hyphenation* hyphenation, const char* tag, const std::string& text) {
    std::string out = text;
    hyphenation->BreakWords(&out, 0, hyphenation->Language(tag), out.size());
    return Shown(out);
}

bool HaveDictionaries() {
    Hyphenation probe;
    return !Broken(&probe, "en", "hyphenation").empty() &&
           Broken(&probe, "en", "hyphenation") != "hyphenation";
}

#define NEED_DICTIONARIES() \
    if (!HaveDictionaries()) GTEST_SKIP() << "no hyphen-* dictionaries in " << HYPHEN_DIRECTORY

struct Case {
    const char* tag;
    const char* text;
    const char* expected;  // "|" for a break point
};

// Each language's patterns, and the words every language leaves whole.
TEST(Hyphenation, BreaksWordsByTheirLanguagesPatterns) {
    NEED_DICTIONARIES();
    const Case CASES[] = {
        // English: lower case, a capital at the start, existing hyphens
        // (each part on its own), elisions and contractions.
        {"en", "hyphenation everlasting", "hy|phen|ation ev|er|last|ing"},
        {"en-US", "Information London", "In|for|ma|tion Lon|don"},
        {"en", "well-known co-operation", "well-known co-op|er|a|tion"},
        {"en", "shouldn't", "shouldn't"},
        {"en-GB", "information", "in|form|a|tion"},
        // German: nouns are capitalised; "Schiffahrt" keeps only its
        // plain break (the replacing one would add a letter).
        {"de", "Silbentrennung Bäckerei", "Sil|ben|tren|nung Bä|cke|rei"},
        {"de-AT", "Donaudampfschifffahrtsgesellschaft",
         "Do|nau|dampf|schiff|fahrts|ge|sell|schaft"},
        {"de", "Schiffahrt Straße", "Schif|fahrt Straße"},
        // French: the word after an elision breaks on its own.
        {"fr", "l'ordinateur université", "l'or|di|na|teur uni|ver|sité"},
        // Russian and Ukrainian (Cyrillic; KOI8-R and UTF-8 dictionaries).
        {"ru", "электричество Москва", "элек|три|че|ство Москва"},
        {"uk", "університет", "уні|верси|тет"},
        // Greek (an ISO 8859-7 dictionary), Polish and Czech (8859-2).
        {"el", "αποτέλεσμα", "απο|τέλε|σμα"},
        {"pl", "przedsiębiorstwo", "przed|się|bior|stwo"},
        {"es", "información", "in|for|ma|ción"},
        {"it", "informazione", "in|for|ma|zione"},
        {"pt-BR", "informação", "in|for|ma|ção"},
        {"nl", "spoorwegstation", "spoor|weg|sta|tion"},
        {"sv", "järnvägsstation", "järn|vägs|sta|tion"},
        {"nb", "jernbanestasjon", "jern|bane|sta|sjon"},
        // Left whole: short words, acronyms and inner capitals, numbers
        // and words with digits, URLs, addresses and paths, a script that
        // is not the dictionary's, words that mix scripts.
        {"en", "table UNESCO McAllister iPhone", "ta|ble UNESCO McAllister iPhone"},
        {"en", "1990s abc123def 3rd-generation", "1990s abc123def 3rd-generation"},
        {"en", "http://example.com/information mail@information.org",
         "http://example.com/information mail@information.org"},
        {"ru", "English информация", "English информа|ция"},
        {"en", "informationинформация", "informationинформация"},
        {"fr", "hyphénation", "hy|phé|na|tion"},
        // Two letters before a break and three after it at least.
        {"en", "abolition", "abo|li|tion"},
        // No dictionary for the language, or no language at all.
        {"tr", "bilgisayar", "bilgisayar"},
        {"", "information", "information"},
        {"xx-information", "information", "information"},
    };
    Hyphenation hyphenation;
    for (const Case& c : CASES) {
        EXPECT_EQ(Broken(&hyphenation, c.tag, c.text), c.expected) << c.tag << ": " << c.text;
    }
}

// Font switches inside a word stay where they were and join its letters
// into one word; a word in the fixed font (code) is left whole, and so is a
// word that already holds the book's own break point.
TEST(Hyphenation, KeepsFontSwitchesAndTheBooksOwnBreakPoints) {
    NEED_DICTIONARIES();
    const Case CASES[] = {
        {"en",
         "ev\x03"
         "erlasting\x01",
         "ev|\x03"
         "er|last|ing\x01"},
        {"en",
         "\x02hyphen\x01"
         "ation",
         "\x02hy|phen|\x01"
         "ation"},
        {"en", "\x04information\x01 information", "\x04information\x01 in|for|ma|tion"},
        {"en", "every\x1Fthing everlasting", "every|thing ev|er|last|ing"},
    };
    Hyphenation hyphenation;
    for (const Case& c : CASES) {
        EXPECT_EQ(Broken(&hyphenation, c.tag, c.text), Shown(c.expected)) << Shown(c.text);
    }
}

// A word of more letters than HYPHEN_WORD_LETTERS_MAX is left whole; one
// at the bound breaks. The room given bounds the bytes added.
TEST(Hyphenation, BoundsWordsAndTheBytesAdded) {
    NEED_DICTIONARIES();
    Hyphenation hyphenation;
    int en = hyphenation.Language("en");
    std::string atBound;
    while (atBound.size() + 11 <= (size_t)HYPHEN_WORD_LETTERS_MAX)
        atBound += "hyphenation";
    std::string over = atBound + std::string(HYPHEN_WORD_LETTERS_MAX + 1 - atBound.size(), 'a');
    std::string text = atBound;
    hyphenation.BreakWords(&text, 0, en, 1000);
    EXPECT_GT(text.size(), atBound.size());
    text = over;
    hyphenation.BreakWords(&text, 0, en, 1000);
    EXPECT_EQ(text, over);

    text = "hyphenation everlasting information";
    hyphenation.BreakWords(&text, 0, en, 3);
    EXPECT_EQ(Shown(text), "hy|phen|ation ev|erlasting information");
    text = "hyphenation";
    hyphenation.BreakWords(&text, 0, en, 0);
    EXPECT_EQ(text, "hyphenation");
    // From a position on: the line's codes before it are not read.
    text = "\x0B\x11hyphenation";
    hyphenation.BreakWords(&text, 2, en, 10);
    EXPECT_EQ(Shown(text), "\x0B\x11hy|phen|ation");
}

TEST(Hyphenation, MapsLanguageTagsToDictionaries) {
    const struct {
        const char* tag;
        const char* file;
    } CASES[] = {
        {"en", "hyph_en_US.dic"},
        {"EN-us", "hyph_en_US.dic"},
        {"en_GB", "hyph_en_GB.dic"},
        {"en-AU", "hyph_en_GB.dic"},
        {"en-Latn-GB", "hyph_en_GB.dic"},
        {"en-CA", "hyph_en_US.dic"},
        {"eng", "hyph_en_US.dic"},
        {"de-CH", "hyph_de_DE.dic"},
        {"ger", "hyph_de_DE.dic"},
        {"fr-CA", "hyph_fr.dic"},
        {"pt", "hyph_pt_PT.dic"},
        {"pt-BR", "hyph_pt_BR.dic"},
        {"pt_br", "hyph_pt_BR.dic"},
        {"no", "hyph_nb_NO.dic"},
        {"nb-NO", "hyph_nb_NO.dic"},
        {"nn", "hyph_nn_NO.dic"},
        {"ru-RU", "hyph_ru_RU.dic"},
        {"uk", "hyph_uk_UA.dic"},
        {"el", "hyph_el_GR.dic"},
        {"cze", "hyph_cs_CZ.dic"},
        {"hu", "hyph_hu_HU.dic"},
        {" sv ", "hyph_sv_SE.dic"},
        {"da", "hyph_da_DK.dic"},
        {"pl", "hyph_pl_PL.dic"},
        {"tr", ""},
        {"", ""},
        {"english", ""},
        {"e", ""},
        {"-en", ""},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(HyphenationDictionaryName(c.tag), c.file) << c.tag;
}

// Dictionaries load when a word of their language comes, once; one that
// is missing or is no dictionary gives no break points and no failure.
TEST(Hyphenation, LoadsDictionariesLazilyAndToleratesBadOnes) {
    NEED_DICTIONARIES();
    Hyphenation hyphenation;
    int en = hyphenation.Language("en-US");
    EXPECT_EQ(hyphenation.Language("en"), en);
    EXPECT_NE(hyphenation.Language("fr"), en);
    EXPECT_EQ(hyphenation.LoadedCount(), 0);
    std::string text = "hyphenation";
    hyphenation.BreakWords(&text, 0, en, 10);
    text = "information";
    hyphenation.BreakWords(&text, 0, en, 10);
    EXPECT_EQ(hyphenation.LoadedCount(), 1);

    TempDir temp;
    std::string dir = temp.path();
    ASSERT_TRUE(WriteFile(dir + "/hyph_fr.dic", "\x01\x02 garbage\n"));
    ASSERT_TRUE(WriteFile(dir + "/hyph_en_US.dic", ""));
    Hyphenation broken(dir, "");  // no compiled forms of these kept
    EXPECT_EQ(Broken(&broken, "en", "hyphenation"), "hyphenation");
    EXPECT_EQ(Broken(&broken, "fr", "ordinateur"), "ordinateur");
    EXPECT_EQ(Broken(&broken, "de", "Silbentrennung"), "Silbentrennung");
    Hyphenation none(dir + "/nowhere", "");
    EXPECT_EQ(Broken(&none, "en", "hyphenation"), "hyphenation");
}

// The book's language prepared loads its dictionary before any word asks
// for it, and breaks as the lazily loaded one does.
TEST(Hyphenation, PreparedDictionaryBreaksAsALazyOne) {
    NEED_DICTIONARIES();
    Hyphenation lazy, prepared;
    int language = prepared.Language("de");
    prepared.Prepare(language);
    prepared.Prepare(language);  // once is enough; again does nothing
    EXPECT_EQ(prepared.LoadedCount(), 1);
    for (const char* word : {"Silbentrennungsregeln", "Donaudampfschifffahrt", "Häufigkeit"})
        EXPECT_EQ(Broken(&prepared, "de", word), Broken(&lazy, "de", word)) << word;
    // A language without a dictionary, or none at all, prepares nothing.
    prepared.Prepare(prepared.Language("tlh"));
    prepared.Prepare(HYPHEN_NO_LANGUAGE);
    EXPECT_EQ(prepared.LoadedCount(), 1);
}

// The builder breaks the words of body lines in the language in force at
// their first text, turns soft hyphens into break points, and leaves
// headings, preformatted text and centred lines alone.
TEST(Hyphenation, BuilderBreaksBodyLinesAndSoftHyphens) {
    NEED_DICTIONARIES();
    Hyphenation hyphenation;
    TextBuilder builder;
    builder.SetHyphenation(&hyphenation);
    builder.SetLanguage("en");
    builder.BeginParagraph(TEXT_CENTRE, 2);
    builder.SetHeading(true);
    builder.AddText("Hyphenation");
    builder.SetHeading(false);
    builder.BeginParagraph();
    builder.AddText("hyphenation ");
    builder.PushFont(TEXT_FONT_ITALIC);
    builder.AddText("ever");
    builder.PopFont();
    builder.AddText(
        "lasting pro\xC2\xAD"
        "ject \xC2\xAD"
        "table table\xC2\xAD ");
    builder.BeginParagraph();
    builder.PushLanguage("fr");
    builder.AddText("ordinateur");
    builder.PopLanguage();
    builder.BeginParagraph(TEXT_CENTRE);
    builder.AddText("centred information");
    builder.PushPreformatted();
    builder.BeginParagraph();
    builder.AddText("preformatted information");
    builder.PopPreformatted();
    EXPECT_EQ(Shown(builder.Finish()),
              "\x0B\x11\x0B\x18Hyphenation\n"
              "hy|phen|ation \x02"
              "ev|er|\x01"
              "last|ing pro|ject ta|ble ta|ble\n"
              "or|di|na|teur\n"
              "\x0B\x11"
              "centred information\n"
              "\x0B\x29preformatted information\n");

    TextBuilder plain;  // without a hyphenation: soft hyphens go, as they always did
    plain.AddText(
        "pro\xC2\xAD"
        "ject information");
    EXPECT_EQ(plain.Finish(), "project information\n");
}

// A paragraph that fills its lines keeps every line within TEXT_LINE_MAX
// with its break points.
TEST(Hyphenation, BuilderKeepsLinesWithinTheirBound) {
    NEED_DICTIONARIES();
    Hyphenation hyphenation;
    TextBuilder builder;
    builder.SetHyphenation(&hyphenation);
    builder.SetLanguage("en");
    for (int i = 0; i < 2000; i++)
        builder.AddText("hyphenation ");
    std::string text = builder.Finish();
    size_t start = 0, lines = 0, breaks = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end + 1 - start, TEXT_LINE_MAX);
        lines++;
        start = end + 1;
    }
    for (char c : text)
        breaks += c == CTRL_BREAK_POINT;
    EXPECT_GT(lines, 1u);
    EXPECT_GT(breaks, 2000u);
}

// From the book's markup: the metadata's language, the elements' own
// (lang, xml:lang) nested in it, and no break points when asked for none.
TEST(Hyphenation, ConvertedBooksBreakByTheirLanguage) {
    NEED_DICTIONARIES();
    ImportOptions on;
    ImportOptions off;
    off.hyphenate = false;
    auto convert = [](const std::string& bytes, ImportFormat format, const ImportOptions& o) {
        ImportedBook book;
        std::string error;
        EXPECT_TRUE(
            ImportBookData((const uint8_t*)bytes.data(), bytes.size(), format, o, &book, &error))
            << error;
        return book;
    };
    // A line takes the language in force at its first text: the Turkish
    // span inside an English paragraph is broken as English, the Turkish
    // paragraph not at all.
    std::string html =
        "<html lang='en'><body><p>hyphenation <span lang='tr'>information</span></p>"
        "<p xml:lang='fr'>ordinateur</p><p lang='tr'>bilgisayar information</p>"
        "<h1>Information</h1><pre>information</pre><p>every\xC2\xADthing</p></body></html>";
    ImportedBook book = convert(html, IMPORT_HTML, on);
    EXPECT_EQ(Shown(book.text),
              "hy|phen|ation in|for|ma|tion\n\tor|di|na|teur\n\tbilgisayar information\n"
              "\x0B\x28\x0B\x11\x0B\x18Information\n\x0B\x29\x04information\x01\nevery|thing\n");
    EXPECT_EQ(convert(html, IMPORT_HTML, off).text.find(CTRL_BREAK_POINT), std::string::npos);
    EXPECT_EQ(convert(html, IMPORT_HTML, off).text,
              convert(html, IMPORT_HTML, ImportOptions{false, HYPHEN_DIRECTORY}).text);

    std::string fb2 =
        "<?xml version='1.0' encoding='utf-8'?><FictionBook><description><title-info>"
        "<book-title>Книга</book-title><lang>ru</lang></title-info></description>"
        "<body><section><p>электричество</p><p xml:lang='en'>hyphenation</p></section>"
        "</body></FictionBook>";
    book = convert(fb2, IMPORT_FB2, on);
    EXPECT_EQ(book.language, "ru");
    EXPECT_EQ(Shown(book.text), "элек|три|че|ство\n\thy|phen|ation\n");
    EXPECT_EQ(convert(fb2, IMPORT_FB2, off).text, "электричество\n\thyphenation\n");
}

TEST(Hyphenation, MobiBooksGiveTheirLanguage) {
    NEED_DICTIONARIES();
    for (const char* name : {"lantern.mobi", "lantern.azw3"}) {
        std::string bytes =
            ReadFileOr(std::string(QUILLO_SOURCE_DIR) + "/tests/import/fixtures/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        ImportedBook book;
        std::string error;
        ASSERT_TRUE(ImportBookData((const uint8_t*)bytes.data(), bytes.size(), IMPORT_NONE,
                                   ImportOptions(), &book, &error))
            << error;
        EXPECT_EQ(book.language, "en") << name;
        EXPECT_NE(book.text.find(CTRL_BREAK_POINT), std::string::npos) << name;
    }
}

}  // namespace

namespace {

// The words a dictionary's own patterns spell (digits, dots and
// replacements taken off), and pairs of them: words its patterns match.
std::vector<std::string> WordsOfPatterns(const std::string& path) {
    std::vector<std::string> words;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return words;
    char line[256];
    while (fgets(line, sizeof line, file) && words.size() < 4000) {
        std::string word;
        for (char* at = line; *at && *at != '/' && (unsigned char)*at > ' '; at++) {
            if ((*at < '0' || *at > '9') && *at != '.') word += *at;
        }
        if (word.size() >= 2 && word.find_first_of("%#") == std::string::npos)
            words.push_back(word);
    }
    fclose(file);
    size_t single = words.size();
    for (size_t i = 0; i + 1 < single && words.size() < 6000; i += 3)
        words.push_back(words[i] + words[i + 1]);
    return words;
}

void ExpectSameLevels(const HyphenDict* ours, const HyphenDict* theirs, const std::string& name) {
    ASSERT_EQ(ours == nullptr, theirs == nullptr) << name;
    if (!ours) return;
    EXPECT_EQ(ours->num_states, theirs->num_states) << name;
    EXPECT_EQ(ours->lhmin, theirs->lhmin) << name;
    EXPECT_EQ(ours->rhmin, theirs->rhmin) << name;
    EXPECT_EQ(ours->clhmin, theirs->clhmin) << name;
    EXPECT_EQ(ours->crhmin, theirs->crhmin) << name;
    EXPECT_EQ(ours->nohyphenl, theirs->nohyphenl) << name;
    EXPECT_EQ(ours->utf8, theirs->utf8) << name;
    EXPECT_STREQ(ours->cset, theirs->cset) << name;
    ExpectSameLevels(ours->nextlevel, theirs->nextlevel, name + " next level");
}

std::string Marks(HyphenDict* dict, const std::string& word) {
    std::vector<char> hyphens(word.size() + 5, '0');
    char** rep = nullptr;
    int* pos = nullptr;
    int* cut = nullptr;
    hnj_hyphen_hyphenate2(dict, word.data(), (int)word.size(), hyphens.data(), nullptr, &rep, &pos,
                          &cut);
    std::string marks(hyphens.data(), strnlen(hyphens.data(), word.size()));
    if (rep) {
        for (size_t i = 0; i < word.size(); i++) {
            if (rep[i]) marks += std::string("/") + std::to_string(i) + rep[i];
            free(rep[i]);
        }
        free(rep);
    }
    free(pos);
    free(cut);
    return marks;
}

// Our loader builds the automaton libhyphen's own loader builds: the same
// states and settings, and the same break points (and replacements) for
// the words each dictionary's patterns spell.
TEST(HyphenDictionary, BuildsWhatLibhyphensLoaderBuilds) {
    NEED_DICTIONARIES();
    for (const char* tag : {"en", "en-GB", "de", "fr", "es", "it", "pt", "pt-BR", "nl", "ru", "uk",
                            "pl", "cs", "el", "sv", "da", "nb", "nn", "hu"}) {
        std::string path = std::string(HYPHEN_DIRECTORY) + "/" + HyphenationDictionaryName(tag);
        FILE* file = fopen(path.c_str(), "rb");
        if (!file) {
            ADD_FAILURE() << "no dictionary " << path;
            continue;
        }
        HyphenDict* ours = LoadHyphenDictionary(file);
        fclose(file);
        HyphenDict* theirs = hnj_hyphen_load(path.c_str());
        ExpectSameLevels(ours, theirs, tag);
        if (ours && theirs) {
            int differ = 0;
            for (const std::string& word : WordsOfPatterns(path)) {
                std::string a = Marks(ours, word), b = Marks(theirs, word);
                if (a != b && differ++ < 5)
                    ADD_FAILURE() << tag << ": " << word << " " << a << " " << b;
            }
            EXPECT_EQ(differ, 0) << tag;
        }
        if (ours) hnj_hyphen_free(ours);
        if (theirs) hnj_hyphen_free(theirs);
    }
}

// The bytes of a compiled form, aligned as a mapping would be.
struct Aligned {
    std::vector<uint64_t> words;
    explicit Aligned(const std::string& bytes) : words((bytes.size() + 7) / 8) {
        memcpy(words.data(), bytes.data(), bytes.size());
    }
    uint8_t* data() { return (uint8_t*)words.data(); }
};

// The automaton read back from its compiled form breaks every word of the
// patterns' as the automaton built from the .dic does, for every
// dictionary.
TEST(HyphenDictionary, CompiledFormBreaksAsTheBuiltOne) {
    NEED_DICTIONARIES();
    for (const char* tag : {"en", "en-GB", "de", "fr", "es", "it", "pt", "pt-BR", "nl", "ru", "uk",
                            "pl", "cs", "el", "sv", "da", "nb", "nn", "hu"}) {
        std::string path = std::string(HYPHEN_DIRECTORY) + "/" + HyphenationDictionaryName(tag);
        FILE* file = fopen(path.c_str(), "rb");
        if (!file) {
            ADD_FAILURE() << "no dictionary " << path;
            continue;
        }
        HyphenDict* built = LoadHyphenDictionary(file);
        fclose(file);
        ASSERT_NE(built, nullptr) << tag;
        HyphenSource source{12345, 678, 9};
        std::string bytes;
        ASSERT_TRUE(CompileHyphenDictionary(built, source, HyphenCompiledBase(tag), &bytes)) << tag;
        Aligned aligned(bytes);
        CompiledHyphenDictionary compiled;
        ASSERT_TRUE(compiled.Parse(aligned.data(), bytes.size(), source)) << tag;
        ExpectSameLevels(compiled.Dict(), built, tag);
        int differ = 0;
        std::vector<std::string> words = WordsOfPatterns(path);
        EXPECT_GE(words.size(), 300u) << tag;  // Portuguese has the fewest patterns
        for (const std::string& word : words) {
            std::string a = Marks(compiled.Dict(), word), b = Marks(built, word);
            if (a != b && differ++ < 5) ADD_FAILURE() << tag << ": " << word << " " << a << " " << b;
        }
        EXPECT_EQ(differ, 0) << tag;
        hnj_hyphen_free(built);
    }
}

void Put32At(std::string* bytes, size_t at, uint32_t value) {
    memcpy(&(*bytes)[at], &value, 4);
}
void Put64At(std::string* bytes, size_t at, uint64_t value) {
    memcpy(&(*bytes)[at], &value, 8);
}
uint64_t U64At(const std::string& bytes, size_t at) {
    uint64_t value;
    memcpy(&value, bytes.data() + at, 8);
    return value;
}

// A compiled form of another source, or damaged where libhyphen would
// trust it, is refused; the bounds hold at each field.
TEST(HyphenDictionary, RefusesStaleAndDamagedCompiledForms) {
    // Two levels; state 1 is "a", a replacement in "ff".
    const char* dic = "UTF-8\nLEFTHYPHENMIN 2\n1ba\n.ab1c\nf1f/ff=f,1,2\nNEXTLEVEL\n1-1\n";
    TempDir temp;
    std::string path = temp.path() + "/hyph_xx.dic";
    ASSERT_TRUE(WriteFile(path, dic));
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    HyphenDict* built = LoadHyphenDictionary(file);
    fclose(file);
    ASSERT_NE(built, nullptr);
    HyphenSource source{(uint64_t)strlen(dic), 1000, 5};
    const uint64_t base = HyphenCompiledBase("hyph_xx.dic");
    std::string good;
    ASSERT_TRUE(CompileHyphenDictionary(built, source, base, &good));
    int states = built->num_states;
    hnj_hyphen_free(built);
    {
        Aligned aligned(good);
        CompiledHyphenDictionary compiled;
        ASSERT_TRUE(compiled.Parse(aligned.data(), good.size(), source));
        ASSERT_NE(compiled.Dict()->nextlevel, nullptr);
    }
    // The header, the first level's, its states (40 bytes each: match,
    // repl, replindex and replcut, fallback at 20, transitions at 24 with
    // the match's length after them, the transitions' pointer at 32), then
    // its transitions.
    const size_t level = 48, stateAt = level + 48;
    const size_t transAt = stateAt + (size_t)states * 40;
    uint32_t poolBytes = 0;
    memcpy(&poolBytes, good.data() + level + 44, 4);
    // The first state with a match, and where its level's strings begin.
    size_t matched = 0;
    for (int i = 0; i < states && !matched; i++) {
        if (U64At(good, stateAt + 40 * (size_t)i)) matched = stateAt + 40 * (size_t)i;
    }
    ASSERT_NE(matched, 0u);
    // The state of the replacement ("ff").
    size_t replaced = 0;
    for (int i = 0; i < states && !replaced; i++) {
        if (U64At(good, stateAt + 40 * (size_t)i + 8)) replaced = stateAt + 40 * (size_t)i;
    }
    ASSERT_NE(replaced, 0u);
    uint32_t transitions = 0;
    memcpy(&transitions, good.data() + stateAt + 24, 4);
    uint32_t nohyphenBytes = 0;
    memcpy(&nohyphenBytes, good.data() + level + 32, 4);
    const uint64_t poolAt = base + transAt + 8 * (size_t)(states - 1) + ((nohyphenBytes + 7) & ~7u);
    // The level's one kept walk (8 u32) after its strings.
    const size_t walkAt = (size_t)(poolAt - base) + ((poolBytes + 7) & ~7u);
    struct Damage {
        const char* what;
        size_t at;       // where a number is replaced
        uint64_t value;
        int bytes;       // 4 or 8
    } damages[] = {
        {"another version", 8, 3, 4},
        {"three levels", 12, 3, 4},
        {"another size", 16, (uint32_t)strlen(dic) + 1, 8},
        {"another mtime", 24, 1001, 8},
        {"another mtime's nanoseconds", 32, 6, 8},
        {"states past the file", level + 36, 0x10000000, 4},
        {"no states", level + 36, 0, 4},
        {"a transition too many", level + 40, (uint32_t)states, 4},
        {"utf8 neither 0 nor 1", level + 24, 7, 4},
        {"a match outside the strings", matched, poolAt + poolBytes, 8},
        {"a match before the strings", matched, poolAt - 8, 8},
        {"a match longer than its state's letters", matched + 28, 100, 4},
        {"a match's length past its end", matched + 28, 0, 4},
        {"a replacement outside the strings", stateAt + 8, 0xFFFFFFF0u, 8},
        {"a replacement's match outside the strings", replaced, 0x41700220a420u, 8},
        {"the first state falling back", stateAt + 20, 0, 4},
        {"a state falling back to itself", stateAt + 40 + 20, 1, 4},
        {"a fallback past the states", stateAt + 40 + 20, (uint32_t)states, 4},
        {"transitions past the table", stateAt + 24, 0x7FFFFFFF, 4},
        {"one transition fewer", stateAt + 24, transitions - 1, 4},
        {"transitions lying elsewhere", stateAt + 32, U64At(good, stateAt + 32) + 8, 8},
        {"a transition to the first state", transAt + 4, 0, 4},
        {"a transition past the states", transAt + 4, (uint32_t)states, 4},
        {"two transitions to one state", transAt + 8 + 4, 1, 4},
        {"a kept walk that is not the walk's start", walkAt, 2, 4},
        {"a kept walk with a run of the dot elsewhere", walkAt + 24, 1, 4},
    };
    for (const Damage& damage : damages) {
        std::string bytes = good;
        if (damage.bytes == 4) {
            Put32At(&bytes, damage.at, (uint32_t)damage.value);
        } else {
            Put64At(&bytes, damage.at, damage.value);
        }
        Aligned aligned(bytes);
        CompiledHyphenDictionary compiled;
        EXPECT_FALSE(compiled.Parse(aligned.data(), bytes.size(), source)) << damage.what;
        EXPECT_EQ(compiled.Dict(), nullptr) << damage.what;
    }
    // Cut short, or with bytes past its end.
    for (size_t size : {good.size() - 8, good.size() - 1, (size_t)48, (size_t)0}) {
        Aligned aligned(good);
        CompiledHyphenDictionary compiled;
        EXPECT_FALSE(compiled.Parse(aligned.data(), size, source)) << size;
    }
    std::string longer = good + std::string(8, '\0');
    Aligned aligned(longer);
    CompiledHyphenDictionary compiled;
    EXPECT_FALSE(compiled.Parse(aligned.data(), longer.size(), source));
}

// A conversion writes the compiled form on first use and reads it after;
// a stale or damaged one gives the same break points, from the .dic, and
// is written again.
TEST(Hyphenation, KeepsCompiledDictionariesAndRebuildsBadOnes) {
    NEED_DICTIONARIES();
    TempDir temp;
    std::string dics = temp.path() + "/dics", cache = temp.path() + "/cache/quillo";
    ASSERT_EQ(mkdir(dics.c_str(), 0700), 0);
    std::string original;
    ASSERT_TRUE(ReadRegularFileUpTo((std::string(HYPHEN_DIRECTORY) + "/hyph_de_DE.dic").c_str(),
                                    HYPHEN_DICTIONARY_BYTES_MAX, &original));
    ASSERT_TRUE(WriteFile(dics + "/hyph_de_DE.dic", original));
    const std::string word = "Silbentrennungsregeln";
    std::string expected;
    {
        Hyphenation plain(dics, "");
        expected = Broken(&plain, "de", word);
    }
    ASSERT_NE(expected, word);
    auto compiledFiles = [&cache]() {
        std::vector<std::string> names;
        if (DIR* dir = opendir(cache.c_str())) {
            while (dirent* entry = readdir(dir)) {
                if (entry->d_name[0] != '.') names.push_back(cache + "/" + entry->d_name);
            }
            closedir(dir);
        }
        return names;
    };
    {
        Hyphenation first(dics, cache);
        EXPECT_EQ(Broken(&first, "de", word), expected);
    }
    std::vector<std::string> files = compiledFiles();
    ASSERT_EQ(files.size(), 1u);
    std::string good;
    ASSERT_TRUE(ReadRegularFileUpTo(files[0].c_str(), HYPHEN_COMPILED_BYTES_MAX, &good));
    {
        Hyphenation second(dics, cache);
        EXPECT_EQ(Broken(&second, "de", word), expected);
    }
    // Read, not built again: a compiled form of one pattern that names the
    // .dic as its source is the one that breaks the word.
    {
        std::string one = temp.path() + "/one.dic";
        ASSERT_TRUE(WriteFile(one, "UTF-8\nl1b\n"));
        FILE* file = fopen(one.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        HyphenDict* small = LoadHyphenDictionary(file);
        fclose(file);
        ASSERT_NE(small, nullptr);
        struct stat status;
        ASSERT_EQ(stat((dics + "/hyph_de_DE.dic").c_str(), &status), 0);
        HyphenSource source{(uint64_t)status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
        std::string bytes;
        ASSERT_TRUE(CompileHyphenDictionary(
            small, source, HyphenCompiledBase(files[0].substr(files[0].rfind('/') + 1)), &bytes));
        hnj_hyphen_free(small);
        ASSERT_TRUE(WriteFile(files[0], bytes));
        Hyphenation taken(dics, cache);
        EXPECT_EQ(Broken(&taken, "de", word), "Sil|bentrennungsregeln");
    }
    // Mapped at its base, its pointers are used as they lie; where the base
    // is taken (here by the first mapping), it is mapped elsewhere and its
    // pointers moved, and breaks the same.
    {
        struct stat status;
        ASSERT_EQ(stat((dics + "/hyph_de_DE.dic").c_str(), &status), 0);
        HyphenSource source{(uint64_t)status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
        ASSERT_TRUE(WriteFile(files[0], good));
        CompiledHyphenDictionary atBase, moved;
        ASSERT_TRUE(atBase.Open(files[0], source));
        ASSERT_TRUE(moved.Open(files[0], source));
        EXPECT_TRUE(atBase.AtBase());
        EXPECT_FALSE(moved.AtBase());
        for (const std::string& each : {word, std::string("Donaudampfschifffahrt"),
                                        std::string("unverhältnismäßig")}) {
            EXPECT_EQ(Marks(moved.Dict(), each), Marks(atBase.Dict(), each)) << each;
        }
    }
    // Damaged: cut in half, a state's replacement pointing past the
    // strings, or the walk kept for a later stretch of its states not the
    // walk there (the first level's walks follow its strings).
    std::string flipped = good;
    Put64At(&flipped, 48 + 48 + 40 * 1000 + 8, 0xFFFFFFF0u);
    uint32_t states = 0, nohyphenBytes = 0, poolBytes = 0;
    memcpy(&nohyphenBytes, good.data() + 48 + 32, 4);
    memcpy(&states, good.data() + 48 + 36, 4);
    memcpy(&poolBytes, good.data() + 48 + 44, 4);
    ASSERT_GT(states, 3u * 16384);
    auto up8 = [](size_t n) { return (n + 7) & ~(size_t)7; };
    size_t walksAt = 96 + up8((size_t)states * 40) + up8(((size_t)states - 1) * 8) +
                     up8(nohyphenBytes) + up8(poolBytes);
    std::string walked = good;
    uint32_t next = 0;
    memcpy(&next, good.data() + walksAt + 2 * 32, 4);
    Put32At(&walked, walksAt + 2 * 32, next + 1);
    for (const std::string& bad : {good.substr(0, good.size() / 2), flipped, walked}) {
        ASSERT_TRUE(WriteFile(files[0], bad));
        Hyphenation damaged(dics, cache);
        EXPECT_EQ(Broken(&damaged, "de", word), expected);
        std::string rewritten;
        ASSERT_TRUE(ReadRegularFileUpTo(files[0].c_str(), HYPHEN_COMPILED_BYTES_MAX, &rewritten));
        EXPECT_EQ(rewritten, good);
    }
    // Stale: the .dic changed (one pattern now), so its compiled form is
    // not taken.
    ASSERT_TRUE(WriteFile(dics + "/hyph_de_DE.dic", "UTF-8\nl1b\n"));
    Hyphenation stale(dics, cache);
    EXPECT_EQ(Broken(&stale, "de", word), "Sil|bentrennungsregeln");
    EXPECT_EQ(compiledFiles().size(), 1u);
}

}  // namespace
