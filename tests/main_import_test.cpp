// The conversion cache of books of other formats: the key of a version of
// a file, reuse of a stored copy, a changed source converted again, a cache
// that cannot be written, and the reading loop over such books (dummy video
// driver, keys pushed into SDL's queue).
#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/book_pack.h"
#include "display/display.h"
#include "layout/textrenderer.h"
#include "viewer/main.h"
#include "viewer/main_convert.h"
#include "viewer/main_import.h"
#include "settings/settings.h"
#include "shell_fixture.h"
#include "test_keys.h"
#include "test_support.h"

namespace {

// A converter that needs no real format: the text is the source's bytes
// behind a heading, the title its first line. It counts its calls, and a
// source beginning with "broken" fails as a damaged book does.
int g_conversions = 0;

bool FakeConvert(const char* path, ImportFormat, ImportedBook* book, std::string* error,
                 const ImportProgress*) {
    g_conversions++;
    std::string bytes;
    if (!ReadFile(path, &bytes)) {
        *error = "cannot read";
        return false;
    }
    if (bytes.rfind("broken", 0) == 0) {
        *error = "not a ZIP archive";
        return false;
    }
    book->title = bytes.substr(0, bytes.find('\n'));
    book->text = "\x0b!Converted\n" + bytes;
    return true;
}

bool NoTitleConvert(const char*, ImportFormat, ImportedBook* book, std::string*,
                    const ImportProgress*) {
    g_conversions++;
    book->text = "Text without a title.\n";
    return true;
}

// The hidden record of a source's path that the cache keeps beside its
// copies.
bool IsSourceRecord(const std::string& name) {
    const std::string ending = std::string("~") + IMPORT_SOURCE_ENDING;
    return name.size() > ending.size() && name[0] == '.' &&
           name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

// The files of dir but the source records.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    std::string list;
    std::string command = "ls -A '" + dir + "' > listing.txt 2>/dev/null";
    if (system(command.c_str()) != 0) return names;
    ReadFile("listing.txt", &list);
    unlink("listing.txt");
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\n', at);
        std::string name = list.substr(at, end - at);
        at = end + 1;
        if (!IsSourceRecord(name)) names.push_back(name);
    }
    return names;
}

// Sets a file's modification time, so that a rewrite of the same size is
// a new version whatever the clock's resolution.
void SetModified(const std::string& path, time_t seconds) {
    timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(0, utimes(path.c_str(), times));
}

class ImportCache : public testing::Test {
protected:
    ImportCache() : m_dir(true) {}
    void SetUp() override {
        g_conversions = 0;
        mkdir("books", 0755);
    }

    // The key and a conversion into "cache", as the reading loop makes them.
    bool Convert(const char* path, ImportedCopy* copy, BookConverter convert = FakeConvert) {
        ImportKey key;
        std::string error;
        if (!MakeImportKey(path, &key, &error)) return false;
        if (FindCachedBook(IMPORT_CACHE_DIR, key, &copy->bookPath)) return true;
        return ConvertIntoCache(IMPORT_CACHE_DIR, key, convert, copy, &m_error);
    }

    TempDir m_dir;
    std::string m_error;
};

TEST_F(ImportCache, KeyFollowsNameDirectorySizeAndTime) {
    ASSERT_TRUE(WriteFile("books/Tale.epub", "Tale\nOnce.\n"));
    mkdir("other", 0755);
    ASSERT_TRUE(WriteFile("other/Tale.epub", "Tale\nOnce.\n"));
    SetModified("books/Tale.epub", 1000000000);
    SetModified("other/Tale.epub", 1000000000);
    ImportKey a, again, elsewhere, changed;
    std::string error;
    ASSERT_TRUE(MakeImportKey("books/Tale.epub", &a, &error));
    ASSERT_TRUE(MakeImportKey("./books/../books/Tale.epub", &again, &error));
    ASSERT_TRUE(MakeImportKey("other/Tale.epub", &elsewhere, &error));
    EXPECT_EQ(a.entry, again.entry) << "one file, however its path is spelt";
    EXPECT_NE(a.prefix, elsewhere.prefix) << "a book of the same name in another directory";
    EXPECT_EQ(0u, a.entry.rfind("Tale.epub~", 0));
    const std::string converter = "~c" + std::to_string(IMPORT_CONVERTER_VERSION);
    EXPECT_NE(std::string::npos,
              a.entry.find("~11~1000000000.000000000~v" QUILLO_VERSION + converter + "~h1.qbk"))
        << a.entry;
    // Another hyphenation setting makes another copy of the same source.
    ConversionSettings unhyphenated;
    unhyphenated.hyphenate = false;
    SetConversionSettings(unhyphenated);
    ImportKey plain;
    ASSERT_TRUE(MakeImportKey("books/Tale.epub", &plain, &error));
    SetConversionSettings(ConversionSettings());
    EXPECT_EQ(a.prefix, plain.prefix);
    EXPECT_NE(std::string::npos, plain.entry.find(converter + "~h0.qbk")) << plain.entry;

    ASSERT_TRUE(WriteFile("books/Tale.epub", "Tale\nOnce upon.\n"));
    SetModified("books/Tale.epub", 1000000000);
    ASSERT_TRUE(MakeImportKey("books/Tale.epub", &changed, &error));
    EXPECT_EQ(a.prefix, changed.prefix);
    EXPECT_NE(a.entry, changed.entry) << "another size";
    SetModified("books/Tale.epub", 1000000001);
    ImportKey touched;
    ASSERT_TRUE(MakeImportKey("books/Tale.epub", &touched, &error));
    EXPECT_NE(changed.entry, touched.entry) << "another modification time";
}

