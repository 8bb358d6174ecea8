// Keeping a book's pictures: checked once by name, within the bounds.
#include "import/pictures.h"

#include "image/image.h"

namespace {

int BookFormat(ImageFormat format) {
    switch (format) {
        case IMAGE_PNG:
            return PICTURE_PNG;
        case IMAGE_JPEG:
            return PICTURE_JPEG;
        case IMAGE_GIF:
            return PICTURE_GIF;
        case IMAGE_WEBP:
            return PICTURE_WEBP;
        default:
            return PICTURE_NONE;
    }
}

}  // namespace

int PictureStore::Number(const std::string& name, Fetch fetch, void* context) {
    auto known = m_byName.find(name);
    if (known != m_byName.end()) return known->second;
    std::string bytes;
    if (!fetch(context, name, PICTURE_BYTES_MAX, &bytes)) bytes.clear();
    return Add(name, std::move(bytes));
}

int PictureStore::Known(const std::string& name) const {
    auto known = m_byName.find(name);
    return known == m_byName.end() ? -2 : known->second;
}

int PictureStore::Add(const std::string& name, std::string&& bytes) {
    int known = Known(name);
    if (known != -2) return known;
    uint64_t size = bytes.size();
    std::string header = bytes;
    return Keep(name, header, std::move(bytes), false, size);
}

// A deflated picture's header is read from its first bytes, inflated in
// growing steps: the headers of PNG, GIF and WebP come first, a JPEG's
// after its markers of metadata, mostly within the first few kilobytes
// and within 64 kB but for large EXIF thumbnails; the whole file is the
// last step.
const size_t DEFLATED_HEADER_STEPS[] = {4 * 1024, 64 * 1024};

int PictureStore::AddDeflated(const std::string& name, std::string&& deflated, uint64_t size) {
    int known = Known(name);
    if (known != -2) return known;
    std::string head;
    ImageHeader header;
    bool found = false;
    if (size >= 1 && size <= PICTURE_BYTES_MAX) {
        for (size_t step : DEFLATED_HEADER_STEPS) {
            if (step >= size || !InflatePrefix(deflated, step, &head)) break;
            found = ReadImageHeader((const uint8_t*)head.data(), head.size(), &header, nullptr);
            if (found) break;
        }
        if (!found && !InflatePicture(deflated, (uint32_t)size, &head)) head.clear();
    }
    return Keep(name, head, std::move(deflated), true, size);
}

// The header is read by the layer that draws: what it would refuse to
// decode is refused here, so every stored picture can be shown.
int PictureStore::Keep(const std::string& name, const std::string& head, std::string&& bytes,
                       bool deflated, uint64_t size) {
    ImageHeader header;
    bool read = !head.empty() && size <= PICTURE_BYTES_MAX && bytes.size() <= PICTURE_BYTES_MAX &&
                ReadImageHeader((const uint8_t*)head.data(), head.size(), &header, nullptr);
    int format = read ? BookFormat(header.format) : PICTURE_NONE;
    bool fits = format != PICTURE_NONE && header.width >= 1 && header.height >= 1 &&
                header.width <= PICTURE_SIDE_MAX && header.height <= PICTURE_SIDE_MAX &&
                m_out->pictures.size() < (size_t)PICTURES_MAX &&
                m_total + bytes.size() <= PICTURES_TOTAL_MAX;
    int number = -1;
    if (fits) {
        number = (int)m_out->pictures.size();
        BookPicture picture;
        picture.format = format;
        picture.width = header.width;
        picture.height = header.height;
        picture.bytes = std::move(bytes);
        picture.deflated = deflated;
        picture.size = (uint32_t)size;
        m_total += picture.bytes.size();
        m_out->pictures.push_back(std::move(picture));
    } else {
        m_refused++;
    }
    m_byName.emplace(name, number);
    return number;
}

void PictureStore::SetCover(int number) {
    if (number >= 0 && number < (int)m_out->pictures.size()) m_out->cover = number;
}

namespace {

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

bool DecodeBase64(const char* text, size_t length, size_t most, std::string* out) {
    out->clear();
    out->reserve(length / 4 * 3 < most ? length / 4 * 3 : most);
    uint32_t bits = 0;
    int count = 0;
    bool padded = false;
    for (size_t i = 0; i < length; i++) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        int value = Base64Value(c);
        if (value < 0 || padded) {
            out->clear();
            return false;
        }
        bits = bits << 6 | (uint32_t)value;
        if (++count < 4) continue;
        if (out->size() + 3 > most) {
            out->clear();
            return false;
        }
        out->push_back((char)(bits >> 16));
        out->push_back((char)(bits >> 8));
        out->push_back((char)bits);
        bits = 0;
        count = 0;
    }
    // A last group of 2 or 3 characters holds 1 or 2 bytes; 1 holds none.
    if (count >= 2) {
        if (out->size() + (size_t)(count - 1) > most) {
            out->clear();
            return false;
        }
        out->push_back((char)(bits >> (count == 2 ? 4 : 10)));
        if (count == 3) out->push_back((char)(bits >> 2));
    }
    return true;
}
