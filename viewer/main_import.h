// Books of other formats (EPUB, FB2, HTML, MOBI, AZW3) in the reading loop:
// each version of such a file is converted once into a container book kept
// in a cache directory under the working directory, which the reading loop
// then opens like any container book.
//
// Cache layout: CACHE_DIR/NAME~PATHHASH~SIZE~MTIME~vVERSION~cCONVERTER~hH.qbk,
// where NAME is the source's file name (cut to IMPORT_CACHE_NAME_MAX
// bytes), PATHHASH 16 hex digits of a hash of its canonical path, SIZE and
// MTIME (seconds and nanoseconds) those of the source when it was
// converted, VERSION the viewer's, CONVERTER IMPORT_CONVERTER_VERSION and
// H the hyphenation setting the copy was made under (1 or 0). A newer
// entry for the same source replaces the older ones. A version whose
// conversion passed its budget or crashed is remembered by a marker beside
// where its entry would be, the same name ending in ".unreadable" instead
// of ".qbk", holding the reason; the next opening of that version tells it
// at once. The hidden .NAME~PATHHASH~source holds the source's canonical
// path and a newline, so that the copies of a source that is gone can be
// found; its modification time is when a copy of the source was last used.
//
// The cache is tidied whenever the book menu or the library view lists
// the book directory: the copies, markers and page index of a source that
// no longer exists are removed, then the sources used longest ago lose
// their copies until at most IMPORT_CACHE_BOOKS_MAX sources and
// IMPORT_CACHE_BYTES_MAX bytes remain. A copy is used when it is found for
// reading (its source record's time is set then). The reading place and the
// bookmarks of a source that is gone are kept: they are a few bytes, and
// find their place again in the book moved back or elsewhere.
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
const char IMPORT_SOURCE_ENDING[] = "source";  // ".", the prefix and this: the source's path
// The converter's output changes with this number, so that copies made by
// an older converter are made again: 2, converted books carry a CODE chunk.
const int IMPORT_CONVERTER_VERSION = 2;
// The cache holds the copies of at most this many sources and this many
// bytes (about 500 novels with pictures), the used longest ago going first.
const size_t IMPORT_CACHE_BOOKS_MAX = 500;
const int64_t IMPORT_CACHE_BYTES_MAX = int64_t(1) << 30;
struct CacheBounds {
    size_t books = IMPORT_CACHE_BOOKS_MAX;
    int64_t bytes = IMPORT_CACHE_BYTES_MAX;
};

// What a conversion is asked to do beyond the book's own text; part of
// every entry's name, so that a copy made under other settings is made
// again.
struct ConversionSettings {
    bool hyphenate = true;  // HYPHENATE, 1 unless set to 0
};
// The settings of the conversions started from now on (and of the keys
// made), process-wide since a conversion runs in a child process.
void SetConversionSettings(const ConversionSettings& settings);
const ConversionSettings& CurrentConversionSettings();
// The settings as quillo.cfg gives them.
ConversionSettings ConversionSettingsFrom(ConfigTable* config);
// The book converter the viewer starts: the importer, told the settings in
// force.
bool ConvertWithSettings(const char* path, ImportFormat format, ImportedBook* book,
                         std::string* error, const ImportProgress* progress);

// One version of one source file.
struct ImportKey {
    std::string source;  // the path as given
    std::string prefix;  // the entry name up to the version: NAME~PATHHASH~
    std::string entry;   // the whole entry name, without the cache directory
    std::string stem;    // the file name without its claimed ending (Tale.fb2.zip -> Tale)
};

// The key of the file at path under the conversion settings in force.
// False with the reason ("No such file or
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

// Removes the copies of sources that are gone and bounds the cache as
// described above; the source of keepPrefix (an entry prefix, may be
// empty) keeps its copies whatever its age. One line on standard error for
// each source that is gone. Files of the cache not named by it are left.
void TidyImportCache(const char* cacheDir, const std::string& keepPrefix = "",
                     const CacheBounds& bounds = CacheBounds());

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
