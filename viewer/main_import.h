// Books of other formats (EPUB, FB2, HTML, MOBI, AZW3) in the reading loop:
// each version of such a file is converted once into a container book kept
// in a cache directory under the working directory, which the reading loop
// then opens like any container book.
//
// Cache layout: CACHE_DIR/NAME~PATHHASH~SIZE~MTIME~vVERSION.qbk, where NAME
// is the source's file name (cut to IMPORT_CACHE_NAME_MAX bytes), PATHHASH
// 16 hex digits of a hash of its canonical path, SIZE and MTIME (seconds
// and nanoseconds) those of the source when it was converted, and VERSION
// the viewer's. A newer entry for the same source replaces the older ones.
#pragma once

#include <stdint.h>

#include <string>

#include "import/import.h"
#include "viewer/main.h"

const char IMPORT_CACHE_DIR[] = "cache";
const int IMPORT_CACHE_NAME_MAX = 64;  // bytes of the source's name kept in an entry's name
// A crashed writer leaves NAME.tmp-XXXXXX behind; one this old is no
// other writer's file in progress any more.
const int IMPORT_STALE_TEMP_SECONDS = 600;

// Converts the file at path (format as ImportBookFile takes it). The
// importer in production; tests put converters of their own in.
typedef bool (*BookConverter)(const char* path, ImportFormat format, ImportedBook* book,
                              std::string* error);

// One version of one source file.
struct ImportKey {
    std::string source;  // the path as given
    std::string prefix;  // the entry name up to the version: NAME~PATHHASH~
    std::string entry;   // the whole entry name, without the cache directory
    std::string stem;    // the file name without its claimed ending (Tale.fb2.zip -> Tale)
};

// The key of the file at path. False with the reason ("No such file or
// directory", "not a regular file") when it cannot be read.
bool MakeImportKey(const char* path, ImportKey* key, std::string* error);

// Where the reading loop finds the converted book.
struct ImportedCopy {
    std::string bookPath;    // a container book
    bool temporary = false;  // outside the cache; removed by the destructor
    bool converted = false;  // made now rather than found in the cache
    bool truncated = false;  // the converter cut the text at what a page index addresses
    char indexName[BOOK_INDEX_NAME_MAX] = "";  // the stem plus ".ind"

    ImportedCopy() = default;
    ImportedCopy(const ImportedCopy&) = delete;
    ImportedCopy& operator=(const ImportedCopy&) = delete;
    ~ImportedCopy();
};

// The cache entry of key under cacheDir when one is there and whole (its
// BOOK chunk spans the file exactly); otherwise false.
bool FindCachedBook(const char* cacheDir, const ImportKey& key, std::string* bookPath);

// Converts key's source and stores the result under cacheDir (created when
// missing) through a temporary file and a rename, then removes the older
// entries of the same source and the page index named indexName when the
// older text differs. When the cache cannot be written, the book goes to a
// temporary file of TMPDIR (or /tmp) instead, removed with *copy. The title
// is the book's own, else the stem. False with one line in *error when the
// book cannot be read or stored anywhere.
bool ConvertIntoCache(const char* cacheDir, const ImportKey& key, BookConverter convert,
                      ImportedCopy* copy, std::string* error);

// The reading loop's step before a book of these kinds is built: the cached
// copy, or a conversion under a status line. False with the notice text
// ("Cannot open PATH: REASON") when the book cannot be read.
bool PrepareImportedBook(const char* path, BookConverter convert, ImportedCopy* copy,
                         std::string* notice);
