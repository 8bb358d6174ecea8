// The conversion cache of books of other formats: one container book per
// version of a source file, found again by a name made of the source's
// name, path, size and modification time and the converter's version and
// settings; tidied of the copies of sources that are gone, and bounded.
#include "viewer/main_import.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

#include "base/atomic_file.h"
#include "base/codes.h"
#include "book/book.h"
#include "book/book_pack.h"
#include "book/book_contents.h"
#include "display/display.h"
#include "viewer/main_convert.h"

namespace {

// FNV-1a, 64 bits: a name for the source's directory that fits an entry
// name whatever the path's length.
uint64_t HashPath(const std::string& path) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// At most max bytes of text, never ending inside a UTF-8 sequence.
std::string CutAtCharacter(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        end--;
    return text.substr(0, end);
}

bool EndsWithNoCase(const std::string& text, const char* ending) {
    size_t length = strlen(ending);
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, ending) == 0;
}

// The name without the ending that made it a book of these kinds: the last
// extension, and for ".fb2.zip" both. A name that is all ending keeps it.
std::string ImportStem(const char* name) {
    std::string stem = name;
    bool zipped = EndsWithNoCase(stem, ".fb2.zip");
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    if (zipped && EndsWithNoCase(stem, ".fb2") && stem.size() > 4) stem.resize(stem.size() - 4);
    return stem;
}

std::string CachePath(const char* cacheDir, const std::string& entry) {
    return std::string(cacheDir) + "/" + entry;
}

std::string SourceRecordName(const std::string& prefix) {
    return "." + prefix + IMPORT_SOURCE_ENDING;
}

std::string SourceRecordPath(const char* cacheDir, const std::string& prefix) {
    return CachePath(cacheDir, SourceRecordName(prefix));
}

bool SameBytes(const char* a, const char* b) {
    FILE* fa = fopen(a, "rb");
    FILE* fb = fopen(b, "rb");
    bool same = fa && fb;
    while (same) {
        char bufA[65536], bufB[65536];
        size_t na = fread(bufA, 1, sizeof bufA, fa);
        size_t nb = fread(bufB, 1, sizeof bufB, fb);
        if (na != nb || memcmp(bufA, bufB, na) != 0) same = false;
        if (na == 0) break;
    }
    if (fa) fclose(fa);
    if (fb) fclose(fb);
    return same;
}

struct BookToWrite {
    const std::string* title;
    const std::string* text;
    const ContainerExtras* extras;
};

bool WriteBook(const char* path, const void* context, std::string* error) {
    const BookToWrite* book = static_cast<const BookToWrite*>(context);
    return WriteContainerBook(path, *book->title, *book->text, error, book->extras);
}

// Removes the other entries of the source: older versions, and temporary
// files that a writer left behind when it was stopped. True when an older
// version held another text than the entry just written, so that a page
// index made from it no longer fits.
bool RemoveOlderEntries(const char* cacheDir, const ImportKey& key) {
    DIR* dir = opendir(cacheDir);
    if (!dir) return false;
    std::string current = CachePath(cacheDir, key.entry);
    bool textChanged = false;
    time_t now = time(nullptr);
    while (const dirent* item = readdir(dir)) {
        std::string name = item->d_name;
        if (name.compare(0, key.prefix.size(), key.prefix) != 0 || name == key.entry) continue;
        if (name == SourceRecordName(key.prefix)) continue;
        std::string path = CachePath(cacheDir, name);
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (name.find(".tmp-") != std::string::npos) {
            if (now - info.st_mtime >= IMPORT_STALE_TEMP_SECONDS) unlink(path.c_str());
            continue;
        }
        // An older version's marker says nothing of this one.
        if (EndsWithNoCase(name, IMPORT_UNREADABLE_ENDING)) {
            unlink(path.c_str());
            continue;
        }
        if (!SameBytes(path.c_str(), current.c_str())) textChanged = true;
        unlink(path.c_str());
    }
    closedir(dir);
    return textChanged;
}