TEST_F(ImportCache, KeyOfAMissingOrOddSource) {
    ImportKey key;
    std::string error;
    EXPECT_FALSE(MakeImportKey("books/none.epub", &key, &error));
    EXPECT_EQ("No such file or directory", error);
    mkdir("books/dir.epub", 0755);
    EXPECT_FALSE(MakeImportKey("books/dir.epub", &key, &error));
    EXPECT_EQ("not a regular file", error);
}

TEST_F(ImportCache, StemsAndLongNames) {
    struct Case {
        const char* name;
        const char* stem;
    };
    const Case cases[] = {
        {"Tale.epub", "Tale"},           {"Tale.fb2.zip", "Tale"},
        {"Tale.FB2.ZIP", "Tale"},        {"war.and.peace.azw3", "war.and.peace"},
        {"notes.zip.fbz", "notes.zip"},  {".epub", ".epub"},
        {"x.fb2.zip.html", "x.fb2.zip"},
    };
    for (const Case& c : cases) {
        std::string path = std::string("books/") + c.name;
        ASSERT_TRUE(WriteFile(path, "x"));
        ImportKey key;
        std::string error;
        ASSERT_TRUE(MakeImportKey(path.c_str(), &key, &error)) << c.name;
        EXPECT_EQ(c.stem, key.stem) << c.name;
    }
    // A long name is cut in the entry's name, never inside a character.
    std::string name;
    for (int i = 0; i < 40; i++)
        name += "\xc3\xa9";  // 80 bytes of é
    name += ".epub";
    ASSERT_TRUE(WriteFile("books/" + name, "x"));
    ImportKey key;
    std::string error;
    ASSERT_TRUE(MakeImportKey(("books/" + name).c_str(), &key, &error));
    EXPECT_EQ(name.substr(0, IMPORT_CACHE_NAME_MAX) + "~", key.prefix.substr(0, 65));
}

TEST_F(ImportCache, ConvertsOnceAndReusesTheCopy) {
    ASSERT_TRUE(WriteFile("books/Tale.epub", "The Tale\nOnce upon a time.\n"));
    ImportedCopy first;
    ASSERT_TRUE(Convert("books/Tale.epub", &first)) << m_error;
    EXPECT_EQ(1, g_conversions);
    EXPECT_TRUE(first.converted);
    EXPECT_FALSE(first.temporary);
    EXPECT_STREQ("Tale.epub.ind", first.indexName);
    EXPECT_EQ(0u, first.bookPath.rfind("cache/Tale.epub~", 0)) << first.bookPath;

    Book book(first.bookPath.c_str());
    ASSERT_TRUE(book.Ok());
    EXPECT_STREQ("The Tale", book.m_title);
    ITextStream* stream = book.OpenStream();
    ASSERT_NE(nullptr, stream);
    EXPECT_STREQ("\x0b!Converted\n", stream->ReadLine(nullptr, 0));
    delete stream;

    ImportedCopy second;
    ASSERT_TRUE(Convert("books/Tale.epub", &second));
    EXPECT_EQ(1, g_conversions) << "the stored copy is used again";
    EXPECT_EQ(first.bookPath, second.bookPath);
    EXPECT_EQ(1u, Entries("cache").size());
    EXPECT_EQ(std::vector<std::string>{"Tale.epub"}, Entries("books")) << "nothing beside the book";
}

TEST_F(ImportCache, TitleFallsBackToTheStem) {
    ASSERT_TRUE(WriteFile("books/Plain Book.fb2.zip", "anything"));
    ImportedCopy copy;
    ASSERT_TRUE(Convert("books/Plain Book.fb2.zip", &copy, NoTitleConvert));
    Book book(copy.bookPath.c_str());
    ASSERT_TRUE(book.Ok());
    EXPECT_STREQ("Plain Book", book.m_title);
    EXPECT_STREQ("Plain Book.fb2.zip.ind", copy.indexName);
}

TEST_F(ImportCache, ChangedSourceIsConvertedAgainAndReplacesTheOldCopy) {
    ASSERT_TRUE(WriteFile("books/Tale.epub", "Tale\nFirst edition.\n"));
    SetModified("books/Tale.epub", 1000000000);
    ImportedCopy first;
    ASSERT_TRUE(Convert("books/Tale.epub", &first));
    ASSERT_TRUE(WriteFile("Tale.epub.ind", "an index of the first edition"));

    // The same bytes again under a new time: a new entry, the same text, so
    // the page index still fits and stays.
    SetModified("books/Tale.epub", 1000000100);
    ImportedCopy touched;
    ASSERT_TRUE(Convert("books/Tale.epub", &touched));
    EXPECT_EQ(2, g_conversions);
    EXPECT_NE(first.bookPath, touched.bookPath);
    EXPECT_EQ(0, access("Tale.epub.ind", F_OK)) << "same text: the index is kept";

    ASSERT_TRUE(WriteFile("books/Tale.epub", "Tale\nSecond edition, revised.\n"));
    SetModified("books/Tale.epub", 1000000200);
    ImportedCopy second;
    ASSERT_TRUE(Convert("books/Tale.epub", &second));
    EXPECT_EQ(3, g_conversions);
    EXPECT_NE(0, access("Tale.epub.ind", F_OK)) << "another text: the old index would misplace pages";
    std::vector<std::string> entries = Entries("cache");
    ASSERT_EQ(1u, entries.size()) << "older versions are removed";
    EXPECT_EQ("cache/" + entries[0], second.bookPath);
}

