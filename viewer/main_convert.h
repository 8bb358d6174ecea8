// Conversion of one book of another format in a child process, so that the
// window keeps answering while it runs and a conversion that never ends,
// grows without bound or crashes (inside libmobi or libxml2 as much as in
// our own code) is stopped or contained: the child sets the conversion
// budget on itself (import/conversion_budget.h), converts, and sends the
// book back through a pipe; the parent reads the pipe while it draws the
// progress and reads the window's events.
//
// A thread with a budget checked in every loop would reach only our own
// loops: the decoders of the libraries would still run unchecked, and a
// fault would still take the window with it.
// The pipe carries the records of import/conversion_record.h; the child
// ends with status 0 once it has written its result.
#pragma once

#include <stdint.h>

#include <string>

#include "import/conversion_budget.h"
#include "import/import.h"

// Converts the file at path (format as ImportBookFile takes it), telling
// progress when given. The importer in production; tests put converters of
// their own in.
typedef bool (*BookConverter)(const char* path, ImportFormat format, ImportedBook* book,
                              std::string* error, const ImportProgress* progress);

// The importer as the viewer runs it: ImportBookFile with the break points
// of ImportOptions{} in words, or with none (the setting HYPHENATE=0). The
// child of ConvertInChild runs it, so the choice reaches the conversion
// with the converter.
bool ImportHyphenated(const char* path, ImportFormat format, ImportedBook* book,
                      std::string* error, const ImportProgress* progress);
bool ImportUnhyphenated(const char* path, ImportFormat format, ImportedBook* book,
                        std::string* error, const ImportProgress* progress);

// The parent looks at the window this often while the child works, and
// shows the progress at most this often. It first looks once the child
// has worked for CONVERSION_FIRST_ASK_MS: keys typed before then are left
// for what follows, so that a book converted at once takes them as if
// there had been no conversion.
const int CONVERSION_POLL_MS = 50;
const int CONVERSION_FIRST_ASK_MS = 300;
const int CONVERSION_REDRAW_MS = 250;
// The pipe's size asked for, and the most read from it at once.
const int CONVERSION_PIPE_BYTES = 1 << 20;
// A child still running after this many times its processor budget in
// seconds is waiting for something that will not come, and is stopped.
const int CONVERSION_WAIT_FACTOR = 4;
// The child's status when its allocation failed under the budget.
const int CONVERSION_EXIT_OVER_BUDGET = 3;

enum ConversionEnd {
    CONVERSION_DONE,         // *book holds the book
    CONVERSION_REFUSED,      // the converter refused the book: *error holds its line
    CONVERSION_OVER_BUDGET,  // stopped by the budget
    CONVERSION_CRASHED,      // the child ended without a result (a fault, a signal)
    CONVERSION_CANCELLED,    // the watcher asked to stop: the child was ended
    CONVERSION_QUIT,         // the watcher asked to quit: the child was ended
};

enum WatchAnswer {
    WATCH_GO_ON,
    WATCH_CANCEL,
    WATCH_QUIT,
};

// What the parent does while it waits. show gets the share done in percent
// (0 first, then whenever it grew, at most every CONVERSION_REDRAW_MS);
// ask is asked about every CONVERSION_POLL_MS, from CONVERSION_FIRST_ASK_MS
// on, whether to go on.
struct ConversionWatch {
    void (*show)(void* context, int percent);
    WatchAnswer (*ask)(void* context);
    void* context;
};

// Runs convert(path, IMPORT_NONE, ...) in a child process under budget
// and waits for it under watch. Only the child runs the converter; nothing
// is written to any file. On every end but CONVERSION_DONE *book is empty.
ConversionEnd ConvertInChild(const char* path, BookConverter convert,
                             const ConversionBudget& budget, const ConversionWatch& watch,
                             ImportedBook* book, std::string* error);