// The source's canonical path beside its copies; rewritten only when it
// is missing or says another path, so that most openings write nothing.
void WriteSourceRecord(const char* cacheDir, const ImportKey& key) {
    char canonical[PATH_MAX];
    if (!realpath(key.source.c_str(), canonical)) return;
    std::string record = std::string(canonical) + "\n";
    std::string path = SourceRecordPath(cacheDir, key.prefix);
    std::string old;
    if (FILE* file = OpenBookFile(path.c_str())) {
        char buffer[PATH_MAX + 2];
        old.assign(buffer, fread(buffer, 1, sizeof buffer, file));
        fclose(file);
    }
    if (old == record) return;
    std::string error;
    if (!WriteBytesAtomic(path.c_str(), record.data(), record.size(), FILE_MODE_NEW, &error))
        fprintf(stderr, "Cache: %s\n", error.c_str());
}

// The path a source record holds; false for anything but one absolute
// path of at most PATH_MAX bytes and a newline.
bool ReadSourceRecord(const std::string& path, std::string* source) {
    FILE* file = OpenBookFile(path.c_str());
    if (!file) return false;
    char buffer[PATH_MAX + 2];
    size_t length = fread(buffer, 1, sizeof buffer, file);
    fclose(file);
    if (length < 2 || length > PATH_MAX + 1 || buffer[0] != '/' || buffer[length - 1] != '\n')
        return false;
    source->assign(buffer, length - 1);
    return source->find('\n') == std::string::npos && source->find('\0') == std::string::npos;
}

