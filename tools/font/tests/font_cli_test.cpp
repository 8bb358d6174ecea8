// quillo-font as a user runs it: the default fonts the build made, clear
// errors with a non-zero status, no partial font left behind, the dump and
// the proof sheet.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "font_image.h"
#include "font_test_support.h"
#include "png_read.h"
#include "test_support.h"

namespace {

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

RunResult RunFont(const std::vector<std::string>& args) {
    TempDir capture;
    std::string command = Quote(QUILLO_FONT_BIN);
    for (const std::string& arg : args)
        command += " " + Quote(arg);
    command += " >" + capture.File("out") + " 2>" + capture.File("err");
    int raw = system(command.c_str());
    RunResult run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFileOr(capture.File("out"));
    run.err = ReadFileOr(capture.File("err"));
    return run;
}

TEST(FontCli, TheBuildMadeTheDefaultFonts) {
    const std::string dir = std::string(QUILLO_BINARY_DIR) + "/demo/fonts/";
    struct {
        const char* name;
        int height;
        bool fixed;
    } fonts[] = {
        {"arial14", 16, false}, {"arial14i", 16, false}, {"arial14b", 16, false},
        {"arial18", 21, false}, {"arial18i", 21, false}, {"arial18b", 21, false},
        {"arial24", 28, false}, {"arial24i", 28, false}, {"arial24b", 28, false},
        {"cour14", 17, true},
    };
    for (const auto& f : fonts) {
        Font* font = KeepFont(LoadFont(f.name, dir.c_str()));
        ASSERT_NE(font, nullptr) << f.name << " in " << dir;
        EXPECT_EQ(font->height, f.height) << f.name;
        EXPECT_EQ(font->offsets == nullptr, f.fixed) << f.name;
        EXPECT_FALSE(font->flags & FONT_BOLD) << f.name << ": real bold faces need no emulation";
    }
}

TEST(FontCli, BadArgumentsFailClearlyAndWriteNothing) {
    TempDir dir;
    std::string out = dir.File("out.font");
    std::string notFace = dir.File("notes.txt");
    ASSERT_TRUE(WriteFile(notFace, "plain text\n"));
    std::string regular = FacePath("LiberationSans-Regular.ttf");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{}, 2, "usage:"},
        {{"--size", "14", regular}, 2, "expected a FACE and an OUTPUT.font"},
        {{regular, out}, 2, "--size is required"},
        {{"--size", "big", regular, out}, 2, "is not a pixel count"},
        {{"--size"}, 2, "option '--size' requires an argument"},
        {{"--frobnicate", regular, out}, 2, "unrecognized option '--frobnicate'"},
        {{"--size=14", "--ranges", "0x41-", regular, out}, 2, "bad range \"0x41-\""},
        {{"--size", "14", "--fixed", "--ranges", "ascii", regular, out}, 2, "does not apply"},
        {{"--size", "2", regular, out}, 1, "size 2 px is out of range (4 to 255)"},
        {{"--size", "300", regular, out}, 1, "out of range"},
        {{"--size", "14", dir.File("gone.ttf"), out}, 1, "cannot open face"},
        {{"--size", "14", notFace, out}, 1, "is not a face FreeType can read"},
        {{"--size", "14", "--style", "Italic", regular, out}, 1, "(it holds: Regular)"},
        {{"--size", "14", regular, dir.File("no/dir/out.font")}, 1, "cannot write"},
        {{"--dump", dir.File("gone.font")}, 1, "cannot open"},
        {{"--dump", notFace}, 1, "is not a font file the viewer can load"},
        {{"--bmp", dir.File("x.bmp")}, 2, "--bmp goes with --dump"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        RunResult run = RunFont(c.args);
        EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << line << "\n" << run.err;
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"notes.txt"}) << line;
    }
}

