#include "main_dirlist.h"

#include <dirent.h>
#include <stdlib.h>
#include <string.h>

struct DirList {
    DIR* dir;
};

// "books/*" names "books/", "*" the working directory, "/*" the root. The
// pattern's directory part is copied so that a pattern of any length works.
static char* PatternDirectory(const char* pattern) {
    size_t length = strlen(pattern);
    if (length > 0 && pattern[length - 1] == '*') length--;
    char* directory = static_cast<char*>(malloc(length + 2));
    if (!directory) return nullptr;
    memcpy(directory, pattern, length);
    if (length == 0) directory[length++] = '.';
    directory[length] = '\0';
    return directory;
}

DirList* OpenDirList(const char* pattern) {
    char* directory = PatternDirectory(pattern);
    if (!directory) return nullptr;
    DIR* dir = opendir(directory);
    free(directory);
    if (!dir) return nullptr;
    DirList* list = static_cast<DirList*>(malloc(sizeof(DirList)));
    if (!list) {
        closedir(dir);
        return nullptr;
    }
    list->dir = dir;
    return list;
}

const char* NextDirEntry(DirList* list) {
    struct dirent* entry = readdir(list->dir);
    return entry ? entry->d_name : nullptr;
}

void CloseDirList(DirList* list) {
    if (!list) return;
    closedir(list->dir);
    free(list);
}
