// The viewer's command line: a table of command lines through the parser,
// the checks before the window opens (the book named, the working
// directory, a display), the library directory, and the real program for
// the cases that must not open a window.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "viewer/main_options.h"
#include "test_support.h"

namespace {

struct Parsed {
    int status;
    std::string out;
    std::string err;
    ViewerOptions options;
};

Parsed Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quillo");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    Parsed parsed;
    FILE* out = tmpfile();
    testing::internal::CaptureStderr();
    parsed.status = ParseViewerOptions((int)args.size(), argv.data(), &parsed.options, out, stderr);
    parsed.err = testing::internal::GetCapturedStderr();
    rewind(out);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, out)) > 0)
        parsed.out.append(buf, n);
    fclose(out);
    return parsed;
}

const char USAGE_START[] = "Usage: quillo [OPTION]... [FILE]\n";

TEST(ViewerOptions, TableOfCommandLines) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;  // the start of standard output
        const char* err;  // the start of standard error
        const char* book;
        const char* directory;
        bool library;
    };
    const Case cases[] = {
        {{}, OPTIONS_CONTINUE, "", "", "", "", false},
        {{"-h"}, 0, USAGE_START, "", "", "", false},
        {{"--help"}, 0, USAGE_START, "", "", "", false},
        {{"--help", "--frob"}, 0, USAGE_START, "", "", "", false},
        {{"--version"}, 0, "quillo " QUILLO_VERSION "\n", "", "", "", false},
        {{"books/a.epub"}, OPTIONS_CONTINUE, "", "", "books/a.epub", "", false},
        {{"--library", "a.fb2"}, OPTIONS_CONTINUE, "", "", "a.fb2", "", true},
        {{"a.fb2", "--library"}, OPTIONS_CONTINUE, "", "", "a.fb2", "", true},
        {{"--directory=lib", "a.txt"}, OPTIONS_CONTINUE, "", "", "a.txt", "lib", false},
        {{"--directory", "lib"}, OPTIONS_CONTINUE, "", "", "", "lib", false},
        {{"-C", "lib"}, OPTIONS_CONTINUE, "", "", "", "lib", false},
        {{"-Clib"}, OPTIONS_CONTINUE, "", "", "", "lib", false},
        {{"--dir=lib"}, OPTIONS_CONTINUE, "", "", "", "lib", false},
        {{"--", "--help"}, OPTIONS_CONTINUE, "", "", "--help", "", false},
        {{"--", "-"}, OPTIONS_CONTINUE, "", "", "-", "", false},
        {{"--frob"},
         EXIT_USAGE,
         "",
         "quillo: unrecognized option '--frob'\nUsage: ",
         "",
         "",
         false},
        {{"-x"}, EXIT_USAGE, "", "quillo: invalid option -- 'x'\nUsage: ", "", "", false},
        {{"--directory"},
         EXIT_USAGE,
         "",
         "quillo: option '--directory' requires an argument\nUsage: ",
         "",
         "",
         false},
        {{"-C"},
         EXIT_USAGE,
         "",
         "quillo: option requires an argument -- 'C'\nUsage: ",
         "",
         "",
         false},
        {{"--version=2"},
         EXIT_USAGE,
         "",
         "quillo: option '--version' doesn't allow an argument\nUsage: ",
         "",
         "",
         false},
        {{"a.txt", "b.txt"}, EXIT_USAGE, "", "quillo: one FILE at most\nUsage: ", "", "", false},
        {{"--library", "-C", "x"},
         EXIT_USAGE,
         "",
         "quillo: --library and --directory exclude each other\n",
         "",
         "",
         false},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args)
            line += " " + arg;
        Parsed parsed = Parse(c.args);
        EXPECT_EQ(c.status, parsed.status) << line;
        EXPECT_EQ(0u, parsed.out.rfind(c.out, 0)) << line << ": " << parsed.out;
        EXPECT_EQ(0u, parsed.err.rfind(c.err, 0)) << line << ": " << parsed.err;
        if (*c.out == '\0') {
            EXPECT_EQ("", parsed.out) << line;
        }
        if (*c.err == '\0') {
            EXPECT_EQ("", parsed.err) << line;
        }
        if (c.status == EXIT_USAGE) {
            EXPECT_NE(std::string::npos, parsed.err.find(USAGE_START)) << line;
            EXPECT_EQ(parsed.err.find('\n') + 1, parsed.err.find(USAGE_START))
                << line << ": one line, then the usage";
        }
        if (c.status == OPTIONS_CONTINUE) {
            EXPECT_EQ(c.book, parsed.options.book) << line;
            EXPECT_EQ(c.directory, parsed.options.directory) << line;
            EXPECT_EQ(c.library, parsed.options.library) << line;
        }
    }
}

