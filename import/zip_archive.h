// ZIP archives (EPUB containers, zipped FB2) read through libzip, from a
// file or from bytes in memory. Reading is all an archive is ever used for:
// entry names are looked up and compared, never turned into paths of the
// file system, so a name with ".." or a leading "/" cannot write anything.
//
// Every archive is untrusted, so every read is bounded: an archive with
// more than ZIP_ENTRIES_MAX entries is refused when it is opened, one entry
// inflates to at most ZIP_ENTRY_MAX bytes, and all reads of one archive
// together to at most ZIP_TOTAL_MAX bytes. The bounds count the bytes that
// really come out of the inflater, not the sizes the archive declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct zip;
struct ImportProgress;

const size_t ZIP_ENTRIES_MAX = 100000;
const uint64_t ZIP_ENTRY_MAX = (uint64_t)64 << 20;   // 64 MiB per entry
const uint64_t ZIP_TOTAL_MAX = (uint64_t)256 << 20;  // 256 MiB per archive

struct ZipLimits {
    size_t entriesMax = ZIP_ENTRIES_MAX;
    uint64_t entryMax = ZIP_ENTRY_MAX;
    uint64_t totalMax = ZIP_TOTAL_MAX;
};

class ZipArchive {
public:
    explicit ZipArchive(const ZipLimits& limits = ZipLimits());
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Opens the archive in data, which must stay valid and unchanged until
    // the archive is destroyed. False with one line in *error ("not a ZIP
    // archive", "too many entries in the ZIP archive").
    bool OpenData(const uint8_t* data, size_t size, std::string* error);
    // Opens the archive file at path, read only.
    bool OpenFile(const char* path, std::string* error);

    // The entries in the order of the central directory. Names are UTF-8
    // (names flagged as neither are read as CP437, as ZIP tools do).
    size_t EntryCount() const { return m_names.size(); }
    const std::string& EntryName(size_t index) const { return m_names[index]; }
    // The index of the first entry called exactly name, or -1.
    long Find(const std::string& name) const;
    // The inflated size the archive declares for the entry called name, 0
    // when it declares none or there is no such entry. Untrusted: good for
    // sizing a buffer, never for a bound.
    uint64_t DeclaredSize(const std::string& name) const;

    // Inflates one entry into *out (replacing its contents). False with one
    // line in *error when the entry is missing, encrypted, damaged or
    // larger than the bounds allow; *out is then empty.
    bool Read(const std::string& name, std::string* out, std::string* error);
    bool ReadIndex(size_t index, std::string* out, std::string* error);

    // One entry's bytes as the archive stores them, not inflated: into *out
    // the entry's file itself (*deflated false) or its raw deflate stream
    // (*deflated true, *size the file's declared size, untrusted). False
    // when the entry is missing, encrypted, stored by another method, or
    // declares more than most bytes either way; *out is then empty. The
    // bytes count as inflated against the archive's bounds.
    bool ReadStored(const std::string& name, uint64_t most, std::string* out, bool* deflated,
                    uint64_t* size);

    // The bytes all reads so far have inflated.
    uint64_t InflatedTotal() const { return m_inflated; }

    // After each entry read, tells progress base plus the compressed bytes
    // of the entries read so far, out of total (the caller's whole, which
    // should leave room for the archive's size after base). progress must
    // outlive the archive; null stops the reports.
    void SetProgress(const ImportProgress* progress, uint64_t base, uint64_t total);

private:
    bool Adopt(zip* archive, std::string* error);

    ZipLimits m_limits;
    zip* m_archive = nullptr;
    std::vector<std::string> m_names;
    std::unordered_map<std::string, size_t> m_index;
    uint64_t m_inflated = 0;
    const ImportProgress* m_progress = nullptr;
    uint64_t m_progressBase = 0;
    uint64_t m_progressTotal = 0;
    uint64_t m_compressedRead = 0;
};
