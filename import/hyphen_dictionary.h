// A hyphenation dictionary of libhyphen's format (Debian's hyph_*.dic)
// loaded into libhyphen's own automaton (HyphenDict, hyphen.h), which
// libhyphen then hyphenates with and frees (hnj_hyphen_free).
//
// libhyphen's loader finds its states through a hash table of a fixed
// 31627 chains: the German dictionary's 70,000 patterns make some 290,000
// states, and the loader then spends 4 to 5 s comparing strings along the
// chains, once per conversion of a German book (English: 40 ms). This one
// reads the file line by line as libhyphen does (the character set line,
// the keywords LEFTHYPHENMIN, RIGHTHYPHENMIN, COMPOUNDLEFTHYPHENMIN,
// COMPOUNDRIGHTHYPHENMIN, NOHYPHEN and NEXTLEVEL, lines starting with "%"
// passed over, lines longer than libhyphen's buffer skipped, patterns with
// a replacement "/repl,index,cut") and builds the same states, transitions,
// matches and fallbacks through a hash table that grows, in a few tens of
// milliseconds. tests/import_hyphenation_test.cpp checks that both give
// the same break points for every installed dictionary.
#pragma once

#include <stdio.h>

#include <hyphen.h>

// The dictionary in file, read from its current position to its end; null
// when the file holds nothing. The caller frees it with hnj_hyphen_free.
HyphenDict* LoadHyphenDictionary(FILE* file);
