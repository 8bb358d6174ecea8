#include "viewer/main_dirlist.h"

#include <dirent.h>
#include <limits.h>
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

// Doubling keeps appending n names at O(n) copies; the array always has room
// for the terminating null, so TakeNames needs no allocation of its own.
static bool GrowNames(NameList* list) {
    if (list->count + 1 < list->capacity) return true;
    if (list->capacity > INT_MAX / 2) return false;
    int capacity = list->capacity ? list->capacity * 2 : 16;
    void* grown = realloc(list->names, size_t(capacity) * sizeof(char*));
    if (!grown) return false;
    list->names = static_cast<char**>(grown);
    list->capacity = capacity;
    return true;
}

bool AppendName(NameList* list, const char* name) {
    if (!GrowNames(list)) return false;
    char* copy = strdup(name);
    if (!copy) return false;
    list->names[list->count++] = copy;
    list->names[list->count] = nullptr;
    return true;
}

char** TakeNames(NameList* list) {
    char** names = list->names;
    if (!names) names = static_cast<char**>(calloc(1, sizeof(char*)));
    *list = NameList{};
    return names;
}
