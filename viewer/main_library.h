// The library view: one row per book of the book directory, its title,
// author and progress, the book last read first. LIBRARY_VIEW=1 in the
// settings shows it in place of the book menu; Tab switches between them.
// What it knows of each book is kept in the library file (LIBRARY_FILE_NAME
// in the working directory): a book never opened shows its file name until
// it has been.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layout/library_file.h"
#include "type/type.h"

class ConfigTable;
struct Display;

// One row of the view.
struct LibraryRow {
    std::string name;   // the file name in the book directory
    std::string label;  // the title, or the file name of a book never opened
    std::string author;
    int64_t opened = 0;
    bool progressKnown = false;  // progress read from the page index
    std::string progress;
};

// The books of the directory (names beginning with "." left out) joined
// with the file's records; records of books no longer there are dropped.
// *changed when the records differ from the file's.
std::vector<LibraryRow> GatherLibraryRows(const std::vector<std::string>& names, LibraryFile* file,
                                          bool* changed);
// Rows in sort order: recent (last opened first), title or author (case
// folded for ASCII, books without an author last), then by label, then name.
void SortLibraryRows(std::vector<LibraryRow>* rows, LibrarySort sort);
// "new" without a page index, "read" on the last page, else "p. 120 of 410".
std::string ProgressText(bool indexed, int32_t page, int32_t pages);
// The progress of the book at path, from the reading place and the page
// index beside it: the page of the index holding the place (the index is
// saved only once the book is paginated, the place whenever it is left),
// else the index's own page, else the place's share, else "new".
std::string BookProgressText(const char* path);
// The share of the text before a reading place, "12 %" (0 to 99): the
// progress of a book left before its pages were all counted.
std::string PlaceProgressText(int32_t position, int32_t textLength);
// Whether every word of filter is found in the row's label or author,
// ASCII letters in either case.
bool RowMatchesFilter(const LibraryRow& row, const std::string& filter);
// The page index name of the book at path, as the reading loop names it.
std::string BookIndexName(const char* path);
// The title the book gives: the cached conversion's for books of other
// formats (empty before the first conversion), else the container's title
// chunk, the PalmDoc name, the file's stem.
std::string BookTitle(const char* path);
// The same title and the author the book names (a container's AUTH chunk,
// as converted copies carry), empty when it names none. False, both
// untouched, when the book (or its converted copy) cannot be read.
bool ReadBookLabels(const char* path, std::string* title, std::string* author);

// Whether LIBRARY_VIEW=1.
bool LibraryViewWanted(ConfigTable* config);
// One pass of the library loop in the library view (or the book menu
// after Tab): choose a book, read it, note it in the library file. False
// when the user quit.
bool OfferLibraryView(ConfigTable* config, Display* display, FontSlots* fonts);
// The view's first screen as a pass of the loop shows it before its first
// key: the library file read, the book directory listed, the rows sorted
// and traced, the first rows drawn. The number of rows.
size_t ShowLibraryScreen(const char* bookDir, Display* display, FontSlots* fonts);