TEST_F(ImportCache, OtherBooksAndLeftoversInTheCache) {
    ASSERT_TRUE(WriteFile("books/a.epub", "A\n"));
    ASSERT_TRUE(WriteFile("books/b.epub", "B\n"));
    ImportedCopy a, b;
    ASSERT_TRUE(Convert("books/a.epub", &a));
    ASSERT_TRUE(Convert("books/b.epub", &b));
    ImportKey key;
    std::string error;
    ASSERT_TRUE(MakeImportKey("books/a.epub", &key, &error));
    // What a writer stopped half-way leaves: an old one goes, a fresh one
    // may be another viewer's work in progress and stays.
    std::string stale = "cache/" + key.prefix + "1~2.000000000~v0.qbk.tmp-AAAAAA";
    std::string fresh = "cache/" + key.prefix + "1~3.000000000~v0.qbk.tmp-BBBBBB";
    ASSERT_TRUE(WriteFile(stale, "half"));
    ASSERT_TRUE(WriteFile(fresh, "half"));
    SetModified(stale, time(nullptr) - IMPORT_STALE_TEMP_SECONDS - 10);

    ASSERT_TRUE(WriteFile("books/a.epub", "A, changed\n"));
    ImportedCopy again;
    ASSERT_TRUE(Convert("books/a.epub", &again));
    EXPECT_NE(0, access(stale.c_str(), F_OK));
    EXPECT_EQ(0, access(fresh.c_str(), F_OK));
    EXPECT_EQ(0, access(b.bookPath.c_str(), F_OK)) << "another book's copy is not touched";
    EXPECT_NE(0, access(a.bookPath.c_str(), F_OK));
}

// The hidden record of a source's path beside its copies.
std::string RecordOf(const char* source) {
    ImportKey key;
    std::string error;
    if (!MakeImportKey(source, &key, &error)) return "";
    return std::string(IMPORT_CACHE_DIR) + "/." + key.prefix + IMPORT_SOURCE_ENDING;
}

std::string PrefixOf(const char* source) {
    ImportKey key;
    std::string error;
    return MakeImportKey(source, &key, &error) ? key.prefix : "";
}

TEST_F(ImportCache, CopiesOfASourceThatIsGoneAreRemoved) {
    ASSERT_TRUE(WriteFile("books/a.epub", "A\n"));
    ASSERT_TRUE(WriteFile("books/b.epub", "B\n"));
    ImportedCopy a, b;
    ASSERT_TRUE(Convert("books/a.epub", &a));
    ASSERT_TRUE(Convert("books/b.epub", &b));
    ImportKey key;
    std::string error;
    ASSERT_TRUE(MakeImportKey("books/a.epub", &key, &error));
    MarkUnreadable(IMPORT_CACHE_DIR, key, "a marker of the same source");
    std::string record = RecordOf("books/a.epub");
    std::string recorded;
    ASSERT_TRUE(ReadFile(record, &recorded));
    char canonical[PATH_MAX];
    ASSERT_NE(nullptr, realpath("books/a.epub", canonical));
    EXPECT_EQ(std::string(canonical) + "\n", recorded);
    for (const char* kept : {"a.epub.ind", "a.epub.pos", "b.epub.ind", "cache/notes.txt"})
        ASSERT_TRUE(WriteFile(kept, "kept"));

    testing::internal::CaptureStderr();
    TidyImportCache(IMPORT_CACHE_DIR);
    EXPECT_EQ("", testing::internal::GetCapturedStderr()) << "both sources are there";
    EXPECT_EQ(4u, Entries("cache").size());

    ASSERT_EQ(0, unlink("books/a.epub"));
    testing::internal::CaptureStderr();
    TidyImportCache(IMPORT_CACHE_DIR);
    EXPECT_EQ("Cache: " + std::string(canonical) + " is gone; its copy is removed\n",
              testing::internal::GetCapturedStderr());
    std::vector<std::string> left = Entries("cache");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(std::vector<std::string>({b.bookPath.substr(6), "notes.txt"}), left);
    EXPECT_NE(0, access(record.c_str(), F_OK));
    EXPECT_NE(0, access("a.epub.ind", F_OK)) << "the page index of the book gone";
    EXPECT_EQ(0, access("a.epub.pos", F_OK)) << "its reading place stays";
    EXPECT_EQ(0, access("b.epub.ind", F_OK));
    EXPECT_EQ(0, access(RecordOf("books/b.epub").c_str(), F_OK));
}

TEST_F(ImportCache, ASharedIndexGoesWithTheLastOfItsSources) {
    mkdir("other", 0755);
    ASSERT_TRUE(WriteFile("books/Tale.epub", "Tale\n"));
    ASSERT_TRUE(WriteFile("other/Tale.epub", "Tale, elsewhere\n"));
    ImportedCopy here, there;
    ASSERT_TRUE(Convert("books/Tale.epub", &here));
    ASSERT_TRUE(Convert("other/Tale.epub", &there));
    ASSERT_TRUE(WriteFile("Tale.epub.ind", "an index"));
    ASSERT_EQ(0, unlink("other/Tale.epub"));
    testing::internal::CaptureStderr();
    TidyImportCache(IMPORT_CACHE_DIR);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(0, access(there.bookPath.c_str(), F_OK));
    EXPECT_EQ(0, access(here.bookPath.c_str(), F_OK));
    EXPECT_EQ(0, access("Tale.epub.ind", F_OK)) << "books/Tale.epub still reads it";
    ASSERT_EQ(0, unlink("books/Tale.epub"));
    testing::internal::CaptureStderr();
    TidyImportCache(IMPORT_CACHE_DIR);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(0, access("Tale.epub.ind", F_OK));
    EXPECT_TRUE(Entries("cache").empty());
}

