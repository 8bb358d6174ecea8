// The settings store: text values under upper-case keys in a fixed chained
// hash table, filled with defaults, overridden from "quillo.cfg" and written
// back so the file always names every setting the program knows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct ConfigEntry {
    const char* key;    // not owned: a static literal or a copy made by Load
    const char* value;  // null until the caller stores a text
    ConfigEntry* next;  // next entry of the same bucket
};

// A text copied by Load out of the settings file. The table keeps every copy
// it makes on this chain and releases them all in Clear.
struct ConfigText;

class ConfigTable {
public:
    static const int BUCKET_COUNT = 41;
    // Load reads the file in pieces of at most this many bytes (fgets into a
    // buffer one byte larger); a longer line yields several pieces.
    static const int LINE_PIECE = 79;
    static const int DEFAULT_COUNT = 24;

    ConfigEntry* m_buckets[BUCKET_COUNT];
    int m_bucketCount;  // always BUCKET_COUNT
    // "quillo.cfg", relative to the working directory. Tests may point it
    // elsewhere; Save writes its new file beside it under the same name plus
    // ".tmp".
    const char* m_fileName;
    ConfigText* m_copies;  // texts made by Load, released by Clear

    ConfigTable();
    ~ConfigTable();
    ConfigTable(const ConfigTable&) = delete;  // the entries have one owner
    ConfigTable& operator=(const ConfigTable&) = delete;

    // The address of the key's value slot, creating the entry (value null)
    // when the key is absent. The key text is kept, not copied: it must
    // outlive the table. Null only when memory runs out.
    const char** Get(const char* key);

    // Reads the file over the current values. False when it cannot be opened
    // or is not a regular file (nothing changes). Any bytes are accepted: lines without "=" are
    // skipped, long lines are read as several pieces.
    bool Load();
    // Rewrites the file with every entry that has a value, bucket by bucket,
    // as "%s=%s\n". The new file is written beside the old one and renamed
    // over it, so a failure never leaves it truncated; the new file keeps
    // the old one's permission bits. False when it cannot be written; the
    // old file is then unchanged.
    bool Save();
    // Enters the 24 defaults, reads the file over them and saves the result.
    // Returns the result of Save.
    bool SetDefaults();
    // Frees every entry and every text that Load copied (not the literals a
    // caller stored). The table is empty afterwards; the value pointers read
    // from it before are no longer valid. Clearing twice is harmless.
    void Clear();

    // Bucket of a key: Hash(key) % BUCKET_COUNT.
    static uint32_t Hash(const char* key);

private:
    ConfigEntry** Bucket(const char* key);
    ConfigEntry* Find(const char* key);
    bool LoadPiece(char* piece);
    bool WriteEntries(FILE* file);
    // WriteEntries as the atomic writer calls it, context the table.
    static bool WriteTo(FILE* file, const void* table, std::string* error);
};

// One built-in setting: its key and its default text.
struct ConfigDefault {
    const char* key;
    const char* value;
};

// The defaults in the order SetDefaults enters them.
extern const ConfigDefault CONFIG_DEFAULTS[ConfigTable::DEFAULT_COUNT];