// The command-line convention the three programs share: help and version
// on standard output with status 0, a one-line complaint and the usage on
// standard error with status 2, values after "=" or as the next argument,
// "--" ending the options.
TEST(FontCli, CommandLineConvention) {
    TempDir dir;
    std::string regular = FacePath("LiberationSans-Regular.ttf");
    const std::string usage = "usage: quillo-font --size PX";
    const struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;    // a part of standard output, or "" for none at all
        const char* err;    // how standard error begins; "" for no output, null unchecked
        const char* wrote;  // a file the run made in dir, or null
    } cases[] = {
        {{"--help"}, 0, usage, "", nullptr},
        {{"-h"}, 0, usage, "", nullptr},
        {{"--size", "14", "--help", regular}, 0, usage, "", nullptr},
        {{"--version"}, 0, "quillo-font " QUILLO_VERSION "\n", "", nullptr},
        {{"--frobnicate"}, 2, "", "quillo-font: unrecognized option '--frobnicate'", nullptr},
        {{"-x"}, 2, "", "quillo-font: invalid option -- 'x'", nullptr},
        {{"--bold=yes", "--size", "14", regular, dir.File("a.font")},
         2,
         "",
         "quillo-font: option '--bold' doesn't allow an argument",
         nullptr},
        {{regular, dir.File("a.font"), "--size"},
         2,
         "",
         "quillo-font: option '--size' requires an argument",
         nullptr},
        {{"--size=14", regular, dir.File("eq.font")},
         0,
         "eq.font: Liberation Sans",
         nullptr,
         "eq.font"},
        {{regular, "--size", "14", dir.File("after.font")},
         0,
         "after.font:",
         nullptr,
         "after.font"},
        {{"--size", "14", "--", regular, "-dash.font"}, 0, "-dash.font:", nullptr, "-dash.font"},
        {{"--size", "14", "--", "--help", "x.font"},
         1,
         "",
         "quillo-font: cannot open face",
         nullptr},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        // "-dash.font" is written into the working directory of the run.
        std::string command = "cd " + Quote(dir.path()) + " && " + Quote(QUILLO_FONT_BIN);
        for (const std::string& a : c.args)
            command += " " + Quote(a);
        command += " >" + Quote(dir.File("stdout")) + " 2>" + Quote(dir.File("stderr"));
        int raw = system(command.c_str());
        int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::string out = ReadFileOr(dir.File("stdout"));
        std::string err = ReadFileOr(dir.File("stderr"));
        EXPECT_EQ(status, c.status) << line << "\n" << err;
        if (c.out.empty()) {
            EXPECT_EQ(out, "") << line;
        } else {
            EXPECT_NE(out.find(c.out), std::string::npos) << line << "\n" << out;
        }
        if (c.err && !*c.err) {
            EXPECT_EQ(err, "") << line;
        } else if (c.err) {
            EXPECT_EQ(err.compare(0, strlen(c.err), c.err), 0) << line << "\n" << err;
        }
        if (c.status == 2) {  // the usage follows the complaint
            EXPECT_NE(err.find("\n" + usage), std::string::npos) << line << "\n" << err;
        }
        std::vector<std::string> made = Entries(dir.path());
        made.erase(
            std::remove_if(made.begin(), made.end(),
                           [](const std::string& n) { return n == "stdout" || n == "stderr"; }),
            made.end());
        EXPECT_EQ(made, c.wrote ? std::vector<std::string>{c.wrote} : std::vector<std::string>{})
            << line;
        if (c.wrote) {
            EXPECT_NE(KeepFont(LoadFontFile(dir.File(c.wrote).c_str())), nullptr) << line;
            remove(dir.File(c.wrote).c_str());
        }
    }
}

TEST(FontCli, AFailedCompileLeavesTheOldFontInPlace) {
    TempDir dir;
    std::string out = dir.File("arial.font");
    ASSERT_TRUE(WriteFile(out, "old font"));
    // At 160 px the default ranges need more than 65535 columns.
    RunResult run = RunFont({"--size", "160", FacePath("LiberationSans-Regular.ttf"), out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("columns"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileOr(out), "old font");
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"arial.font"});

    run = RunFont({"--size", "14", FacePath("LiberationSans-Regular.ttf"), out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Liberation Sans Regular 14 px, proportional"), std::string::npos)
        << run.out;
    EXPECT_NE(KeepFont(LoadFontFile(out.c_str())), nullptr);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"arial.font"});
}

TEST(FontCli, DumpShowsHeaderRunsAndStrip) {
    TempDir dir;
    std::string out = dir.File("small.font");
    RunResult made = RunFont({"--size", "14", "--ranges", "0x41-0x5A,U+00E9,U+2014",
                              FacePath("LiberationSans-Regular.ttf"), out});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string bmp = dir.File("strip.bmp");
    RunResult dump = RunFont({"--dump", out, "--bmp", bmp});
    ASSERT_EQ(dump.status, 0) << dump.err;
    Font* font = KeepFont(LoadFontFile(out.c_str()));
    ASSERT_NE(font, nullptr);
    for (const std::string& line :
         {std::string("font      small.font\n"), std::string("height    16\n"),
          "stride    " + std::to_string(font->stride) + "\n", std::string("runs      3\n"),
          std::string("          U+0041-U+005A 26\n"), std::string("          U+00E9-U+00E9 1\n"),
          std::string("          U+2014-U+2014 1\n"), std::string("glyphs    28\n")}) {
        EXPECT_NE(dump.out.find(line), std::string::npos) << line << "in\n" << dump.out;
    }
    // An 8-bit BMP as wide as the stride and as high as the font.
    std::string bytes = ReadFileOr(bmp);
    ASSERT_GT(bytes.size(), 54u);
    auto at32 = [&](size_t i) {
        return int(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]) << 16);
    };
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(at32(18), font->stride);
    EXPECT_EQ(at32(22), font->height);
    EXPECT_EQ(uint8_t(bytes[28]), 8);
    EXPECT_EQ(bytes.size(), size_t(at32(2)));

    // The same strip as PNG: grey, ink dark on white, byte for byte the
    // font's coverage.
    std::string png = dir.File("strip.png");
    dump = RunFont({"--dump", out, "--bmp=" + png});
    ASSERT_EQ(dump.status, 0) << dump.err;
    Picture strip;
    std::string error;
    ASSERT_TRUE(ReadPng(png.c_str(), &strip, &error)) << error;
    EXPECT_EQ(strip.width, font->stride);
    EXPECT_EQ(strip.height, font->height);
    EXPECT_FALSE(strip.colour);
    std::vector<uint8_t> expected;
    for (int i = 0; i < font->stride * font->height; i++)
        expected.push_back(uint8_t(255 - font->bitmap[i]));
    EXPECT_TRUE(strip.pixels == expected);
}