// Sources used at the times given (their records' times) and a copy of an
// older viewer without a record: the bounds take the least recent first,
// never the source being read, and a copy taken is made again when read.
TEST_F(ImportCache, BoundsTakeTheSourcesUsedLongestAgo) {
    const char* names[] = {"books/a.epub", "books/b.epub", "books/c.epub"};
    const time_t used[] = {1000000000, 1000003000, 1000002000};
    std::vector<std::string> copies;
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(WriteFile(names[i], std::string(100 * (i + 1), 'x')));
        ImportedCopy copy;
        ASSERT_TRUE(Convert(names[i], &copy));
        copies.push_back(copy.bookPath);
        SetModified(RecordOf(names[i]), used[i]);
    }
    std::string old = "cache/x.epub~0123456789abcdef~5~6.000000000~v1.0.qbk";
    ASSERT_TRUE(WriteFile(old, "an older viewer's copy"));
    SetModified(old, 999999000);
    auto present = [&]() {
        std::string flags;
        for (const std::string& path : copies)
            flags += access(path.c_str(), F_OK) == 0 ? '1' : '0';
        return flags + (access(old.c_str(), F_OK) == 0 ? '1' : '0');
    };
    CacheBounds bounds;
    bounds.books = 4;
    TidyImportCache(IMPORT_CACHE_DIR, "", bounds);
    EXPECT_EQ("1111", present()) << "within both bounds";
    bounds.books = 2;
    TidyImportCache(IMPORT_CACHE_DIR, "", bounds);
    EXPECT_EQ("0110", present()) << "the copy without a record, then a.epub";
    bounds.books = 1;
    TidyImportCache(IMPORT_CACHE_DIR, PrefixOf("books/c.epub"), bounds);
    EXPECT_EQ("0010", present()) << "c.epub is being read";

    // A copy found for reading is used now: b.epub, made again, is the
    // newest, and a bound of bytes keeps it alone.
    ASSERT_TRUE(WriteFile("b.epub.ind", "an index of the same text"));
    ImportedCopy again;
    int before = g_conversions;
    ASSERT_TRUE(Convert("books/b.epub", &again));
    EXPECT_EQ(before + 1, g_conversions);
    EXPECT_EQ(copies[1], again.bookPath);
    EXPECT_EQ(0, access("b.epub.ind", F_OK)) << "the same text: its index still fits";
    ImportedCopy found;
    SetModified(RecordOf("books/b.epub"), 1000000000);
    ASSERT_TRUE(Convert("books/b.epub", &found));
    EXPECT_EQ(before + 1, g_conversions);
    struct stat info;
    ASSERT_EQ(0, stat(RecordOf("books/b.epub").c_str(), &info));
    EXPECT_GT(info.st_mtime, time(nullptr) - 100) << "finding the copy marks its use";
    bounds.books = 10;
    bounds.bytes = 1;
    TidyImportCache(IMPORT_CACHE_DIR, "", bounds);
    EXPECT_EQ("0000", present()) << "every source is over a bound of one byte";
    EXPECT_EQ(0, access("books/b.epub", F_OK)) << "the books themselves are never touched";
}

TEST_F(ImportCache, DamagedCopyIsMadeAgain) {
    ASSERT_TRUE(WriteFile("books/Tale.epub", "Tale\nOnce upon a time.\n"));
    ImportedCopy first;
    ASSERT_TRUE(Convert("books/Tale.epub", &first));
    std::string bytes;
    ASSERT_TRUE(ReadFile(first.bookPath, &bytes));
    std::string wrongMagic = bytes;
    wrongMagic[16] ^= 0xFF;  // whole, but no longer a container the viewer takes
    for (const std::string& damaged : {bytes.substr(0, bytes.size() - 1), bytes + "x",
                                       std::string(), "BOOK" + bytes.substr(4, 3), wrongMagic}) {
        ASSERT_TRUE(WriteFile(first.bookPath, damaged));
        int before = g_conversions;
        ImportedCopy again;
        ASSERT_TRUE(Convert("books/Tale.epub", &again));
        EXPECT_EQ(before + 1, g_conversions) << damaged.size() << " bytes";
        std::string remade;
        ASSERT_TRUE(ReadFile(again.bookPath, &remade));
        EXPECT_EQ(bytes, remade);
    }
}

TEST_F(ImportCache, UnwritableCacheStillGivesABook) {
    if (geteuid() == 0) {
        // Permissions do not stop root: a file where the directory belongs
        // stops everyone.
        ASSERT_TRUE(WriteFile("cache", "not a directory"));
    } else {
        mkdir("cache", 0555);
    }
    ASSERT_TRUE(WriteFile("books/Tale.epub", "Tale\nOnce.\n"));
    std::string temporary;
    {
        ImportedCopy copy;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(Convert("books/Tale.epub", &copy)) << m_error;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find("Cache: ")) << err;
        EXPECT_TRUE(copy.temporary);
        temporary = copy.bookPath;
        EXPECT_EQ(std::string::npos, temporary.find("cache/"));
        Book book(temporary.c_str());
        EXPECT_TRUE(book.Ok());
        EXPECT_STREQ("Tale", book.m_title);
    }
    EXPECT_NE(0, access(temporary.c_str(), F_OK)) << "the temporary copy goes with the book";
    chmod("cache", 0755);
}

