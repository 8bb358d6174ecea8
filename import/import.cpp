// The importer's front: which format a file is, and the dispatch to the
// reader of that format.
#include "import.h"

#include <strings.h>

#include <cstring>

namespace {

struct NameEnding {
    const char* ending;
    ImportFormat format;
};

// Longer endings first, so ".fb2.zip" is not taken for a plain ZIP name.
const NameEnding NAME_ENDINGS[] = {
    {".fb2.zip", IMPORT_FB2_ZIP}, {".xhtml", IMPORT_HTML}, {".epub", IMPORT_EPUB},
    {".html", IMPORT_HTML},       {".mobi", IMPORT_MOBI},  {".azw3", IMPORT_MOBI},
    {".fb2", IMPORT_FB2},         {".fbz", IMPORT_FB2_ZIP}, {".htm", IMPORT_HTML},
    {".azw", IMPORT_MOBI},
};

bool EndsWithNoCase(const char* name, size_t length, const char* ending) {
    size_t endingLength = strlen(ending);
    return length >= endingLength && strcasecmp(name + length - endingLength, ending) == 0;
}

}  // namespace

ImportFormat ImportFormatForName(const char* name) {
    size_t length = strlen(name);
    for (const NameEnding& entry : NAME_ENDINGS) {
        if (EndsWithNoCase(name, length, entry.ending)) return entry.format;
    }
    return IMPORT_NONE;
}