// A packed font (--packed) says so in its dump, and its strip picture is
// the 8-bit font's, byte for byte: the dump unpacks every glyph.
TEST(FontCli, APackedFontDumpsTheStripOfItsEightBitForm) {
    TempDir dir;
    std::string plain = dir.File("plain.font"), packed = dir.File("packed.font");
    for (const std::string& out : {plain, packed}) {
        std::vector<std::string> args = {"--size", "14", "--ranges", "0x41-0x5A,U+00E9,U+2014",
                                         FacePath("LiberationSans-Regular.ttf"), out};
        if (out == packed) args.insert(args.begin(), "--packed");
        RunResult made = RunFont(args);
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(made.out.find(", packed") != std::string::npos, out == packed) << made.out;
    }
    EXPECT_LT(ReadFileOr(packed).size(), ReadFileOr(plain).size());
    std::vector<Picture> strips(2);
    for (int i = 0; i < 2; i++) {
        std::string png = dir.File(i ? "packed.png" : "plain.png");
        RunResult dump = RunFont({"--dump", i ? packed : plain, "--bmp", png});
        ASSERT_EQ(dump.status, 0) << dump.err;
        EXPECT_EQ(dump.out.find("FONT_PACKED") != std::string::npos, i == 1) << dump.out;
        EXPECT_EQ(dump.out.find("packed    ") != std::string::npos, i == 1) << dump.out;
        std::string error;
        ASSERT_TRUE(ReadPng(png.c_str(), &strips[i], &error)) << error;
    }
    EXPECT_EQ(strips[1].width, strips[0].width);
    EXPECT_EQ(strips[1].height, strips[0].height);
    EXPECT_TRUE(strips[1].pixels == strips[0].pixels);
    // Fixed cells cannot be packed.
    RunResult fixed = RunFont({"--size", "14", "--fixed", "--packed",
                               FacePath("LiberationMono-Regular.ttf"), dir.File("cells.font")});
    EXPECT_EQ(fixed.status, 2);
    EXPECT_NE(fixed.err.find("--packed"), std::string::npos) << fixed.err;
}

TEST(FontCli, ProofSetsTheFontsOnAPage) {
    TempDir dir;
    std::string font = dir.File("f.font");
    ASSERT_EQ(RunFont({"--size", "18", FacePath("LiberationSans-Italic.ttf"), font}).status, 0);
    std::string page = dir.File("page.bmp");
    RunResult run = RunFont({"--proof", page, font, font});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string bytes = ReadFileOr(page);
    ASSERT_GT(bytes.size(), 54u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    // Some pixels are ink, most are paper.
    size_t dark = 0;
    for (size_t i = 54; i < bytes.size(); i++)
        dark += uint8_t(bytes[i]) < 128;
    EXPECT_GT(dark, 1000u);
    EXPECT_LT(dark, bytes.size() / 4);

    // The name ending in .png makes the same page a PNG: 600 x 680 in
    // colour, every pixel as in the BMP (rows bottom first there, stored
    // blue, green, red, 1800 bytes a row with no padding).
    std::string png = dir.File("page.PNG");
    run = RunFont({"--proof", png, font, font});
    ASSERT_EQ(run.status, 0) << run.err;
    Picture picture;
    std::string error;
    ASSERT_TRUE(ReadPng(png.c_str(), &picture, &error)) << error;
    ASSERT_EQ(picture.width, 600);
    ASSERT_EQ(picture.height, 680);
    ASSERT_TRUE(picture.colour);
    ASSERT_EQ(bytes.size(), 54u + 600 * 680 * 3);
    size_t differ = 0;
    for (int y = 0; y < 680; y++) {
        for (int x = 0; x < 600; x++) {
            const uint8_t* rgb = &picture.pixels[(size_t(y) * 600 + x) * 3];
            size_t at = 54 + (size_t(679 - y) * 600 + x) * 3;
            differ += rgb[0] != uint8_t(bytes[at + 2]) || rgb[1] != uint8_t(bytes[at + 1]) ||
                      rgb[2] != uint8_t(bytes[at]);
        }
    }
    EXPECT_EQ(differ, 0u);
}

}  // namespace
