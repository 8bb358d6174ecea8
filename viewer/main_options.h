// The viewer's command line: quillo [--library | --directory=DIR] [FILE].
// Everything here runs before the window opens, and every failure is one
// line on standard error.
#pragma once

#include <stdio.h>

#include <string>

const char VIEWER_NAME[] = "quillo";
const int OPTIONS_CONTINUE = -1;  // ParseViewerOptions: start the viewer
const int EXIT_USAGE = 2;         // an unknown option, a missing value, too many operands

struct ViewerOptions {
    std::string book;       // FILE, or empty for the menu
    std::string directory;  // --directory: the working directory to change into
    bool library = false;   // --library: $XDG_DATA_HOME/quillo, made and seeded
};

// Parses argv with getopt_long. -h/--help prints the usage to out and
// gives 0; --version "quillo VERSION" to out and 0; getopt's message or a
// line of our own, then the usage, to err and EXIT_USAGE. Otherwise fills
// *options and gives OPTIONS_CONTINUE.
int ParseViewerOptions(int argc, char** argv, ViewerOptions* options, FILE* out, FILE* err);

// $XDG_DATA_HOME/quillo when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/quillo. Empty when neither can be found.
std::string LibraryDirectory();

// The installed fonts beside the running program: PREFIX/share/quillo/fonts
// for PREFIX/bin/quillo, else demo/fonts beside a program run from its
// build directory. Empty when neither exists.
std::string InstalledFontDirectory();

// Makes dir with its missing parents and, when it holds no quillo.cfg,
// writes one naming fontDir (when not empty) and the book directory
// "books/", which it also makes. False with the reason.
bool PrepareLibrary(const std::string& dir, const std::string& fontDir, std::string* error);

// The checks and changes before the window opens: FILE a readable regular
// file (made absolute when the working directory changes), the working
// directory, and an X display unless SDL_VIDEODRIVER names a driver.
// 0 to go on, else the exit status after one line on standard error.
int PrepareViewer(ViewerOptions* options);

// main: options, the checks, then the viewer.
int ViewerMain(int argc, char** argv);