TEST_F(ImportCache, BookThatCannotBeReadWritesNothing) {
    ASSERT_TRUE(WriteFile("books/bad.epub", "broken bytes"));
    ImportedCopy copy;
    std::string notice;
    testing::internal::CaptureStderr();
    EXPECT_EQ(PREPARE_UNREADABLE, PrepareImportedBook("books/bad.epub", FakeConvert, &copy, &notice));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ("Cannot open books/bad.epub: not a ZIP archive", notice);
    EXPECT_NE(std::string::npos, err.find(notice + "\n"));
    EXPECT_TRUE(Entries("cache").empty());

    EXPECT_EQ(PREPARE_UNREADABLE,
              PrepareImportedBook("books/gone.epub", FakeConvert, &copy, &notice));
    EXPECT_EQ("Cannot open books/gone.epub: No such file or directory", notice);
}

// The reading loop over books of these kinds, with the converter the
// viewer is built with: a damaged file gives its notice and leaves the
// book for the menu (or quits on Escape), never the assertion.
class ImportReader : public ShellTest {
protected:
    bool Read(const char* path) { return RunReader(path); }
};

TEST_F(ImportReader, UnreadableBookShowsItsNoticeThenTheMenu) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"books/garbage.epub", "this is no ZIP archive at all"},
        {"books/empty.mobi", ""},
        {"books/cut.EPUB", std::string("PK\x03\x04\x14\x00", 6)},
        {"books/noise.fb2.zip", std::string(300, '\xff')},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(c.name, c.bytes));
        ASSERT_TRUE(PushKeyDown(SDLK_SPACE));
        EXPECT_TRUE(Read(c.name)) << c.name << ": any key leads back to the menu";
        EXPECT_NE(std::string::npos, m_err.find(std::string("Cannot open ") + c.name + ": "))
            << m_err;
        EXPECT_EQ(std::string::npos, m_err.find("SAVENAME:")) << "no book was opened";
        EXPECT_EQ("", m_out) << "no closing command line";
        EXPECT_EQ(std::vector<std::string>{}, Entries("cache"));
    }
    ASSERT_TRUE(PushKeyDown(SDLK_ESCAPE));
    EXPECT_FALSE(Read("books/garbage.epub")) << "Escape on the notice quits";
    EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_VIDEO));
}

// HYPHENATE as the reading loop hands it to the conversion and the key: 0
// turns hyphenation off, anything else (absent included) leaves it on; a
// book read under HYPHENATE=0 is converted into a copy of its own.
TEST_F(ImportReader, TheHyphenationSettingNamesTheCopy) {
    struct Case {
        const char* value;  // null: absent
        bool hyphenate;
    } cases[] = {{nullptr, true}, {"1", true}, {"0", false}, {"", true}, {"no", true}};
    for (const Case& c : cases) {
        *m_config.Get("HYPHENATE") = c.value;
        EXPECT_EQ(c.hyphenate, ConversionSettingsFrom(&m_config).hyphenate)
            << (c.value ? c.value : "absent");
    }
    ASSERT_TRUE(WriteFile("books/t.fb2",
                          "<?xml version=\"1.0\"?><FictionBook><body><section><p>Hello.</p>"
                          "</section></body></FictionBook>"));
    *m_config.Get("HYPHENATE") = "0";
    ASSERT_TRUE(PushKeyDown(SDLK_F1));
    EXPECT_TRUE(Read("books/t.fb2"));
    SetConversionSettings(ConversionSettings());
    std::vector<std::string> copies = Entries("cache");
    ASSERT_EQ(1u, copies.size()) << m_err;
    EXPECT_NE(std::string::npos, copies[0].find("~h0.qbk")) << copies[0];
}

TEST_F(ImportReader, StoredCopyOpensUnderTheSourcesStem) {
    ASSERT_TRUE(WriteFile("books/Tale.fb2.zip", "The Tale\nOnce upon a time.\n"));
    ImportKey key;
    std::string error;
    ASSERT_TRUE(MakeImportKey("books/Tale.fb2.zip", &key, &error));
    {
        ImportedCopy copy;
        ASSERT_TRUE(ConvertIntoCache(IMPORT_CACHE_DIR, key, FakeConvert, &copy, &error)) << error;
    }
    g_conversions = 0;
    ASSERT_TRUE(PushKeyDown(SDLK_F1));
    EXPECT_TRUE(Read("books/Tale.fb2.zip"));
    EXPECT_EQ("9\n", m_out);
    EXPECT_NE(std::string::npos, m_err.find("SAVENAME:Tale.fb2.zip.ind\n")) << m_err;
    EXPECT_NE(std::string::npos, m_err.find("Opening cache/Tale.fb2.zip~")) << m_err;
    EXPECT_EQ(std::string::npos, m_err.find("Converting")) << "found in the cache";
    EXPECT_EQ(0, g_conversions);
}

// ---- conversion in a child process

