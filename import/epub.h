// EPUB 2 and 3 books: the ZIP container, META-INF/container.xml, the
// package file (metadata, manifest, spine), the table of contents (the
// EPUB 3 navigation document, else the EPUB 2 NCX) and the spine's
// documents in order through the HTML converter.
//
// - The linear spine items are read in order, then those marked
//   linear="no" (reached in the book only by links: notes, translations),
//   each a chapter of its own and an entry of the contents; a document the
//   spine names twice is converted once, where it first appears, the
//   linear place first.
// - Hrefs are resolved inside the archive only: one that climbs above the
//   archive's root names nothing.
// - A book with DRM (encryption.xml entries other than the font
//   obfuscation of IDPF and Adobe, rights.xml, Apple's sinf.xml, a
//   Readium LCP licence) is refused: "protected by DRM". Obfuscated fonts
//   are no obstacle, since the viewer uses its own fonts anyway.
// - The package and navigation files are read with libxml2 without
//   loading a DTD, without the network and without substituting the
//   entities a document declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "import/import.h"

class ZipArchive;

const size_t EPUB_SPINE_MAX = 100000;     // spine entries read
const size_t EPUB_TOC_MAX = 100000;       // table of contents entries kept
const size_t EPUB_METADATA_MAX = 4096;    // bytes of a title or an author
const int EPUB_TOC_DEPTH_MAX = 16;

// True for a ZIP archive whose first entry is "mimetype" holding
// "application/epub+zip", as the format requires.
bool LooksLikeEpub(const uint8_t* data, size_t size);

// Reads the book in an open archive.
class Hyphenation;

// With hyphenation, words get break points by the language of the
// package's dc:language and of the documents' elements.
bool ImportEpub(ZipArchive* archive, ImportedBook* book, std::string* error,
                Hyphenation* hyphenation = nullptr);