// The environment a test changes, put back afterwards.
class SavedEnvironment {
public:
    explicit SavedEnvironment(std::vector<const char*> names) {
        for (const char* name : names) {
            const char* value = getenv(name);
            m_saved.push_back({name, value ? value : "", value != nullptr});
        }
    }
    ~SavedEnvironment() {
        for (const Saved& s : m_saved) {
            if (s.set) {
                setenv(s.name, s.value.c_str(), 1);
            } else {
                unsetenv(s.name);
            }
        }
    }

private:
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> m_saved;
};

class Prepare : public testing::Test {
protected:
    Prepare() : m_dir(true), m_env({"SDL_VIDEODRIVER", "DISPLAY", "XDG_DATA_HOME", "HOME"}) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    int Run(ViewerOptions* options) {
        testing::internal::CaptureStderr();
        int status = PrepareViewer(options);
        m_err = testing::internal::GetCapturedStderr();
        return status;
    }
    static std::string Cwd() {
        char cwd[PATH_MAX];
        return getcwd(cwd, sizeof cwd) ? cwd : "";
    }

    TempDir m_dir;
    SavedEnvironment m_env;
    std::string m_err;
};

TEST_F(Prepare, BookThatCannotBeOpenedEndsBeforeTheWindow) {
    mkdir("books", 0755);
    mkfifo("books/pipe.txt", 0644);
    ASSERT_TRUE(WriteFile("books/locked.epub", "x"));
    chmod("books/locked.epub", 0);
    ASSERT_TRUE(WriteFile("books/notes.md", "# not a book\n"));
    ASSERT_TRUE(WriteFile("books/Tale.TXT", "a text, but its name makes it a container\n"));
    bool root = geteuid() == 0;
    struct Case {
        const char* book;
        const char* err;
    };
    const Case cases[] = {
        {"books/none.epub", "quillo: books/none.epub: No such file or directory\n"},
        {"books", "quillo: books: Is a directory\n"},
        {"books/pipe.txt", "quillo: books/pipe.txt: not a regular file\n"},
        {"books/locked.epub", root ? "" : "quillo: books/locked.epub: Permission denied\n"},
        {"books/notes.md",
         "Opening books/notes.md\nquillo: books/notes.md: not a book the viewer can open\n"},
        {"books/Tale.TXT",
         "Opening books/Tale.TXT\nquillo: books/Tale.TXT: not a book the viewer can open\n"},
    };
    for (const Case& c : cases) {
        ViewerOptions options;
        options.book = c.book;
        int status = Run(&options);
        EXPECT_EQ(*c.err ? 1 : 0, status) << c.book;
        EXPECT_EQ(c.err, m_err) << c.book;
    }
}

TEST_F(Prepare, RelativeBookStillNamedAfterTheDirectoryChange) {
    mkdir("books", 0755);
    mkdir("elsewhere", 0755);
    ASSERT_TRUE(WriteFile("books/a.txt", "Hello.\n"));
    std::string start = Cwd();
    ViewerOptions options;
    options.book = "books/a.txt";
    options.directory = "elsewhere";
    ASSERT_EQ(0, Run(&options)) << m_err;
    EXPECT_EQ(start + "/elsewhere", Cwd());
    EXPECT_EQ(start + "/books/a.txt", options.book);
    EXPECT_EQ(0, access(options.book.c_str(), R_OK));

    ViewerOptions missing;
    missing.directory = start + "/nowhere";
    EXPECT_EQ(1, Run(&missing));
    EXPECT_EQ("quillo: cannot change to " + start + "/nowhere: No such file or directory\n", m_err);
}