// Converters that only the child runs: what they do to the process cannot
// reach the test.
bool ProgressConvert(const char*, ImportFormat, ImportedBook* book, std::string*,
                     const ImportProgress* progress) {
    progress->report(progress->context, 1, 2);
    sleep(1);  // long enough for the watch to show the half done
    book->title = "Long";
    book->author = "Ann Lee";
    book->contents = {"Part One", "  The Harbour"};
    // Larger than a pipe holds at once, with every byte value in it.
    for (int i = 0; i < (1 << 20); i++) book->text.push_back((char)(i * 7));
    book->truncated = true;
    return true;
}

bool RefusingConvert(const char*, ImportFormat, ImportedBook*, std::string* error,
                     const ImportProgress*) {
    *error = "protected by DRM";
    return false;
}

bool SpinningConvert(const char*, ImportFormat, ImportedBook*, std::string*,
                     const ImportProgress*) {
    for (volatile unsigned long i = 0;; i++) {
    }
    return false;
}

#ifndef __SANITIZE_ADDRESS__
bool GreedyConvert(const char*, ImportFormat, ImportedBook* book, std::string*,
                   const ImportProgress*) {
    for (;;) book->text.append(1 << 20, 'x');
    return true;
}
#endif

bool WaitingConvert(const char*, ImportFormat, ImportedBook*, std::string*,
                    const ImportProgress*) {
    for (;;) pause();
    return false;
}

bool CrashingConvert(const char*, ImportFormat, ImportedBook*, std::string*,
                     const ImportProgress*) {
    raise(SIGSEGV);
    return false;
}

// A watch that records what it was shown and gives a fixed answer from its
// first question on.
struct Watcher {
    std::vector<int> shown;
    WatchAnswer answer = WATCH_GO_ON;
    int asked = 0;

    static void Show(void* context, int percent) {
        static_cast<Watcher*>(context)->shown.push_back(percent);
    }
    static WatchAnswer Ask(void* context) {
        Watcher* watcher = static_cast<Watcher*>(context);
        watcher->asked++;
        return watcher->answer;
    }
    ConversionWatch Watch() { return {Show, Ask, this}; }
};

