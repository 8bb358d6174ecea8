#include "settings/settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/atomic_file.h"

struct ConfigText {
    ConfigText* next;
    // the NUL-terminated text follows the header in the same block
};

// The three fixed-pitch slots share one literal.
static const char FIXED_FONT[] = "cour14";

// The order matters: within a bucket the chain, and so the file, keeps the
// order in which keys were first entered.
const ConfigDefault CONFIG_DEFAULTS[ConfigTable::DEFAULT_COUNT] = {
    {"FONT_DIR", "fonts/"},     {"BOOK_DIR", "books/"},
    {"FONT0_NORM", "arial14"},  {"FONT0_ITAL", "arial14i"},
    {"FONT0_BOLD", "arial14b"}, {"FONT0_FIXED", FIXED_FONT},
    {"FONT1_NORM", "arial18"},  {"FONT1_ITAL", "arial18i"},
    {"FONT1_BOLD", "arial18b"}, {"FONT1_FIXED", FIXED_FONT},
    {"FONT2_NORM", "arial24"},  {"FONT2_ITAL", "arial24i"},
    {"FONT2_BOLD", "arial24b"}, {"FONT2_FIXED", FIXED_FONT},
    {"ALIGN", "justified"},     {"MARGIN_LEFT", "12"},
    {"MARGIN_RIGHT", "12"},     {"MARGIN_TOP", "20"},
    {"MARGIN_BOTTOM", "12"},    {"LINESPACE", "1"},
    {"ROTATION", "0"},          {"TITLEBAR", "%t\t%03p / %03P "},
    {"FONT_FGCOL", "0x000000"}, {"FONT_BGCOL", "0xFFFFFF"},
};

ConfigTable::ConfigTable() : m_bucketCount(BUCKET_COUNT), m_fileName("quillo.cfg"), m_copies(0) {
    for (int i = 0; i < BUCKET_COUNT; i++)
        m_buckets[i] = 0;
}

ConfigTable::~ConfigTable() {
    Clear();
}

// h = rotl(h, 5) ^ c with each byte sign-extended, so bytes 0x80 to 0xFF
// flip the upper bits too; "abc" gives 0x18823.
uint32_t ConfigTable::Hash(const char* key) {
    uint32_t h = 0;
    for (const char* p = key; *p; p++) {
        int32_t c = static_cast<signed char>(*p);
        h = (h >> 27) ^ (h << 5) ^ static_cast<uint32_t>(c);
    }
    return h;
}

ConfigEntry** ConfigTable::Bucket(const char* key) {
    return &m_buckets[Hash(key) % BUCKET_COUNT];
}

ConfigEntry* ConfigTable::Find(const char* key) {
    ConfigEntry* entry = *Bucket(key);
    while (entry && strcmp(entry->key, key) != 0)
        entry = entry->next;
    return entry;
}

const char** ConfigTable::Get(const char* key) {
    ConfigEntry** link = Bucket(key);
    for (; *link; link = &(*link)->next) {
        if (strcmp((*link)->key, key) == 0) return &(*link)->value;
    }
    ConfigEntry* entry = static_cast<ConfigEntry*>(malloc(sizeof(ConfigEntry)));
    if (!entry) return 0;
    entry->key = key;
    entry->value = 0;
    entry->next = 0;
    *link = entry;
    return &entry->value;
}

// A heap copy of text, owned by the table until Clear.
static char* CopyText(ConfigText** copies, const char* text) {
    size_t length = strlen(text);
    ConfigText* block = static_cast<ConfigText*>(malloc(sizeof(ConfigText) + length + 1));
    if (!block) return 0;
    char* copy = reinterpret_cast<char*>(block + 1);
    memcpy(copy, text, length + 1);
    block->next = *copies;
    *copies = block;
    return copy;
}

// One fgets piece: "key=value", the value ending at the first CR or LF. The
// piece is cut in place. A key met before keeps its first key text, so only
// a new key is copied; the value is always a fresh copy.
bool ConfigTable::LoadPiece(char* piece) {
    char* equals = strchr(piece, '=');
    if (!equals) return true;
    *equals = 0;
    char* value = equals + 1;
    value[strcspn(value, "\r\n")] = 0;

    ConfigEntry* entry = Find(piece);
    const char** slot;
    if (entry) {
        slot = &entry->value;
    } else {
        const char* key = CopyText(&m_copies, piece);
        if (!key) return false;
        slot = Get(key);
        if (!slot) return false;
    }
    const char* copy = CopyText(&m_copies, value);
    if (!copy) return false;
    *slot = copy;
    return true;
}

bool ConfigTable::Load() {
    FILE* file = fopen(m_fileName, "rb");
    if (!file) return false;
    // Only a regular file is read: a directory has no lines, and a device
    // such as /dev/zero would never end.
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(file);
        return false;
    }
    // Every piece is parsed as a line of its own: a line longer than
    // LINE_PIECE bytes goes on as a fresh line. A NUL byte ends the text of
    // its piece early, since the piece is read as a C string.
    char piece[LINE_PIECE + 1];
    while (fgets(piece, sizeof piece, file)) {
        if (piece[0] == 0) continue;
        if (!LoadPiece(piece)) break;  // out of memory: keep what was read
    }
    fclose(file);
    return true;
}

bool ConfigTable::WriteEntries(FILE* file) {
    for (int i = 0; i < BUCKET_COUNT; i++) {
        for (ConfigEntry* entry = m_buckets[i]; entry; entry = entry->next) {
            // A key that was looked up but never given a value has nothing
            // to write.
            if (!entry->value) continue;
            if (fprintf(file, "%s=%s\n", entry->key, entry->value) < 0) return false;
        }
    }
    return true;
}

bool ConfigTable::WriteTo(FILE* file, const void* table, std::string*) {
    return const_cast<ConfigTable*>(static_cast<const ConfigTable*>(table))->WriteEntries(file);
}

// The new file is complete on disk before it replaces the old one: a full
// disk or a process killed half-way leaves the user's file as it was. The
// new file replaces the file that the name finally points to, so a settings
// file reached through a link stays linked, and keeps that file's
// permissions.
bool ConfigTable::Save() {
    char* target = realpath(m_fileName, nullptr);
    const char* path = target ? target : m_fileName;
    bool ok = WriteFileAtomic(path, FILE_MODE_KEEP, WriteTo, this, nullptr);
    free(target);
    return ok;
}

bool ConfigTable::SetDefaults() {
    for (int i = 0; i < DEFAULT_COUNT; i++) {
        const char** slot = Get(CONFIG_DEFAULTS[i].key);
        if (slot) *slot = CONFIG_DEFAULTS[i].value;
    }
    Load();
    return Save();
}

void ConfigTable::Clear() {
    for (int i = 0; i < BUCKET_COUNT; i++) {
        ConfigEntry* entry = m_buckets[i];
        while (entry) {
            ConfigEntry* next = entry->next;
            free(entry);
            entry = next;
        }
        m_buckets[i] = 0;
    }
    while (m_copies) {
        ConfigText* next = m_copies->next;
        free(m_copies);
        m_copies = next;
    }
}
