// Hyphenation of a converted book's words: the places where a word may
// break, found by the Liang patterns of its language through libhyphen and
// the dictionaries of Debian's hyphen-* packages, and written into the
// text as CTRL_BREAK_POINT (base/codes.h).
//
// Which words get break points (a word is a run of letters; anything
// else, a hyphen or an apostrophe too, ends it, so each part of
// "well-known" is a word of its own):
// - words of HYPHEN_WORD_MIN letters or more, with at least
//   HYPHEN_LEFT_MIN letters before a break and HYPHEN_RIGHT_MIN after it
//   (or the dictionary's own minimums when they are larger), and at most
//   HYPHEN_WORD_LETTERS_MAX letters;
// - in lower case, or with a capital only at their start (German nouns,
//   a sentence's first word, proper names: "Lon-don"); a capital further
//   in (an acronym "UNESCO", a name "McAllister", "iPhone") leaves the word
//   whole;
// - of one script, the dictionary's (Latin, Greek or Cyrillic): an
//   English word in a Russian book and a word that mixes scripts stay
//   whole;
// - not within a token (a run without spaces) that holds a digit, "/",
//   "@", "\\", "_", "=", "&", "#", "%", "~" or "+": numbers ("1990s"),
//   URLs, addresses, paths and identifiers stay whole;
// - not in the fixed font (code), and not in a word that already holds a
//   break point (the book's soft hyphens): the book's own points are the
//   word's only ones.
// Font switch bytes (1 to 8) inside a word stay where they are and do not
// end it; a break point falls after the last letter before the break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

const int HYPHEN_WORD_MIN = 5;
const int HYPHEN_LEFT_MIN = 2;
const int HYPHEN_RIGHT_MIN = 3;
// No real word comes near this (the longest German compounds in print run
// to some 60 letters); it keeps libhyphen's work on one word small and
// within its own fixed buffers.
const int HYPHEN_WORD_LETTERS_MAX = 63;
// The largest Debian dictionary (German) is about 1.1 MB: a file far past
// that is no dictionary of ours and is not read.
const size_t HYPHEN_DICTIONARY_BYTES_MAX = 16u << 20;

const char HYPHEN_DIRECTORY[] = "/usr/share/hyphen";

// Where a conversion keeps the compiled forms of the dictionaries it has
// built (import/hyphen_compiled.h), each the .dic's name, a hash of its directory and this suffix:
// $XDG_CACHE_HOME/quillo/hyphen, else ~/.cache/quillo/hyphen; "" (none
// kept) when neither is set. Written on first use rather than at build
// time, so that a dictionary installed or updated later is compiled too,
// and a stale one (its .dic's size or mtime changed) is built again.
std::string HyphenCompiledDirectory();
const char HYPHEN_COMPILED_SUFFIX[] = ".qhc";

// The dictionary file (under the directory) for a language tag (BCP 47,
// as EPUB, HTML and FB2 give it, "en-GB", "pt_BR", or ISO 639-2, as some
// MOBI books do, "ger"), matched without regard to case; "" when no
// dictionary is known for it. "en" is American English, "pt" European
// Portuguese, "nb" and "nn" (and "no") Norwegian.
std::string HyphenationDictionaryName(const std::string& tag);

struct HyphenDictionary;

// The hyphenation of one conversion. Each language's dictionary is loaded
// the first time a word of it is hyphenated and kept until the end; a
// missing or unreadable dictionary gives no break points and no failure.
class Hyphenation {
public:
    // compiledDirectory: where the compiled forms are read and written
    // (made when missing); "" for none.
    explicit Hyphenation(const std::string& directory = HYPHEN_DIRECTORY,
                         const std::string& compiledDirectory = HyphenCompiledDirectory());
    ~Hyphenation();
    Hyphenation(const Hyphenation&) = delete;
    Hyphenation& operator=(const Hyphenation&) = delete;

    // The language of a tag, for BreakWords: HYPHEN_NO_LANGUAGE when no
    // dictionary is known for it. Loads nothing.
    int Language(const std::string& tag);

    // Starts loading language's dictionary on a thread of its own, for a
    // language its words are sure to need (the book's): the first
    // BreakWords in it waits for the load to end rather than loading then.
    // Where no thread can be started, the dictionary is loaded lazily.
    void Prepare(int language);

    // Writes CTRL_BREAK_POINT at the break points of the words of
    // text[from..] in language, adding at most room bytes. The text is
    // UTF-8 with font switch bytes; the bytes it held stay in their order.
    void BreakWords(std::string* text, size_t from, int language, size_t room);

    // Dictionaries loaded so far (the tests' view of the lazy loading),
    // the loads begun by Prepare ended first.
    int LoadedCount();

private:
    HyphenDictionary* Dictionary(int language);
    // Where the compiled form of language's dictionary is kept ("" for
    // none), its directory made.
    std::string CompiledPath(int language) const;

    std::string m_directory;
    std::string m_compiledDirectory;
    std::vector<std::string> m_names;                               // by language
    std::vector<std::unique_ptr<HyphenDictionary>> m_dictionaries;  // by language, loaded or not
};

const int HYPHEN_NO_LANGUAGE = -1;