bool SourceIsGone(const std::string& source) {
    struct stat info;
    return lstat(source.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The entry prefix a cache file name starts with: the name up to the
// first "~", 16 hex digits and "~" that follow at least one byte, after
// the "." of a source record. Empty for a name not made by this cache.
std::string PrefixOf(std::string name) {
    const size_t endingLength = sizeof IMPORT_SOURCE_ENDING - 1;
    if (name.size() > endingLength + 1 && name[0] == '.' &&
        name.compare(name.size() - endingLength, endingLength, IMPORT_SOURCE_ENDING) == 0)
        name.erase(0, 1);
    const size_t hashLength = 16;
    for (size_t at = name.find('~', 1); at != std::string::npos; at = name.find('~', at + 1)) {
        size_t end = at + 1 + hashLength;
        if (end >= name.size() || name[end] != '~') continue;
        bool hex = true;
        for (size_t i = at + 1; i < end; i++)
            hex = hex && isxdigit(static_cast<unsigned char>(name[i]));
        if (hex) return name.substr(0, end + 1);
    }
    return "";
}

// The files of one source in the cache.
struct CachedSource {
    std::vector<std::string> files;  // names under the cache directory
    std::string source;              // from its source record, else empty
    int64_t bytes = 0;
    int64_t used = 0;      // when last used, in nanoseconds since the epoch
    int64_t recorded = 0;  // its source record's modification time
};

std::map<std::string, CachedSource> ListCachedSources(const char* cacheDir) {
    std::map<std::string, CachedSource> sources;
    DIR* dir = opendir(cacheDir);
    if (!dir) return sources;
    while (const dirent* item = readdir(dir)) {
        std::string name = item->d_name;
        std::string prefix = PrefixOf(name);
        struct stat info;
        if (prefix.empty() || lstat(CachePath(cacheDir, name).c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        CachedSource& cached = sources[prefix];
        cached.files.push_back(name);
        cached.bytes += info.st_size;
        int64_t modified = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        // A source's last use is its record's time, else its latest file's.
        if (name == SourceRecordName(prefix)) {
            ReadSourceRecord(CachePath(cacheDir, name), &cached.source);
            cached.recorded = modified;
        } else if (modified > cached.used) {
            cached.used = modified;
        }
    }
    closedir(dir);
    for (auto& entry : sources) {
        if (entry.second.recorded) entry.second.used = entry.second.recorded;
    }
    return sources;
}

void RemoveCachedSource(const char* cacheDir, const CachedSource& cached) {
    for (const std::string& name : cached.files)
        unlink(CachePath(cacheDir, name).c_str());
}

// The sources used longest ago lose their files until both bounds hold;
// keepPrefix's are never taken.
void BoundImportCache(const char* cacheDir, const std::map<std::string, CachedSource>& sources,
                      const std::string& keepPrefix, const CacheBounds& bounds) {
    std::vector<const std::pair<const std::string, CachedSource>*> order;
    int64_t bytes = 0;
    for (const auto& entry : sources) {
        bytes += entry.second.bytes;
        if (entry.first != keepPrefix) order.push_back(&entry);
    }
    size_t count = sources.size();
    std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        if (a->second.used != b->second.used) return a->second.used < b->second.used;
        return a->first < b->first;
    });
    for (const auto* entry : order) {
        if (count <= bounds.books && bytes <= bounds.bytes) break;
        RemoveCachedSource(cacheDir, entry->second);
        bytes -= entry->second.bytes;
        count--;
    }
}

ConversionSettings g_conversionSettings;

// The book in a file of its own in the temporary directory, for a working
// directory where nothing can be stored.
bool WriteTemporaryBook(const BookToWrite& book, std::string* path, std::string* error) {
    const char* tmp = getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillo-book-XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd < 0) {
        *error = FormatMessage("cannot store the converted book: %s", strerror(errno));
        return false;
    }
    close(fd);
    if (!WriteBook(name.c_str(), &book, error)) {
        unlink(name.c_str());
        return false;
    }
    *path = name;
    return true;
}

// The source's whole name plus ".ind"; a name too long for the buffer
// loses bytes before its ending, which stays: Tale.fb2 -> Tale.fb2.ind.
void SetIndexName(const ImportKey& key, char* indexName) {
    std::string name = BaseName(key.source.c_str());
    std::string ending = name.substr(key.stem.size());
    size_t room = BOOK_STEM_MAX - 1;
    std::string cut = ending.size() < room
                          ? CutAtCharacter(key.stem, room - ending.size()) + ending
                          : CutAtCharacter(name, room);
    snprintf(indexName, BOOK_INDEX_NAME_MAX, "%s.ind", cut.c_str());
}

std::string UnreadableMarkPath(const char* cacheDir, const ImportKey& key) {
    std::string entry = key.entry;
    size_t dot = entry.rfind('.');
    if (dot != std::string::npos) entry.resize(dot);
    return CachePath(cacheDir, entry + IMPORT_UNREADABLE_ENDING);
}

// Watching a conversion from the reading loop: the status line with the
// book's name and the share done, Escape and the close button.
struct ConversionScreen {
    std::string name;
    int percent = 0;
};

void ShowConversion(void* context, int percent) {
    ConversionScreen* screen = static_cast<ConversionScreen*>(context);
    screen->percent = percent;
    std::string status = FormatMessage("Converting %s ... %d %%", screen->name.c_str(), percent);
    if (g_display) ShowStatus(status.c_str(), false);
}

// Keys go to the watch as typed text, so that Escape is a key of its own
// rather than the quit it is elsewhere; the close button still quits.
WatchAnswer AskConversion(void* context) {
    if (!g_display) return WATCH_GO_ON;
    uint32_t character = 0;
    Command command = ReadCommand(g_display, INPUT_TEXT, &character);
    if (command == CMD_QUIT) return WATCH_QUIT;
    if (command == CMD_TEXT && character == TEXT_ESCAPE) return WATCH_CANCEL;
    if (command == CMD_RELAYOUT) {
        ConversionScreen* screen = static_cast<ConversionScreen*>(context);
        ShowConversion(screen, screen->percent);
    }
    return WATCH_GO_ON;
}

// The conversion of key's source in a child process; a book over its
// budget or one whose conversion crashed is marked as unreadable.
PrepareOutcome ConvertWatched(const ImportKey& key, BookConverter convert, ImportedCopy* copy,
                              std::string* error) {
    fprintf(stderr, "Converting %s\n", key.source.c_str());
    ConversionScreen screen;
    screen.name = BaseName(key.source.c_str());
    ConversionWatch watch = {ShowConversion, AskConversion, &screen};
    ImportedBook imported;
    ConversionEnd end = ConvertInChild(key.source.c_str(), convert, CurrentConversionBudget(),
                                       watch, &imported, error);
    switch (end) {
        case CONVERSION_DONE:
            return StoreConvertedBook(IMPORT_CACHE_DIR, key, imported, copy, error)
                       ? PREPARE_READY
                       : PREPARE_UNREADABLE;
        case CONVERSION_REFUSED:
            return PREPARE_UNREADABLE;
        case CONVERSION_OVER_BUDGET:
        case CONVERSION_CRASHED:
            *error = end == CONVERSION_OVER_BUDGET ? CONVERSION_OVER_BUDGET_TEXT
                                                   : "its conversion failed";
            MarkUnreadable(IMPORT_CACHE_DIR, key, *error);
            return PREPARE_UNREADABLE;
        case CONVERSION_CANCELLED:
            return PREPARE_STOPPED;
        case CONVERSION_QUIT:
            return PREPARE_CLOSED;
    }
    return PREPARE_UNREADABLE;
}

}  // namespace