TEST_F(Prepare, NoDisplayUnlessADriverIsChosen) {
    ViewerOptions options;
    unsetenv("DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(1, Run(&options));
    EXPECT_EQ("no display: set DISPLAY, or run under xvfb-run\n", m_err);
    setenv("DISPLAY", ":9999", 1);  // set, but no server answers there
    EXPECT_EQ(1, Run(&options));
    EXPECT_EQ("no display: set DISPLAY, or run under xvfb-run\n", m_err);
    ViewerOptions library;
    library.library = true;
    setenv("XDG_DATA_HOME", (Cwd() + "/data").c_str(), 1);
    EXPECT_EQ(1, Run(&library));
    EXPECT_NE(0, access("data", F_OK)) << "nothing is made for a run that cannot start";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_EQ(0, Run(&options)) << "the user's own driver is left to SDL";
    EXPECT_EQ("", m_err);
}

TEST_F(Prepare, LibraryInTheDataHome) {
    std::string home = Cwd();
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(home + "/.local/share/quillo", LibraryDirectory());
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(home + "/.local/share/quillo", LibraryDirectory()) << "a relative path is ignored";
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    EXPECT_EQ(home + "/data/quillo", LibraryDirectory());

    ASSERT_TRUE(WriteFile("a.epub", "x"));
    ViewerOptions options;
    options.library = true;
    options.book = "a.epub";
    ASSERT_EQ(0, Run(&options)) << m_err;
    EXPECT_EQ(home + "/data/quillo", Cwd());
    EXPECT_EQ(home + "/a.epub", options.book);
    std::string config;
    ASSERT_TRUE(ReadFile("quillo.cfg", &config));
    EXPECT_NE(std::string::npos, config.find("BOOK_DIR=books/\n")) << config;
    struct stat info;
    ASSERT_EQ(0, stat("books", &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    ASSERT_EQ(0, stat((home + "/data").c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 0777) << "a data home made here is private";
}

TEST_F(Prepare, LibrarySeedsItsSettingsOnce) {
    std::string dir = Cwd() + "/lib/quillo";
    std::string error;
    ASSERT_TRUE(PrepareLibrary(dir, "/opt/fonts/", &error)) << error;
    EXPECT_EQ("FONT_DIR=/opt/fonts/\nBOOK_DIR=books/\nLIBRARY_VIEW=1\n", ReadFileOr(dir + "/quillo.cfg"));
    ASSERT_TRUE(WriteFile(dir + "/quillo.cfg", "ROTATION=1\n"));
    ASSERT_TRUE(PrepareLibrary(dir, "/other/fonts/", &error));
    EXPECT_EQ("ROTATION=1\n", ReadFileOr(dir + "/quillo.cfg")) << "the user's settings stand";

    ASSERT_TRUE(WriteFile("plain", "a file"));
    EXPECT_FALSE(PrepareLibrary(Cwd() + "/plain/quillo", "", &error));
    EXPECT_NE(std::string::npos, error.find("plain/quillo")) << error;
}

// The program itself: help and version need no display and open no window.
TEST(ViewerProgram, HelpAndVersionWithoutADisplay) {
    TempDir dir;
    struct Case {
        const char* args;
        int status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"--help", 0, USAGE_START, ""},
        {"--version", 0, "quillo " QUILLO_VERSION "\n", ""},
        {"--frob", EXIT_USAGE, "", "unrecognized option '--frob'"},
        {"", 1, "", "no display: set DISPLAY, or run under xvfb-run\n"},
        {"no-such-book.epub", 1, "", "quillo: no-such-book.epub: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        std::string out = dir.File("out"), err = dir.File("err");
        std::string command = "cd '" + dir.path() + "' && env -u DISPLAY -u SDL_VIDEODRIVER '" +
                              QUILLO_BINARY_DIR "/quillo' " + c.args + " >'" + out + "' 2>'" + err +
                              "'";
        int status = system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.args;
        EXPECT_EQ(c.status, WEXITSTATUS(status)) << c.args;
        std::string gotOut = ReadFileOr(out), gotErr = ReadFileOr(err);
        EXPECT_EQ(0u, gotOut.rfind(c.out, 0)) << c.args << ": " << gotOut;
        if (*c.out == '\0') {
            EXPECT_EQ("", gotOut) << c.args;
        }
        EXPECT_NE(std::string::npos, gotErr.find(c.err)) << c.args << ": " << gotErr;
        if (*c.err == '\0') {
            EXPECT_EQ("", gotErr) << c.args;
        }
        EXPECT_NE(0, access(dir.File("quillo.cfg").c_str(), F_OK)) << c.args << ": nothing started";
    }
}

}  // namespace
