// The records of a conversion run in another process, written and read.
#include "import/conversion_record.h"

namespace {

void PutU32(std::string* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back((char)(value >> shift));
}

void PutU64(std::string* out, uint64_t value) {
    PutU32(out, (uint32_t)value);
    PutU32(out, (uint32_t)(value >> 32));
}

uint32_t U32At(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--)
        value = value << 8 | (uint8_t)bytes[at + i];
    return value;
}

uint64_t U64At(const std::string& bytes, size_t at) {
    return U32At(bytes, at) | (uint64_t)U32At(bytes, at + 4) << 32;
}

}  // namespace

std::string ProgressRecord(uint64_t done, uint64_t total) {
    std::string record = "P";
    PutU64(&record, done);
    PutU64(&record, total);
    return record;
}

std::string AuthorRecord(const ImportedBook& book) {
    if (book.author.empty() || book.author.size() > CONVERSION_AUTHOR_MAX) return "";
    std::string record = "A";
    PutU32(&record, (uint32_t)book.author.size());
    return record + book.author;
}

std::string ContentsRecord(const ImportedBook& book) {
    std::string labels;
    for (const std::string& label : book.contents)
        labels += label.substr(0, label.find('\n')) + "\n";
    if (labels.empty() || labels.size() > CONVERSION_CONTENTS_MAX) return "";
    std::string record = "C";
    PutU32(&record, (uint32_t)labels.size());
    return record + labels;
}

std::string PicturesRecord(const ImportedBook& book) {
    if (book.pictures.pictures.empty()) return "";
    std::string data = EncodePictures(book.pictures);
    std::string record = "I";
    PutU32(&record, (uint32_t)data.size());
    return record + data;
}

std::string ResultRecordStart(bool ok, const ImportedBook& book, const std::string& error) {
    std::string record(1, ok ? 'B' : 'E');
    if (ok) {
        record.push_back(book.truncated ? 1 : 0);
        PutU32(&record, (uint32_t)book.title.size());
        PutU32(&record, (uint32_t)book.text.size());
        return record;
    }
    PutU32(&record, (uint32_t)error.size());
    return record + error;
}

// The size of the record at the front of m_pending, or 0 while its header
// is incomplete. Sums are taken in 64 bits: two u32 lengths cannot wrap.
size_t ConversionRecordReader::RecordSize() {
    const std::string& p = m_pending;
    uint64_t size = 0;
    switch (p[0]) {
        case 'P':
            // Only the result follows the pictures.
            if (m_picturesSeen) m_malformed = true;
            return m_malformed ? 0 : CONVERSION_PROGRESS_RECORD_SIZE;
        case 'B':
            if (p.size() < 10) return 0;
            if ((uint8_t)p[1] > 1) m_malformed = true;  // the truncated flag is 0 or 1
            size = 10 + (uint64_t)U32At(p, 2) + U32At(p, 6);
            break;
        case 'E':
            if (p.size() < 5) return 0;
            if (m_picturesSeen) m_malformed = true;  // pictures come with a book only
            size = 5 + (uint64_t)U32At(p, 1);
            // An author or contents come with a book only.
            if (m_authorTaken || m_contentsTaken) m_malformed = true;
            break;
        case 'A':
            // One author, not empty, of a sensible length.
            if (p.size() < 5) return 0;
            size = 5 + (uint64_t)U32At(p, 1);
            if (m_authorTaken || m_picturesSeen || size == 5 ||
                U32At(p, 1) > CONVERSION_AUTHOR_MAX)
                m_malformed = true;
            break;
        case 'C':
            // One table of line-fed labels, not empty, of a sensible length.
            if (p.size() < 5) return 0;
            size = 5 + (uint64_t)U32At(p, 1);
            if (m_contentsTaken || m_picturesSeen || size == 5 ||
                U32At(p, 1) > CONVERSION_CONTENTS_MAX)
                m_malformed = true;
            break;
        case 'I':
            if (p.size() < 5) return 0;
            size = 5 + (uint64_t)U32At(p, 1);
            if (m_picturesSeen || size > CONVERSION_PICTURES_RECORD_MAX) m_malformed = true;
            return m_malformed ? 0 : (size_t)size;
        default:
            m_malformed = true;
            return 0;
    }
    if (size > CONVERSION_RECORD_MAX) m_malformed = true;
    return m_malformed ? 0 : (size_t)size;
}