bool NoChildLeft() {
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

ConversionBudget Budget(int seconds, uint64_t megabytes = 1024) {
    ConversionBudget budget;
    budget.cpuSeconds = seconds;
    budget.memoryBytes = megabytes << 20;
    return budget;
}

TEST(ChildConversion, BookComesBackWholeWithItsProgress) {
    Watcher watcher;
    ImportedBook book;
    std::string error;
    EXPECT_EQ(CONVERSION_DONE, ConvertInChild("any.epub", ProgressConvert, Budget(30),
                                              watcher.Watch(), &book, &error));
    EXPECT_EQ("Long", book.title);
    EXPECT_EQ("Ann Lee", book.author);
    EXPECT_EQ(std::vector<std::string>({"Part One", "  The Harbour"}), book.contents)
        << "the copy keeps its contents";
    ASSERT_EQ(1u << 20, book.text.size());
    bool same = true;
    for (int i = 0; i < (1 << 20); i++) same = same && book.text[i] == (char)(i * 7);
    EXPECT_TRUE(same);
    EXPECT_TRUE(book.truncated);
    ASSERT_FALSE(watcher.shown.empty());
    EXPECT_EQ(0, watcher.shown[0]) << "the status line is there from the start";
    EXPECT_EQ(std::vector<int>({0, 50}), watcher.shown);
    EXPECT_GT(watcher.asked, 0);
    EXPECT_TRUE(NoChildLeft());
}

TEST(ChildConversion, EveryWayAConversionEnds) {
    struct Case {
        const char* what;
        BookConverter convert;
        ConversionBudget budget;
        WatchAnswer answer;
        ConversionEnd end;
    };
    const Case cases[] = {
        {"refused", RefusingConvert, Budget(30), WATCH_GO_ON, CONVERSION_REFUSED},
        {"processor time", SpinningConvert, Budget(1), WATCH_GO_ON, CONVERSION_OVER_BUDGET},
        {"waiting for ever", WaitingConvert, Budget(1), WATCH_GO_ON, CONVERSION_OVER_BUDGET},
        {"crash", CrashingConvert, Budget(30), WATCH_GO_ON, CONVERSION_CRASHED},
        {"Escape", WaitingConvert, Budget(30), WATCH_CANCEL, CONVERSION_CANCELLED},
        {"close button", SpinningConvert, Budget(30), WATCH_QUIT, CONVERSION_QUIT},
#ifndef __SANITIZE_ADDRESS__
        // The sanitizer reserves its address space up front, so the limit
        // is never met there.
        {"address space", GreedyConvert, Budget(30, 64), WATCH_GO_ON, CONVERSION_OVER_BUDGET},
#endif
    };
    for (const Case& c : cases) {
        Watcher watcher;
        watcher.answer = c.answer;
        ImportedBook book;
        book.text = "left over";
        std::string error;
        EXPECT_EQ(c.end, ConvertInChild("any.epub", c.convert, c.budget, watcher.Watch(), &book,
                                        &error))
            << c.what;
        EXPECT_EQ("", book.text) << c.what;
        EXPECT_EQ(c.end == CONVERSION_REFUSED ? "protected by DRM" : "", error) << c.what;
        EXPECT_TRUE(NoChildLeft()) << c.what << ": the child is collected";
    }
}

TEST(ConversionBudgetVariable, LowersTheBudgetOnly) {
    struct Case {
        const char* value;
        int seconds;
        uint64_t megabytes;
    };
    const Case cases[] = {
        {"", CONVERSION_CPU_SECONDS, CONVERSION_MEMORY_BYTES >> 20},
        {"2", 2, CONVERSION_MEMORY_BYTES >> 20},
        {"3,64", 3, 64},
        {"100,5000", CONVERSION_CPU_SECONDS, CONVERSION_MEMORY_BYTES >> 20},
        {"0", CONVERSION_CPU_SECONDS, CONVERSION_MEMORY_BYTES >> 20},
        {"-5", CONVERSION_CPU_SECONDS, CONVERSION_MEMORY_BYTES >> 20},
        {"2,", CONVERSION_CPU_SECONDS, CONVERSION_MEMORY_BYTES >> 20},
        {"2x", CONVERSION_CPU_SECONDS, CONVERSION_MEMORY_BYTES >> 20},
        {"99999999999999999999", CONVERSION_CPU_SECONDS, CONVERSION_MEMORY_BYTES >> 20},
    };
    for (const Case& c : cases) {
        setenv(CONVERSION_BUDGET_VARIABLE, c.value, 1);
        ConversionBudget budget = CurrentConversionBudget();
        EXPECT_EQ(c.seconds, budget.cpuSeconds) << c.value;
        EXPECT_EQ(c.megabytes << 20, budget.memoryBytes) << c.value;
    }
    unsetenv(CONVERSION_BUDGET_VARIABLE);
}

// The reading loop's side: the notice, the marker of an unreadable version,
// Escape and the close button while a conversion runs.
class ImportWatched : public ShellTest {
protected:
    PrepareOutcome Prepare(const char* path, BookConverter convert, ImportedCopy* copy) {
        testing::internal::CaptureStderr();
        PrepareOutcome outcome = PrepareImportedBook(path, convert, copy, &m_notice);
        m_err = testing::internal::GetCapturedStderr();
        return outcome;
    }
    void TearDown() override {
        unsetenv(CONVERSION_BUDGET_VARIABLE);
        ShellTest::TearDown();
    }
    std::string m_notice;
};

TEST_F(ImportWatched, OverBudgetOrCrashedIsRememberedForThatVersion) {
    struct Case {
        const char* path;
        BookConverter convert;
        const char* reason;
    };
    const Case cases[] = {
        {"books/slow.epub", SpinningConvert, "too large or too slow to convert"},
        {"books/crash.mobi", CrashingConvert, "its conversion failed"},
    };
    setenv(CONVERSION_BUDGET_VARIABLE, "1", 1);
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(c.path, "bytes"));
        SetModified(c.path, 1000000000);
        std::string notice = std::string("Cannot open ") + c.path + ": " + c.reason;
        ImportedCopy copy;
        EXPECT_EQ(PREPARE_UNREADABLE, Prepare(c.path, c.convert, &copy));
        EXPECT_EQ(notice, m_notice);
        EXPECT_NE(std::string::npos, m_err.find(std::string("Converting ") + c.path)) << m_err;
        ImportKey key;
        std::string error, reason;
        ASSERT_TRUE(MakeImportKey(c.path, &key, &error));
        EXPECT_TRUE(FindUnreadableMark(IMPORT_CACHE_DIR, key, &reason));
        EXPECT_EQ(c.reason, reason);

        // Said at once the next time: no conversion runs.
        ImportedCopy again;
        EXPECT_EQ(PREPARE_UNREADABLE, Prepare(c.path, FakeConvert, &again));
        EXPECT_EQ(notice, m_notice);
        EXPECT_EQ(std::string::npos, m_err.find("Converting")) << m_err;
    }
    // Another version of the file is converted afresh, and the marker of
    // the old one goes once the new one is stored.
    ASSERT_TRUE(WriteFile("books/slow.epub", "Slow\nNow quick.\n"));
    ImportedCopy copy;
    EXPECT_EQ(PREPARE_READY, Prepare("books/slow.epub", FakeConvert, &copy)) << m_notice;
    int copies = 0, marks = 0, otherMarks = 0;
    for (const std::string& name : Entries("cache")) {
        bool marker = name.find(IMPORT_UNREADABLE_ENDING) != std::string::npos;
        if (name.rfind("slow.epub~", 0) == 0) (marker ? marks : copies)++;
        if (name.rfind("crash.mobi~", 0) == 0 && marker) otherMarks++;
    }
    EXPECT_EQ(1, copies);
    EXPECT_EQ(0, marks);
    EXPECT_EQ(1, otherMarks) << "another book's marker stays";
}

TEST_F(ImportWatched, EscapeAndTheCloseButtonStopTheConversion) {
    ASSERT_TRUE(WriteFile("books/Tale.epub", "bytes"));
    ImportedCopy copy;
    ASSERT_TRUE(PushKeyDown(SDLK_a));
    ASSERT_TRUE(PushKeyDown(SDLK_ESCAPE));
    EXPECT_EQ(PREPARE_STOPPED, Prepare("books/Tale.epub", WaitingConvert, &copy));
    EXPECT_TRUE(NoChildLeft());
    EXPECT_NE(0u, SDL_WasInit(SDL_INIT_VIDEO)) << "the window stays for the menu";
    EXPECT_TRUE(Entries("cache").empty()) << "a stopped conversion leaves nothing";

    SDL_Event quit;
    quit.type = SDL_QUIT;
    ASSERT_EQ(0, SDL_PushEvent(&quit));
    EXPECT_EQ(PREPARE_CLOSED, Prepare("books/Tale.epub", SpinningConvert, &copy));
    EXPECT_TRUE(NoChildLeft());
    EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_VIDEO));
    EXPECT_TRUE(Entries("cache").empty());
}

