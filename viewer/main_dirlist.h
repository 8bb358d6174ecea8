// Directory enumeration for the book menu: a wildcard pattern "DIR/*" in,
// every entry name of DIR out, in the order the file system returns them,
// "." and ".." included. Nothing is sorted or filtered here. The names kept
// for a listing gather in a NameList.
#pragma once

struct DirList;

// Starts the enumeration of the directory that pattern names. The pattern
// is a directory followed by "/*" (or "*" alone for the working directory);
// a pattern without the trailing "*" names the directory itself. Null when
// the directory cannot be opened.
DirList* OpenDirList(const char* pattern);
// The next entry's bare name, or null when there are no more. The text
// belongs to the enumeration and is valid until the next call.
const char* NextDirEntry(DirList* list);
// Ends the enumeration; a null list is ignored.
void CloseDirList(DirList* list);

// Names gathered for a listing: heap copies in a heap array that doubles as
// it fills. Zero-initialise to start empty.
struct NameList {
    char** names;
    int count;
    int capacity;  // entries the array has room for, the terminating null included
};

// Appends a copy of name. False, with the list unchanged, when memory runs
// out.
bool AppendName(NameList* list, const char* name);
// The names ended by a null entry; the caller owns the array and the names,
// and the list is left empty. Null when memory runs out (nothing is kept).
char** TakeNames(NameList* list);
