// The settings file: reading it over the defaults and writing it back.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings.h"
#include "test_support.h"

namespace {

// The file SetDefaults leaves behind when there is none: bucket by bucket,
// each bucket in the order its keys were entered.
const char DEFAULT_FILE[] =
    "LINESPACE=1\n"
    "FONT0_NORM=arial14\n"
    "BOOK_DIR=books/\n"
    "FONT0_BOLD=arial14b\n"
    "TITLEBAR=%t\t%03p / %03P \n"
    "FONT1_ITAL=arial18i\n"
    "FONT1_FIXED=cour14\n"
    "FONT0_FIXED=cour14\n"
    "FONT2_FIXED=cour14\n"
    "MARGIN_TOP=20\n"
    "FONT0_ITAL=arial14i\n"
    "MARGIN_LEFT=12\n"
    "MARGIN_RIGHT=12\n"
    "FONT2_NORM=arial24\n"
    "FONT2_BOLD=arial24b\n"
    "ROTATION=0\n"
    "ALIGN=justified\n"
    "FONT_DIR=fonts/\n"
    "FONT1_NORM=arial18\n"
    "FONT1_BOLD=arial18b\n"
    "FONT2_ITAL=arial24i\n"
    "FONT_BGCOL=0xFFFFFF\n"
    "FONT_FGCOL=0x000000\n"
    "MARGIN_BOTTOM=12\n";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end + 1 - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

bool Exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

TEST(ConfigFile, MissingFileIsCreatedWithAllDefaults) {
    TempDir dir(true);
    ConfigTable table;
    EXPECT_FALSE(table.Load());
    EXPECT_TRUE(table.SetDefaults());
    std::string written = ReadFileOr("quillo.cfg");
    EXPECT_EQ(DEFAULT_FILE, written);
    EXPECT_EQ(0u, written.rfind("LINESPACE=1\n", 0));
    EXPECT_FALSE(Exists("quillo.cfg.tmp"));
}

struct LoadCase {
    const char* name;
    std::string file;
    std::vector<std::pair<const char*, const char*>> values;  // key, expected value
    std::vector<std::string> writtenLines;                    // lines the rewrite must hold
    size_t writtenCount;                                      // lines in the rewrite
};

std::string Repeat(char c, size_t n) {
    return std::string(n, c);
}

std::vector<LoadCase> LoadCases() {
    static const std::string longValue = Repeat('a', 70);
    return {
        {"crlf", "MARGIN_LEFT=30\r\n", {{"MARGIN_LEFT", "30"}}, {"MARGIN_LEFT=30\n"}, 24},
        {"blanks round the equals sign",
         "ALIGN = justified\n",
         {{"ALIGN", "justified"}, {"ALIGN ", " justified"}},
         {"ALIGN=justified\n", "ALIGN = justified\n"},
         25},
        {"empty value", "MARGIN_TOP=\n", {{"MARGIN_TOP", ""}}, {"MARGIN_TOP=\n"}, 24},
        {"last of a duplicate key wins",
         "MARGIN_TOP=1\nMARGIN_TOP=2\n",
         {{"MARGIN_TOP", "2"}},
         {"MARGIN_TOP=2\n"},
         24},
        {"comments and blank lines are ignored",
         "# margins\n\n   \nLINESPACE=3\n",
         {{"LINESPACE", "3"}},
         {"LINESPACE=3\n"},
         24},
        {"lower-case key is another key",
         "margin_left=5\n",
         {{"MARGIN_LEFT", "12"}, {"margin_left", "5"}},
         {"margin_left=5\n", "MARGIN_LEFT=12\n"},
         25},
        // 100 characters: the first 79 bytes are one setting, the other 21
        // another one.
        {"line of 100 characters",
         "TITLEBAR=" + longValue + "MARGIN_LEFT=777777777\n",
         {{"TITLEBAR", longValue.c_str()}, {"MARGIN_LEFT", "777777777"}},
         {"TITLEBAR=" + longValue + "\n", "MARGIN_LEFT=777777777\n"},
         24},
        {"no final line feed",
         "ROTATION=1\nLINESPACE=4",
         {{"LINESPACE", "4"}, {"ROTATION", "1"}},
         {"LINESPACE=4\n"},
         24},
        {"value ends at a lone carriage return",
         "MARGIN_TOP=7\rjunk\n",
         {{"MARGIN_TOP", "7"}},
         {"MARGIN_TOP=7\n"},
         24},
        {"new key keeps text after a second equals sign",
         "X=a=b\n",
         {{"X", "a=b"}},
         {"X=a=b\n"},
         25},
        {"empty key", "=v\n", {{"", "v"}}, {"=v\n"}, 25},
    };
}

TEST(ConfigFile, LoadCases) {
    for (const LoadCase& c : LoadCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir(true);
        ASSERT_TRUE(WriteFile("quillo.cfg", c.file));
        ConfigTable table;
        EXPECT_TRUE(table.SetDefaults());
        for (const auto& kv : c.values) {
            SCOPED_TRACE(kv.first);
            const char* value = *table.Get(kv.first);
            ASSERT_NE(nullptr, value);
            EXPECT_STREQ(kv.second, value);
        }
        std::string written = ReadFileOr("quillo.cfg");
        std::vector<std::string> lines = Lines(written);
        EXPECT_EQ(c.writtenCount, lines.size()) << written;
        for (const std::string& line : c.writtenLines) {
            EXPECT_EQ(1, std::count(lines.begin(), lines.end(), line)) << line;
        }
        EXPECT_EQ(std::string::npos, written.find('\r'));
    }
}

TEST(ConfigFile, RewriteIsStable) {
    TempDir dir(true);
    ASSERT_TRUE(WriteFile("quillo.cfg", "ZZ=1\nMARGIN_LEFT=3\r\n# note\nALIGN = left\n"));
    {
        ConfigTable table;
        ASSERT_TRUE(table.SetDefaults());
    }
    std::string first = ReadFileOr("quillo.cfg");
    {
        ConfigTable table;
        ASSERT_TRUE(table.SetDefaults());
    }
    EXPECT_EQ(first, ReadFileOr("quillo.cfg"));
}

TEST(ConfigFile, NulBytesCutTheirPiece) {
    TempDir dir(true);
    static const char bytes[] = "LINE\0SPACE=9\nMARGIN_TOP=5\0junk\n\0ROTATION=2\nALIGN=left\n";
    std::string file(bytes, sizeof bytes - 1);
    ASSERT_TRUE(WriteFile("quillo.cfg", file));
    ConfigTable table;
    EXPECT_TRUE(table.SetDefaults());
    EXPECT_STREQ("1", *table.Get("LINESPACE"));  // no "=" before the NUL
    EXPECT_STREQ("5", *table.Get("MARGIN_TOP"));
    EXPECT_STREQ("0", *table.Get("ROTATION"));  // the piece starts with NUL
    EXPECT_STREQ("left", *table.Get("ALIGN"));
    EXPECT_EQ(24u, Lines(ReadFileOr("quillo.cfg")).size());
}

TEST(ConfigFile, BinaryBytesAreKeptAsText) {
    TempDir dir(true);
    std::string file = "\xff\xfe=\x80\x81\x7f\n";
    for (int c = 1; c < 256; c++)
        file += static_cast<char>(c);
    ASSERT_TRUE(WriteFile("quillo.cfg", file));
    {
        ConfigTable table;
        EXPECT_TRUE(table.SetDefaults());
        EXPECT_STREQ("\x80\x81\x7f", *table.Get("\xff\xfe"));
        EXPECT_STREQ("12", *table.Get("MARGIN_LEFT"));
    }
    // What was written reads back to the same file.
    std::string first = ReadFileOr("quillo.cfg");
    ConfigTable again;
    EXPECT_TRUE(again.SetDefaults());
    EXPECT_EQ(first, ReadFileOr("quillo.cfg"));
}

TEST(ConfigFile, VeryLongLinesAreReadInPieces) {
    TempDir dir(true);
    // 100000 bytes without a line feed, then a setting split at a piece edge.
    std::string file = Repeat('x', 100000) + "\n" + Repeat('=', 200) + "\nLINESPACE=6";
    ASSERT_TRUE(WriteFile("quillo.cfg", file));
    ConfigTable table;
    EXPECT_TRUE(table.SetDefaults());
    EXPECT_STREQ("6", *table.Get("LINESPACE"));
    // Each run of 79 "=" bytes is the empty key with the rest of its piece.
    EXPECT_STREQ(Repeat('=', 200 - 2 * 79 - 1).c_str(), *table.Get(""));
}

TEST(ConfigFile, LoadOfMissingFileChangesNothing) {
    TempDir dir(true);
    ConfigTable table;
    *table.Get("LINESPACE") = "1";
    EXPECT_FALSE(table.Load());
    EXPECT_STREQ("1", *table.Get("LINESPACE"));
    EXPECT_EQ(nullptr, table.m_copies);
}

TEST(ConfigFile, EndlessDeviceIsNotRead) {
    TempDir dir(true);
    ASSERT_EQ(0, symlink("/dev/zero", "quillo.cfg"));
    // Run in a child with an alarm, so that a reader that never stops fails
    // the test instead of hanging it.
    EXPECT_EXIT(
        {
            alarm(10);
            ConfigTable table;
            bool loaded = table.Load();
            exit(loaded ? 2 : 0);
        },
        testing::ExitedWithCode(0), "");
    ConfigTable table;
    table.m_fileName = ".";  // a directory
    EXPECT_FALSE(table.Load());
}

TEST(ConfigFile, FileNameCanPointElsewhere) {
    TempDir dir;
    std::string path = dir.File("other.cfg");
    ASSERT_TRUE(WriteFile(path, "ROTATION=3\n"));
    ConfigTable table;
    table.m_fileName = path.c_str();
    EXPECT_TRUE(table.SetDefaults());
    EXPECT_STREQ("3", *table.Get("ROTATION"));
    EXPECT_EQ(24u, Lines(ReadFileOr(path)).size());
}

TEST(ConfigFile, KeyWithoutValueIsNotWritten) {
    TempDir dir(true);
    ConfigTable table;
    table.Get("LOOKED_UP");
    *table.Get("SET") = "1";
    EXPECT_TRUE(table.Save());
    EXPECT_EQ("SET=1\n", ReadFileOr("quillo.cfg"));
}

// Save failures must leave the user's file exactly as it was and no
// temporary file behind, while the values in memory stay usable.

// Run as an unprivileged user (root may write anywhere), in a child so the
// test process keeps its rights: the directory of the settings file is
// readable but not writable.
TEST(ConfigSave, UnwritableDirectoryKeepsValuesInMemory) {
    TempDir dir(true);
    ASSERT_TRUE(WriteFile("quillo.cfg", "MARGIN_LEFT=40\n"));
    ASSERT_EQ(0, chmod(".", 0555));
    ASSERT_EQ(0, chmod("quillo.cfg", 0444));
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && setuid(65534) != 0) exit(3);
            ConfigTable table;
            bool saved = table.SetDefaults();
            bool kept = strcmp("40", *table.Get("MARGIN_LEFT")) == 0 &&
                        strcmp("books/", *table.Get("BOOK_DIR")) == 0;
            exit(saved ? 1 : kept ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ("MARGIN_LEFT=40\n", ReadFileOr("quillo.cfg"));
    chmod(".", 0755);
}

TEST(ConfigSave, MissingDirectoryFails) {
    TempDir dir(true);
    ConfigTable table;
    table.m_fileName = "no-such-dir/quillo.cfg";
    *table.Get("A") = "1";
    EXPECT_FALSE(table.Save());
    EXPECT_FALSE(Exists("no-such-dir"));
}

TEST(ConfigSave, FailedRenameLeavesNoTemporaryFile) {
    TempDir dir(true);
    ASSERT_EQ(0, mkdir("quillo.cfg", 0755));  // cannot be replaced by a file
    ConfigTable table;
    EXPECT_FALSE(table.SetDefaults());
    EXPECT_FALSE(Exists("quillo.cfg.tmp"));
    struct stat st;
    ASSERT_EQ(0, stat("quillo.cfg", &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(ConfigSave, WriteFailingHalfWayKeepsTheOldFile) {
    TempDir dir(true);
    const std::string old = "MARGIN_LEFT=40\n";
    ASSERT_TRUE(WriteFile("quillo.cfg", old));
    ConfigTable table;
    for (const ConfigDefault& d : CONFIG_DEFAULTS)
        *table.Get(d.key) = d.value;

    // A file size limit of 64 bytes stands in for a full disk: the write
    // stops in the middle of the table.
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    struct rlimit small = saved;
    small.rlim_cur = 64;
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    bool saved_ok = table.Save();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(old, ReadFileOr("quillo.cfg"));
    EXPECT_FALSE(Exists("quillo.cfg.tmp"));
}

TEST(ConfigSave, RewriteKeepsPermissionBits) {
    TempDir dir(true);
    ASSERT_TRUE(WriteFile("quillo.cfg", "MARGIN_LEFT=40\n"));
    ASSERT_EQ(0, chmod("quillo.cfg", 0600));
    ConfigTable table;
    EXPECT_TRUE(table.SetDefaults());
    struct stat st;
    ASSERT_EQ(0, stat("quillo.cfg", &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(24u, Lines(ReadFileOr("quillo.cfg")).size());
}

}  // namespace

// A settings file kept elsewhere and linked in stays linked, and a link
// planted where a fixed temporary name would be is never written through.
TEST(ConfigSave, LinkedFileIsRewrittenInPlace) {
    TempDir dir(true);
    ASSERT_EQ(0, mkdir("real", 0755));
    ASSERT_TRUE(WriteFile("real/q.cfg", "MARGIN_LEFT=30\n"));
    ASSERT_EQ(0, symlink("real/q.cfg", "quillo.cfg"));
    ASSERT_TRUE(WriteFile("victim", "untouched"));
    ASSERT_EQ(0, symlink("victim", "quillo.cfg.tmp"));
    ConfigTable table;
    EXPECT_TRUE(table.SetDefaults());
    struct stat link;
    ASSERT_EQ(0, lstat("quillo.cfg", &link));
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    std::string text = ReadFileOr("real/q.cfg");
    EXPECT_NE(std::string::npos, text.find("MARGIN_LEFT=30\n"));
    EXPECT_NE(std::string::npos, text.find("BOOK_DIR=books/\n"));
    EXPECT_EQ("untouched", ReadFileOr("victim"));
}

// quillo.cfg(5) shows every setting as the rewritten file holds it,
// KEY=default, above its meaning; the tab of the title bar's default is
// written there as "\t" and its closing blank cannot show.
TEST(SettingsManual, ThePageShowsEveryDefault) {
    std::string page = std::string(QUILLO_SOURCE_DIR) + "/docs/man/quillo.cfg.5";
    std::string command = "LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l '" + page + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::vector<std::string> lines;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) {
        std::string line = buffer;
        size_t first = line.find_first_not_of(" \n");
        size_t last = line.find_last_not_of(" \n");
        lines.push_back(first == std::string::npos ? "" : line.substr(first, last - first + 1));
    }
    ASSERT_EQ(0, pclose(pipe)) << command;
    for (const ConfigDefault& setting : CONFIG_DEFAULTS) {
        std::string shown = std::string(setting.key) + "=" + setting.value;
        for (size_t tab; (tab = shown.find('\t')) != std::string::npos;)
            shown.replace(tab, 1, "\\t");
        shown.erase(shown.find_last_not_of(' ') + 1);
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), shown))
            << shown << " is not a line of " << page;
    }
}
