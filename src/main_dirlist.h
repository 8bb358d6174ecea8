// Directory enumeration for the book menu: a wildcard pattern "DIR/*" in,
// every entry name of DIR out, in the order the file system returns them,
// "." and ".." included. Nothing is sorted or filtered here.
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
