// The importer's front: which format a file is, and the dispatch to the
// reader of that format.
#include "import/import.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "import/epub.h"
#include "import/fb2_reader.h"
#include "import/html.h"
#include "import/hyphenation.h"
#include "import/mobi_reader.h"
#include "import/pictures.h"
#include "import/text_builder.h"
#include "import/zip_archive.h"

namespace {

struct NameEnding {
    const char* ending;
    ImportFormat format;
};

// Longer endings first, so ".fb2.zip" is not taken for a plain ZIP name.
const NameEnding NAME_ENDINGS[] = {
    {".fb2.zip", IMPORT_FB2_ZIP}, {".xhtml", IMPORT_HTML}, {".epub", IMPORT_EPUB},
    {".html", IMPORT_HTML},       {".mobi", IMPORT_MOBI},  {".azw3", IMPORT_MOBI},
    {".fb2", IMPORT_FB2},         {".fbz", IMPORT_FB2_ZIP}, {".htm", IMPORT_HTML},
    {".azw", IMPORT_MOBI},
};

bool EndsWithNoCase(const char* name, size_t length, const char* ending) {
    size_t endingLength = strlen(ending);
    return length >= endingLength && strcasecmp(name + length - endingLength, ending) == 0;
}

// Books are read whole; the largest novels' files are a few megabytes,
// and the formats' own bounds are far below this.
const size_t IMPORT_FILE_MAX = (size_t)256 << 20;
const size_t SNIFF_BYTES = 1024;

bool StartsWithNoCase(const char* text, size_t length, const char* prefix) {
    size_t prefixLength = strlen(prefix);
    return length >= prefixLength && strncasecmp(text, prefix, prefixLength) == 0;
}

// An HTML document shows itself in its first bytes: a doctype or an
// <html> element, perhaps after a byte-order mark, white space, an XML
// declaration and comments.
bool LooksLikeHtml(const uint8_t* data, size_t size) {
    const char* text = (const char*)data;
    size_t length = size < SNIFF_BYTES ? size : SNIFF_BYTES;
    size_t at = length >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (at < length) {
        while (at < length && memchr(" \t\r\n", text[at], 4)) at++;
        const char* rest = text + at;
        size_t left = length - at;
        if (StartsWithNoCase(rest, left, "<!doctype html") || StartsWithNoCase(rest, left, "<html"))
            return true;
        const char* closer = StartsWithNoCase(rest, left, "<?xml")  ? "?>"
                             : StartsWithNoCase(rest, left, "<!--") ? "-->"
                                                                    : nullptr;
        if (!closer) return false;
        const char* close = (const char*)memmem(rest, left, closer, strlen(closer));
        if (!close) return false;
        at = (size_t)(close - text) + strlen(closer);
    }
    return false;
}

// A ZIP archive that is an EPUB without the mimetype entry first, or a
// zipped FB2: decided by what the archive holds.
ImportFormat ZipFormat(const uint8_t* data, size_t size) {
    ZipArchive archive;
    std::string error;
    if (!archive.OpenData(data, size, &error)) return IMPORT_NONE;
    if (archive.Find("META-INF/container.xml") >= 0) return IMPORT_EPUB;
    for (size_t i = 0; i < archive.EntryCount(); i++) {
        if (ImportFormatForName(archive.EntryName(i).c_str()) == IMPORT_FB2) return IMPORT_FB2_ZIP;
    }
    return IMPORT_NONE;
}

// Progress of a conversion from a file: reading it is the first half of
// the whole, converting it the second, told by the entries an archive has
// read (the other formats tell only their end).
void Report(const ImportProgress* progress, uint64_t done, uint64_t total) {
    if (progress) progress->report(progress->context, done, total);
}

bool ImportEpubData(const uint8_t* data, size_t size, ImportedBook* book, std::string* error,
                    const ImportProgress* progress, Hyphenation* hyphenation) {
    ZipArchive archive;
    if (!archive.OpenData(data, size, error)) {
        *error = "not an EPUB book (" + *error + ")";
        return false;
    }
    archive.SetProgress(progress, size, 2 * (uint64_t)size);
    return ImportEpub(&archive, book, error, hyphenation);
}

// An HTML book's pictures are files beside it: a relative path (no
// scheme, no leading slash, no ".." part), %XX decoded, that stays inside
// the book's folder once every link on the way is followed, and names a
// regular file of at most a picture's bytes.
struct LocalPictures {
    std::string folder;  // the book's folder, every link followed, with a slash
    PictureStore* store;
};

bool RelativeInside(const std::string& src, std::string* path) {
    std::string cut = src.substr(0, src.find_first_of("?#"));
    if (cut.empty() || cut[0] == '/' || cut.find(':') != std::string::npos) return false;
    path->clear();
    for (size_t i = 0; i < cut.size(); i++) {
        if (cut[i] == '%' && i + 2 < cut.size() && isxdigit((unsigned char)cut[i + 1]) &&
            isxdigit((unsigned char)cut[i + 2])) {
            *path += (char)strtol(cut.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else {
            *path += cut[i];
        }
    }
    if (path->find('\0') != std::string::npos || (*path)[0] == '/') return false;
    std::string parts = "/" + *path + "/";
    return parts.find("/../") == std::string::npos;
}

// name is the file's real path, every link followed, checked inside the
// folder by LoadLocalPicture.
bool FetchLocalPicture(void*, const std::string& name, size_t most, std::string* bytes) {
    long long size = 0;
    FILE* file = OpenBookFile(name.c_str(), &size);
    if (!file) return false;
    bool ok = size > 0 && (unsigned long long)size <= most;
    if (ok) {
        bytes->resize((size_t)size);
        ok = fread(&(*bytes)[0], 1, bytes->size(), file) == bytes->size();
    }
    fclose(file);
    return ok;
}

// A picture is known by its real path, so two ways of naming one file
// give one picture.
int LoadLocalPicture(void* context, const std::string&, const std::string& src) {
    LocalPictures* local = static_cast<LocalPictures*>(context);
    std::string path;
    char resolved[PATH_MAX];
    if (!RelativeInside(src, &path) || !realpath((local->folder + path).c_str(), resolved))
        return -1;
    std::string real = resolved;
    if (real.compare(0, local->folder.size(), local->folder) != 0) return -1;
    return local->store->Number(real, FetchLocalPicture, nullptr);
}

// The folder of the book at path with every link followed, and a slash;
// empty when it cannot be resolved (then no picture is read).
std::string FolderOf(const char* path) {
    if (!path) return "";
    std::string folder = path;
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved)) return "";
    std::string out = resolved;
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

bool ImportHtmlData(const uint8_t* data, size_t size, ImportedBook* book, std::string* error,
                    Hyphenation* hyphenation, const char* path) {
    HtmlOptions options;
    options.chapterHeading = ChapterHeadingOf(data, size);
    PictureStore store(&book->pictures);
    LocalPictures local{FolderOf(path), &store};
    if (!local.folder.empty()) {
        options.pictures.load = LoadLocalPicture;
        options.pictures.context = &local;
    }
    TextBuilder builder;
    builder.SetHyphenation(hyphenation);  // the document's lang attributes give its language
    HtmlDropped dropped;
    if (!ConvertHtml(data, size, options, &builder, &dropped, &book->title, error)) return false;
    builder.FinishInto(book);
    book->parts.push_back("the document");
    DescribeDropped(dropped, book->truncated, &book->dropped);
    if (book->text.empty()) {
        *error = "the document has no text";
        return false;
    }
    return true;
}

}  // namespace

ImportFormat ImportFormatForContent(const uint8_t* data, size_t size) {
    if (!data || size == 0) return IMPORT_NONE;
    if (LooksLikeEpub(data, size)) return IMPORT_EPUB;
    if (LooksLikeMobi(data, size)) return IMPORT_MOBI;
    if (size >= 4 && memcmp(data, "PK\x03\x04", 4) == 0) return ZipFormat(data, size);
    if (LooksLikeFb2(data, size)) return IMPORT_FB2;
    if (LooksLikeHtml(data, size)) return IMPORT_HTML;
    return IMPORT_NONE;
}

namespace {

// The options of the forms that take none: the text as it was before
// break points, which the tests and the fuzz targets compare.
ImportOptions PlainOptions() {
    ImportOptions options;
    options.hyphenate = false;
    return options;
}

bool ConvertBookData(const uint8_t* data, size_t size, ImportFormat format, ImportedBook* book,
                     std::string* error, const ImportProgress* progress,
                     const ImportOptions& options, const char* path) {
    *book = ImportedBook();
    error->clear();
    if (format == IMPORT_NONE) format = ImportFormatForContent(data, size);
    // Dictionaries load when the first word of their language comes, and
    // live as long as the conversion.
    Hyphenation hyphenation(options.hyphenDirectory);
    Hyphenation* words = options.hyphenate ? &hyphenation : nullptr;
    bool ok = false;
    switch (format) {
        case IMPORT_EPUB:
            ok = ImportEpubData(data, size, book, error, progress, words);
            break;
        case IMPORT_FB2:
            ok = ImportFb2(data, size, book, error, words);
            break;
        case IMPORT_FB2_ZIP:
            ok = ImportFb2Zip(data, size, book, error, words);
            break;
        case IMPORT_HTML:
            ok = ImportHtmlData(data, size, book, error, words, path);
            break;
        case IMPORT_MOBI:
            ok = ImportMobi(data, size, book, error, words);
            break;
        default:
            *error = "not a book of a known format";
            break;
    }
    if (!ok) {
        *book = ImportedBook();
        if (error->empty()) *error = "cannot read the book";
        return false;
    }
    // Whatever the format's metadata held, the title bar and the book
    // tool get one line of sound UTF-8.
    book->title = CleanLabel(book->title);
    book->author = CleanLabel(book->author);
    book->language = CleanLabel(book->language);
    return true;
}

}  // namespace

bool ImportBookData(const uint8_t* data, size_t size, ImportFormat format, ImportedBook* book,
                    std::string* error) {
    return ConvertBookData(data, size, format, book, error, nullptr, PlainOptions(), nullptr);
}

bool ImportBookData(const uint8_t* data, size_t size, ImportFormat format,
                    const ImportOptions& options, ImportedBook* book, std::string* error) {
    return ConvertBookData(data, size, format, book, error, nullptr, options, nullptr);
}

bool ImportBookDataFrom(const char* path, const uint8_t* data, size_t size, ImportFormat format,
                        const ImportOptions& options, ImportedBook* book, std::string* error) {
    return ConvertBookData(data, size, format, book, error, nullptr, options, path);
}

bool ImportBookFile(const char* path, ImportFormat format, ImportedBook* book,
                    std::string* error, const ImportProgress* progress) {
    return ImportBookFile(path, format, PlainOptions(), book, error, progress);
}

bool ImportBookFile(const char* path, ImportFormat format, const ImportOptions& options,
                    ImportedBook* book, std::string* error, const ImportProgress* progress) {
    *book = ImportedBook();
    // Only a regular file is read, and no further than the size it has
    // when opened: a FIFO would block, and a device (or a file that grows
    // while it is read) has no end to keep the buffer in proportion.
    long long size = 0;
    FILE* file = OpenBookFile(path, &size);
    if (!file) {
        *error = errno == EISDIR   ? "is a directory"
                 : errno == ENXIO ? "not a regular file"
                                  : "cannot open the file";
        return false;
    }
    if (size < 0 || (uint64_t)size > IMPORT_FILE_MAX) {
        fclose(file);
        *error = "the file is too large";
        return false;
    }
    std::vector<uint8_t> data((size_t)size);
    size_t have = 0;
    const size_t PIECE = 64 * 1024;  // read in pieces, so progress can be told
    while (have < data.size()) {
        size_t got = fread(data.data() + have, 1, std::min(PIECE, data.size() - have), file);
        if (got == 0) break;
        have += got;
        Report(progress, have, 2 * (uint64_t)data.size());
    }
    bool readError = ferror(file) != 0;
    fclose(file);
    if (readError) {
        *error = "cannot read the file";
        return false;
    }
    data.resize(have);  // a file cut short while it was read gives what it held
    if (format == IMPORT_NONE) {
        format = ImportFormatForContent(data.data(), data.size());
        if (format == IMPORT_NONE) format = ImportFormatForName(path);
    }
    bool ok =
        ConvertBookData(data.data(), data.size(), format, book, error, progress, options, path);
    Report(progress, 1, 1);
    return ok;
}

ImportFormat ImportFormatForName(const char* name) {
    size_t length = strlen(name);
    for (const NameEnding& entry : NAME_ENDINGS) {
        if (EndsWithNoCase(name, length, entry.ending)) return entry.format;
    }
    return IMPORT_NONE;
}
