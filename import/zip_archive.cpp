// The ZIP reader over libzip. libzip checks the structure (central
// directory against local headers, CRCs at the end of each entry); this
// file adds the bounds on entries and inflated bytes.
#include "import/zip_archive.h"

#include "import/import.h"

#include <zip.h>

namespace {

const size_t READ_STEP = 64 * 1024;

std::string ZipErrorText(int code) {
    switch (code) {
        case ZIP_ER_NOZIP:
            return "not a ZIP archive";
        case ZIP_ER_INCONS:
            return "the ZIP archive is damaged";
        case ZIP_ER_NOENT:
        case ZIP_ER_OPEN:
            return "cannot open the file";
        case ZIP_ER_MEMORY:
            return "out of memory reading the ZIP archive";
        case ZIP_ER_READ:
            return "cannot read the file";
        default: {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            std::string text = std::string("cannot read the ZIP archive: ") +
                               zip_error_strerror(&error);
            zip_error_fini(&error);
            return text;
        }
    }
}

}  // namespace

ZipArchive::ZipArchive(const ZipLimits& limits) : m_limits(limits) {}

ZipArchive::~ZipArchive() {
    if (m_archive) zip_discard(m_archive);
}

bool ZipArchive::OpenData(const uint8_t* data, size_t size, std::string* error) {
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &zipError);
    if (!source) {
        *error = ZipErrorText(zip_error_code_zip(&zipError));
        zip_error_fini(&zipError);
        return false;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &zipError);
    if (!archive) {
        zip_source_free(source);
        *error = ZipErrorText(zip_error_code_zip(&zipError));
        zip_error_fini(&zipError);
        return false;
    }
    zip_error_fini(&zipError);
    return Adopt(archive, error);
}

bool ZipArchive::OpenFile(const char* path, std::string* error) {
    int code = 0;
    zip_t* archive = zip_open(path, ZIP_RDONLY, &code);
    if (!archive) {
        *error = ZipErrorText(code);
        return false;
    }
    return Adopt(archive, error);
}

bool ZipArchive::Adopt(zip* archive, std::string* error) {
    if (m_archive) zip_discard(m_archive);
    m_archive = archive;
    m_names.clear();
    m_index.clear();
    m_inflated = 0;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || (uint64_t)count > m_limits.entriesMax) {
        *error = "too many entries in the ZIP archive";
        return false;
    }
    m_names.reserve((size_t)count);
    for (zip_int64_t i = 0; i < count; i++) {
        const char* name = zip_get_name(archive, (zip_uint64_t)i, ZIP_FL_ENC_GUESS);
        m_names.emplace_back(name ? name : "");
        m_index.emplace(m_names.back(), (size_t)i);  // the first of equal names wins
    }
    return true;
}

long ZipArchive::Find(const std::string& name) const {
    auto found = m_index.find(name);
    return found == m_index.end() ? -1 : (long)found->second;
}

uint64_t ZipArchive::DeclaredSize(const std::string& name) const {
    long index = Find(name);
    if (index < 0 || !m_archive) return 0;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive, (zip_uint64_t)index, 0, &stat) != 0) return 0;
    return (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
}

void ZipArchive::SetProgress(const ImportProgress* progress, uint64_t base, uint64_t total) {
    m_progress = progress;
    m_progressBase = base;
    m_progressTotal = total;
}

bool ZipArchive::Read(const std::string& name, std::string* out, std::string* error) {
    out->clear();
    long index = Find(name);
    if (index < 0) {
        *error = "the ZIP archive has no entry " + name;
        return false;
    }
    return ReadIndex((size_t)index, out, error);
}

bool ZipArchive::ReadStored(const std::string& name, uint64_t most, std::string* out,
                            bool* deflated, uint64_t* size) {
    out->clear();
    long index = Find(name);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (!m_archive || index < 0 || zip_stat_index(m_archive, (zip_uint64_t)index, 0, &stat) != 0)
        return false;
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if ((stat.valid & needed) != needed) return false;
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        return false;
    if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) return false;
    uint64_t room = m_limits.totalMax - m_inflated;
    if (stat.size > most || stat.comp_size > most || stat.comp_size > room) return false;
    zip_file_t* file = zip_fopen_index(m_archive, (zip_uint64_t)index, ZIP_FL_COMPRESSED);
    if (!file) return false;
    // Read through a small buffer rather than into a string sized first:
    // the bytes then pass the memory once, not zeroed and then written.
    out->reserve((size_t)stat.comp_size);
    char buffer[READ_STEP];
    zip_int64_t got;
    while (out->size() < stat.comp_size && (got = zip_fread(file, buffer, sizeof buffer)) > 0)
        out->append(buffer, (size_t)got);
    zip_fclose(file);
    if (out->size() != stat.comp_size) {
        out->clear();
        return false;
    }
    m_inflated += out->size();
    *deflated = stat.comp_method == ZIP_CM_DEFLATE;
    *size = stat.size;
    return true;
}

bool ZipArchive::ReadIndex(size_t index, std::string* out, std::string* error) {
    out->clear();
    if (!m_archive || index >= m_names.size()) {
        *error = "no such entry in the ZIP archive";
        return false;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive, index, 0, &stat) != 0) {
        *error = "the ZIP archive is damaged";
        return false;
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
        *error = "the ZIP archive's entry " + m_names[index] + " is encrypted";
        return false;
    }
    uint64_t room = m_limits.totalMax - m_inflated;
    uint64_t entryMax = m_limits.entryMax < room ? m_limits.entryMax : room;
    // The declared size only sizes the first allocation; the inflater's
    // real output is what the bounds count.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > entryMax) {
        *error = "the ZIP archive's entry " + m_names[index] + " is too large";
        return false;
    }
    zip_file_t* file = zip_fopen_index(m_archive, index, 0);
    if (!file) {
        *error = "cannot read the ZIP archive's entry " + m_names[index];
        return false;
    }
    if (stat.valid & ZIP_STAT_SIZE) out->reserve((size_t)stat.size);
    bool ok = true;
    char buffer[READ_STEP];
    for (;;) {
        zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
        if (got < 0) {
            *error = "the ZIP archive's entry " + m_names[index] + " is damaged";
            ok = false;
            break;
        }
        if (got == 0) break;
        if (out->size() + (uint64_t)got > entryMax) {
            *error = "the ZIP archive's entry " + m_names[index] + " is too large";
            ok = false;
            break;
        }
        out->append(buffer, (size_t)got);
    }
    zip_fclose(file);
    m_inflated += out->size();
    if (m_progress && (stat.valid & ZIP_STAT_COMP_SIZE)) {
        m_compressedRead += stat.comp_size;
        uint64_t done = m_progressBase + m_compressedRead;
        m_progress->report(m_progress->context, done < m_progressTotal ? done : m_progressTotal,
                           m_progressTotal);
    }
    if (!ok) {
        out->clear();
        out->shrink_to_fit();
    }
    return ok;
}