// ---- page indexes: a converted book's own, and one that does not fit

TEST_F(ImportCache, ConvertedBookIndexIsNamedByTheWholeName) {
    std::string longStem;
    for (int i = 0; i < 45; i++) longStem += "\xc3\xa9";  // 90 bytes of é
    struct Case {
        std::string name;
        std::string index;
    };
    const Case cases[] = {
        {"Tale.fb2", "Tale.fb2.ind"},
        {"Tale.fb2.zip", "Tale.fb2.zip.ind"},
        {"Tale.EPUB", "Tale.EPUB.ind"},
        {longStem + ".epub", longStem.substr(0, 74) + ".epub.ind"},
    };
    for (const Case& c : cases) {
        std::string path = "books/" + c.name;
        ASSERT_TRUE(WriteFile(path, "Tale\nOnce.\n"));
        ImportedCopy copy;
        ASSERT_TRUE(Convert(path.c_str(), &copy)) << m_error;
        EXPECT_EQ(c.index, copy.indexName) << c.name;
        EXPECT_LT(strlen(copy.indexName), (size_t)BOOK_INDEX_NAME_MAX);
    }
}

// Numbered lines under chapter marks; `word` sets the line lengths, so
// that two texts of one length break into other pages.
std::string LinesText(int lines, const std::string& word) {
    std::string text;
    for (int i = 0; i < lines; i++) {
        if (i % 100 == 0) text += "\x0b!Chapter " + std::to_string(i / 100 + 1) + "\n";
        text += "Line " + std::to_string(i) + " " + word + " and more words to wrap.\n";
    }
    return text;
}

int StoredPage(const std::string& path) {
    std::string bytes;
    if (!ReadFile(path, &bytes)) return -1;
    size_t at = 4;
    for (int i = 0; i < FONT_SLOT_COUNT && at < bytes.size(); i++)
        at += 1 + static_cast<uint8_t>(bytes[at]);
    at += 16;
    if (at + 4 > bytes.size()) return -1;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    return p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24;
}

class SharedIndex : public ShellTest {
protected:
    // The index a finished reading of path leaves, standing on page.
    void MakeIndex(const char* path, int page) {
        NormalText stream(path);
        TextRenderer renderer(&m_fonts, &m_display, &stream);
        ApplySettings(&renderer, &m_config);
        while (!renderer.Complete()) renderer.PaginateNext();
        ASSERT_GT(renderer.PageCount(), page);
        m_display.BeginFrame();  // the page shown last is the one drawn last
        renderer.RenderPage(page, true);
        m_display.EndFrame();
        ASSERT_TRUE(renderer.SaveIndex("Tale.ind"));
    }
    // Reads path one page back from where it opens, then quits.
    void ReadOneBack(const char* path) {
        ASSERT_TRUE(PushKeyDown(SDLK_LEFT));
        ASSERT_TRUE(PushKeyDown(SDLK_q));
        RunReader(path);
        SetUp();
    }
};

TEST_F(SharedIndex, TwoFormsOfOneTextShareItsIndex) {
    std::string text = LinesText(600, "plain");
    ASSERT_TRUE(WriteFile("books/Tale.txt", text));
    std::string database, error;
    ASSERT_TRUE(BuildPalmDoc(text, PalmDocOptions(), &database, &error)) << error;
    ASSERT_TRUE(WriteFile("books/Tale.pdb", database));
    MakeIndex("books/Tale.txt", 6);
    ReadOneBack("books/Tale.pdb");
    EXPECT_EQ(std::string::npos, m_err.find("does not fit")) << m_err;
    EXPECT_EQ(5, StoredPage("Tale.ind")) << "the PalmDoc book opened on the text's page";
    ReadOneBack("books/Tale.txt");
    EXPECT_EQ(4, StoredPage("Tale.ind"));
}

TEST_F(SharedIndex, IndexOfAnotherTextIsSetAside) {
    ASSERT_TRUE(WriteFile("books/Tale.txt", LinesText(600, "plain")));
    MakeIndex("books/Tale.txt", 6);
    // A text at least as long, so that every stored page start lies in it,
    // but laid out otherwise.
    ASSERT_TRUE(WriteFile("books/Tale.txt", LinesText(700, "considerably")));
    ReadOneBack("books/Tale.txt");
    EXPECT_NE(std::string::npos, m_err.find("Tale.ind does not fit the text")) << m_err;
    EXPECT_EQ(6, StoredPage("Tale.ind"))
        << "opened on page 1 and left before its pagination was complete: nothing saved";

    // A converted book of the same stem has an index of its own.
    ASSERT_TRUE(WriteFile("books/Tale.fb2", "Tale\nOnce upon a time.\n"));
    ImportKey key;
    std::string error;
    ASSERT_TRUE(MakeImportKey("books/Tale.fb2", &key, &error));
    ImportedCopy copy;
    ASSERT_TRUE(ConvertIntoCache(IMPORT_CACHE_DIR, key, FakeConvert, &copy, &error)) << error;
    ASSERT_TRUE(PushKeyDown(SDLK_q));
    RunReader("books/Tale.fb2");
    EXPECT_NE(std::string::npos, m_err.find("SAVENAME:Tale.fb2.ind\n")) << m_err;
    EXPECT_EQ(6, StoredPage("Tale.ind")) << "the text book's index is not touched";
}

}  // namespace