void ImportIndexName(const ImportKey& key, char* indexName) {
    SetIndexName(key, indexName);
}

void SetConversionSettings(const ConversionSettings& settings) {
    g_conversionSettings = settings;
}

const ConversionSettings& CurrentConversionSettings() {
    return g_conversionSettings;
}

ConversionSettings ConversionSettingsFrom(ConfigTable* config) {
    ConversionSettings settings;
    settings.hyphenate = strcmp(SettingText(config, "HYPHENATE"), "0") != 0;
    return settings;
}

bool ConvertWithSettings(const char* path, ImportFormat format, ImportedBook* book,
                         std::string* error, const ImportProgress* progress) {
    if (g_conversionSettings.hyphenate) return ImportHyphenated(path, format, book, error, progress);
    return ImportUnhyphenated(path, format, book, error, progress);
}

ImportedCopy::~ImportedCopy() {
    if (temporary && !bookPath.empty()) unlink(bookPath.c_str());
}

bool MakeImportKey(const char* path, ImportKey* key, std::string* error) {
    struct stat info;
    if (stat(path, &info) != 0) {
        *error = strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = "not a regular file";
        return false;
    }
    char canonical[PATH_MAX];
    std::string where = realpath(path, canonical) ? canonical : path;
    const char* name = BaseName(path);
    char hash[17];
    snprintf(hash, sizeof hash, "%016llx", (unsigned long long)HashPath(where));
    key->source = path;
    key->stem = ImportStem(name);
    key->prefix = CutAtCharacter(name, IMPORT_CACHE_NAME_MAX) + "~" + hash + "~";
    key->entry =
        key->prefix + FormatMessage("%lld~%lld.%09ld~v%s~c%d~h%d.qbk", (long long)info.st_size,
                                    (long long)info.st_mtim.tv_sec, (long)info.st_mtim.tv_nsec,
                                    QUILLO_VERSION, IMPORT_CONVERTER_VERSION,
                                    CurrentConversionSettings().hyphenate ? 1 : 0);
    return true;
}

// A copy cut short, grown or damaged by something other than our writer is
// not whole, and is made again.
bool FindCachedBook(const char* cacheDir, const ImportKey& key, std::string* bookPath) {
    std::string path = CachePath(cacheDir, key.entry);
    if (!ContainerIsWhole(path.c_str())) return false;
    // The time of use, which the cache's bound goes by, is the record's.
    WriteSourceRecord(cacheDir, key);
    utimensat(AT_FDCWD, SourceRecordPath(cacheDir, key.prefix).c_str(), nullptr, 0);
    *bookPath = path;
    return true;
}

bool ConvertIntoCache(const char* cacheDir, const ImportKey& key, BookConverter convert,
                      ImportedCopy* copy, std::string* error) {
    ImportedBook imported;
    if (!convert(key.source.c_str(), IMPORT_NONE, &imported, error, nullptr)) return false;
    return StoreConvertedBook(cacheDir, key, imported, copy, error);
}

bool StoreConvertedBook(const char* cacheDir, const ImportKey& key, const ImportedBook& imported,
                        ImportedCopy* copy, std::string* error) {
    const std::string& title = imported.title.empty() ? key.stem : imported.title;
    // The table of contents travels in the copy, so the viewer reads it
    // without converting the book again.
    BookContents contents = ContentsFromLabels(imported.contents, imported.text);
    ContainerExtras extras;
    extras.contents = &contents;
    extras.textCodes = TEXT_CODES_CONVERTED;
    extras.author = imported.author;
    extras.pictures = &imported.pictures;
    BookToWrite book = {&title, &imported.text, &extras};
    SetIndexName(key, copy->indexName);
    copy->converted = true;
    copy->truncated = imported.truncated;
    std::string path = CachePath(cacheDir, key.entry);
    std::string cacheError;
    if (mkdir(cacheDir, 0755) != 0 && errno != EEXIST) {
        cacheError = FormatMessage("cannot create %s: %s", cacheDir, strerror(errno));
    } else if (WriteFileAtomicByPath(path.c_str(), FILE_MODE_NEW, WriteBook, &book,
                                     &cacheError)) {
        copy->bookPath = path;
        if (RemoveOlderEntries(cacheDir, key)) unlink(copy->indexName);
        WriteSourceRecord(cacheDir, key);
        TidyImportCache(cacheDir, key.prefix);
        return true;
    }
    fprintf(stderr, "Cache: %s\n", cacheError.c_str());
    // Nothing of an older version is touched: its page index may still fit.
    if (!WriteTemporaryBook(book, &copy->bookPath, error)) return false;
    copy->temporary = true;
    return true;
}

