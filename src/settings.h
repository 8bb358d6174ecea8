// The settings store: text values under upper-case keys in a fixed chained
// hash table, filled with defaults, overridden from "quillo.cfg" and written
// back so the file always names every setting the program knows.
#pragma once

#include <cstdint>

struct ConfigEntry {
    const char* key;    // not owned: a static literal or a copy made by Load
    const char* value;  // null until the caller stores a text
    ConfigEntry* next;  // next entry of the same bucket
};

class ConfigTable {
public:
    static const int BUCKET_COUNT = 41;
    // Load reads the file in pieces of at most this many bytes (fgets into a
    // buffer one byte larger); a longer line yields several pieces.
    static const int LINE_PIECE = 79;

    ConfigEntry* m_buckets[BUCKET_COUNT];
    int m_bucketCount;
    const char* m_fileName;  // "quillo.cfg", relative to the working directory

    ConfigTable();
    ~ConfigTable();

    // The address of the key's value slot, creating the entry (value null)
    // when the key is absent. The key text is kept, not copied: it must
    // outlive the table.
    const char** Get(const char* key);

    // Reads the file over the current values. False when it cannot be opened
    // (nothing changes).
    bool Load();
    // Rewrites the file with every entry, bucket by bucket. The new file is
    // written beside the old one and renamed over it, so a failure never
    // leaves it truncated. False when it cannot be written.
    bool Save();
    // Enters the 24 defaults, reads the file over them and saves the result.
    bool SetDefaults();
    // Frees every entry (not the texts). The table is empty afterwards.
    void Clear();

    static uint32_t Hash(const char* key);
};