// The pictures' record at the front of m_pending, size bytes: its table
// read by the book layer's decoder, the bytes of each picture taken from
// where it says, which must be right after the one before.
void ConversionRecordReader::TakePictures(size_t size) {
    m_picturesSeen = true;
    const uint8_t* data = (const uint8_t*)m_pending.data() + 5;
    size_t length = size - 5;
    PictureTable table;
    std::string fault;
    if (!DecodePictureTable(data, length, (uint32_t)length, 0, &table, &fault) ||
        table.entries.empty()) {
        m_malformed = true;
        return;
    }
    int64_t next = PICTURE_TABLE_HEADER + (int64_t)table.entries.size() * PICTURE_ENTRY_SIZE;
    bool inOrder = true;
    for (const PictureEntry& entry : table.entries) {
        inOrder = inOrder && entry.offset == next;
        next += entry.length;
    }
    if (!inOrder || next != (int64_t)length) {
        m_malformed = true;
        return;
    }
    for (const PictureEntry& entry : table.entries) {
        BookPicture picture = PictureOfEntry(entry);
        picture.bytes.assign((const char*)data + entry.offset, entry.length);
        m_pictures.pictures.push_back(std::move(picture));
    }
    m_pictures.cover = table.cover;
}

void ConversionRecordReader::TakeRecords() {
    while (!m_malformed && m_result == 0 && !m_pending.empty()) {
        size_t size = RecordSize();
        if (size == 0 || m_pending.size() < size) return;
        if (m_pending[0] == 'A') {
            m_author.assign(m_pending, 5, size - 5);
            m_authorTaken = true;
            m_pending.erase(0, size);
            continue;
        }
        if (m_pending[0] == 'C') {
            // Every label ends in its line feed, the last one too.
            if (m_pending[size - 1] != '\n') {
                m_malformed = true;
                return;
            }
            m_contents.assign(m_pending, 5, size - 5);
            m_contentsTaken = true;
            m_pending.erase(0, size);
            continue;
        }
        if (m_pending[0] == 'I') {
            TakePictures(size);
            m_pending.erase(0, size);
            continue;
        }
        if (m_pending[0] != 'P') {
            m_result = m_pending[0];
            m_resultSize = size;
            return;
        }
        uint64_t done = U64At(m_pending, 1);
        uint64_t total = U64At(m_pending, 9);
        if (total > 0 && done <= total) m_percent = (int)(done * 100 / total);
        m_pending.erase(0, size);
    }
}

bool ConversionRecordReader::Take(const char* data, size_t size) {
    if (m_malformed) return false;
    // Nothing may follow the result, and no record is larger than the most
    // a result holds.
    if (m_result != 0 && m_pending.size() + size > m_resultSize) m_malformed = true;
    uint64_t most = m_picturesSeen ? CONVERSION_RECORD_MAX : CONVERSION_PICTURES_RECORD_MAX;
    if (m_pending.size() + size > most) m_malformed = true;
    if (m_malformed) return false;
    m_pending.append(data, size);
    TakeRecords();
    return !m_malformed;
}

bool ConversionRecordReader::Finish(bool* ok, ImportedBook* book, std::string* error) const {
    const std::string& p = m_pending;
    if (m_malformed || m_result == 0 || p.size() != m_resultSize) return false;
    *ok = m_result == 'B';
    if (!*ok) {
        error->assign(p, 5, std::string::npos);
        return true;
    }
    uint32_t titleSize = U32At(p, 2);
    *book = ImportedBook();
    book->truncated = p[1] != 0;
    book->title.assign(p, 10, titleSize);
    book->text.assign(p, 10 + (size_t)titleSize, std::string::npos);
    book->author = m_author;
    size_t from = 0, feed;
    while ((feed = m_contents.find('\n', from)) != std::string::npos) {
        book->contents.push_back(m_contents.substr(from, feed - from));
        from = feed + 1;
    }
    book->pictures = m_pictures;
    return true;
}