bool FindUnreadableMark(const char* cacheDir, const ImportKey& key, std::string* reason) {
    std::string path = UnreadableMarkPath(cacheDir, key);
    FILE* file = OpenBookFile(path.c_str());
    if (!file) return false;
    char text[IMPORT_UNREADABLE_REASON_MAX + 1];
    size_t length = fread(text, 1, IMPORT_UNREADABLE_REASON_MAX, file);
    fclose(file);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) length--;
    *reason = length > 0 ? std::string(text, length)
                         : CONVERSION_OVER_BUDGET_TEXT;
    return true;
}

void MarkUnreadable(const char* cacheDir, const ImportKey& key, const std::string& reason) {
    std::string error;
    if ((mkdir(cacheDir, 0755) != 0 && errno != EEXIST) ||
        !WriteBytesAtomic(UnreadableMarkPath(cacheDir, key).c_str(), (reason + "\n").data(),
                          reason.size() + 1, FILE_MODE_NEW, &error)) {
        fprintf(stderr, "Cache: cannot remember %s as unreadable\n", key.source.c_str());
        return;
    }
    WriteSourceRecord(cacheDir, key);
}

void TidyImportCache(const char* cacheDir, const std::string& keepPrefix,
                     const CacheBounds& bounds) {
    std::map<std::string, CachedSource> sources = ListCachedSources(cacheDir);
    std::vector<std::string> indexesInUse;
    std::vector<std::pair<std::string, std::string>> goneIndexes;  // index name, source
    for (auto at = sources.begin(); at != sources.end();) {
        const CachedSource& cached = at->second;
        ImportKey key;
        key.source = cached.source;
        key.stem = ImportStem(BaseName(cached.source.c_str()));
        char indexName[BOOK_INDEX_NAME_MAX];
        SetIndexName(key, indexName);
        if (cached.source.empty() || at->first == keepPrefix || !SourceIsGone(cached.source)) {
            if (!cached.source.empty()) indexesInUse.push_back(indexName);
            ++at;
            continue;
        }
        fprintf(stderr, "Cache: %s is gone; its copy is removed\n", cached.source.c_str());
        RemoveCachedSource(cacheDir, cached);
        goneIndexes.push_back({indexName, cached.source});
        at = sources.erase(at);
    }
    // Books of one name in two directories share a page index: it goes
    // only with the last of them.
    for (const auto& gone : goneIndexes) {
        if (std::find(indexesInUse.begin(), indexesInUse.end(), gone.first) == indexesInUse.end())
            unlink(gone.first.c_str());
    }
    BoundImportCache(cacheDir, sources, keepPrefix, bounds);
}

PrepareOutcome PrepareImportedBook(const char* path, BookConverter convert, ImportedCopy* copy,
                                   std::string* notice) {
    ImportKey key;
    std::string error;
    PrepareOutcome outcome = PREPARE_UNREADABLE;
    if (MakeImportKey(path, &key, &error)) {
        SetIndexName(key, copy->indexName);
        if (FindCachedBook(IMPORT_CACHE_DIR, key, &copy->bookPath)) return PREPARE_READY;
        if (!FindUnreadableMark(IMPORT_CACHE_DIR, key, &error))
            outcome = ConvertWatched(key, convert, copy, &error);
    }
    if (outcome == PREPARE_UNREADABLE) {
        *notice = FormatMessage("Cannot open %s: %s", path, error.c_str());
        fprintf(stderr, "%s\n", notice->c_str());
    }
    if (outcome == PREPARE_READY && copy->truncated) {
        fprintf(stderr, "%s: the text was cut where a page index can address no more\n", path);
    }
    return outcome;
}
