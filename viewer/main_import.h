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
// A version whose conversion passed its budget or crashed is remembered by
// a marker beside where its entry would be, NAME~PATHHASH~SIZE~MTIME~
// vVERSION.unreadable, holding the reason; the next opening of that
// version tells it at once.
//
// The page index of a converted book is named after the source's whole
// file name, Tale.fb2 -> Tale.fb2.ind (cut before the ending when long), so
// that it is never the index of a book of the viewer's own kinds: Tale.txt
// and Tale.pdb share Tale.ind, Tale.fb2 has its own.
#pragma once

#include <stdint.h>

#include <string>

#include "import/import.h"
#include "viewer/main.h"
#include "viewer/main_convert.h"

const char IMPORT_CACHE_DIR[] = "cache";
const int IMPORT_CACHE_NAME_MAX = 64;  // bytes of the source's name kept in an entry's name
// A crashed writer leaves NAME.tmp-XXXXXX behind; one this old is no
// other writer's file in progress any more.
const int IMPORT_STALE_TEMP_SECONDS = 600;
const char IMPORT_UNREADABLE_ENDING[] = ".unreadable";
const int IMPORT_UNREADABLE_REASON_MAX = 200;  // bytes of a marker's reason read back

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

// The page index name of key's source (its whole name plus ".ind"), into
// indexName of BOOK_INDEX_NAME_MAX bytes.
void ImportIndexName(const ImportKey& key, char* indexName);

// Where the reading loop finds the converted book.
struct ImportedCopy {
    std::string bookPath;    // a container book
    bool temporary = false;  // outside the cache; removed by the destructor
    bool converted = false;  // made now rather than found in the cache
    bool truncated = false;  // the converter cut the text at what a page index addresses
    char indexName[BOOK_INDEX_NAME_MAX] = "";  // the source's name plus ".ind"

    ImportedCopy() = default;
    ImportedCopy(const ImportedCopy&) = delete;
    ImportedCopy& operator=(const ImportedCopy&) = delete;
    ~ImportedCopy();
};

// The cache entry of key under cacheDir when one is there and whole (its
// BOOK chunk spans the file exactly); otherwise false.
bool FindCachedBook(const char* cacheDir, const ImportKey& key, std::string* bookPath);

// Stores a converted book as key's entry under cacheDir (created when
// missing) through a temporary file and a rename, then removes the older
// entries of the same source and the page index named indexName when the
// older text differs. When the cache cannot be written, the book goes to a
// temporary file of TMPDIR (or /tmp) instead, removed with *copy. The title
// is the book's own, else the stem. False with one line in *error when the
// book cannot be stored anywhere.
bool StoreConvertedBook(const char* cacheDir, const ImportKey& key, const ImportedBook& imported,
                        ImportedCopy* copy, std::string* error);
// Converts key's source in this process and stores it as above. False with
// one line in *error when the book cannot be read or stored.
bool ConvertIntoCache(const char* cacheDir, const ImportKey& key, BookConverter convert,
                      ImportedCopy* copy, std::string* error);

// The marker of key's version under cacheDir: true with its reason when
// there is one.
bool FindUnreadableMark(const char* cacheDir, const ImportKey& key, std::string* reason);
// Leaves the marker (through a temporary file and a rename); a cache that
// cannot be written only loses the memory of it.
void MarkUnreadable(const char* cacheDir, const ImportKey& key, const std::string& reason);

enum PrepareOutcome {
    PREPARE_READY,       // *copy names the container book
    PREPARE_UNREADABLE,  // *notice holds "Cannot open PATH: REASON"
    PREPARE_STOPPED,     // Escape during the conversion
    PREPARE_CLOSED,      // the window was closed during it: SDL has been shut down
};

// The reading loop's step before a book of these kinds is built: the cached
// copy, the marker of an unreadable version, or a conversion in a child
// process under the budget in force (CurrentConversionBudget), showing
// "Converting NAME ... N %" on g_display and answering Escape and the close
// button meanwhile. A conversion over its budget, or one that crashed,
// leaves the marker.
PrepareOutcome PrepareImportedBook(const char* path, BookConverter convert, ImportedCopy* copy,
                                   std::string* notice);
