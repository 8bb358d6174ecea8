// FictionBook 2 documents (.fb2, and zipped as .fb2.zip or .fbz) turned
// into the viewer's text through a TextBuilder. The XML is read by libxml2
// in its declared encoding (windows-1251, KOI8-R, UTF-16 ... through
// iconv); nothing is loaded from the disk or the network, no entity that
// the document declares is expanded, and the document is streamed through
// libxml2's SAX2 parser in two passes without building a tree, so that a
// conversion's memory is about that of the text it produces.
//
// What maps to what:
//   <p>, <v>                            one line each
//   <emphasis> / <strong> / <code>      italic / bold / fixed
//   section <title>                     centred: top-level sections size 2,
//                                       the next level size 1, deeper bold size 0
//   <subtitle>                          centred, bold
//   <epigraph>, <cite>, <annotation>,   block indent
//   <poem>                              (stanzas apart by an empty line)
//   <text-author>, <date>               right-aligned, italic
//   <empty-line/>                       an empty line
//   <image>                             [its alt or title text]; the picture is dropped
//   <a type="note">                     its mark, in brackets unless it has them
//   table rows                          one line each, cells apart by a space
//   top-level sections                  chapter marks (the children of a
//                                       single top-level section instead)
//   notes bodies (name="notes" ...)     after the main bodies, as one chapter
//   title-info <annotation>             after the first main body's title (the
//                                       title page), set in by the block indent;
//                                       its text in book->annotation too
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ImportedBook;
class Hyphenation;

// libxml2 takes the size as an int; larger files are refused before it
// sees them. Books with their pictures inline reach some tens of megabytes.
const size_t FB2_FILE_MAX = 256u << 20;
const size_t FB2_LABEL_MAX = 1024;   // bytes of a title, author or contents entry
const int FB2_CONTENTS_DEPTH_MAX = 6;  // deeper sections are left out of book->contents
// Bytes of the annotation's text kept: a blurb of a few paragraphs, not a
// second book; each paragraph is a label (at most FB2_LABEL_MAX bytes).
const size_t FB2_ANNOTATION_MAX = 16384;

// True when the first kilobytes hold the FictionBook root element.
bool LooksLikeFb2(const uint8_t* data, size_t size);

// Converts an FB2 document. False with one line in *error ("not an FB2
// document (...)", "no text in the FB2 document") when it cannot be read.
// With hyphenation, words get break points by the language of title-info's
// <lang> and of the elements' xml:lang.
bool ImportFb2(const uint8_t* data, size_t size, ImportedBook* book, std::string* error,
               Hyphenation* hyphenation = nullptr);

// The same for a ZIP archive holding the document: the first entry whose
// name ends in ".fb2" (any case), else the archive's only entry.
bool ImportFb2Zip(const uint8_t* data, size_t size, ImportedBook* book, std::string* error,
                  Hyphenation* hyphenation = nullptr);
