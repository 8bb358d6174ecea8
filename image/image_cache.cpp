// The cache of decoded pictures: a list from the one used last to the one
// used longest ago, and a map from key into it.
#include "image/image.h"

ImageCache::ImageCache(size_t budget) : m_budget(budget) {}

const ImagePixels* ImageCache::Find(const std::string& key) {
    auto found = m_byKey.find(key);
    if (found == m_byKey.end()) return nullptr;
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return &found->second->pixels;
}

const ImagePixels* ImageCache::Put(const std::string& key, ImagePixels&& pixels) {
    size_t bytes = ImageBytes(pixels);
    if (bytes > m_budget) return nullptr;
    auto found = m_byKey.find(key);
    if (found != m_byKey.end()) {
        m_used -= ImageBytes(found->second->pixels);
        m_entries.erase(found->second);
        m_byKey.erase(found);
    }
    DropOldestUntil(bytes);
    m_entries.push_front(Entry{key, std::move(pixels)});
    m_byKey[key] = m_entries.begin();
    m_used += bytes;
    return &m_entries.front().pixels;
}

void ImageCache::SetBudget(size_t budget) {
    m_budget = budget;
    DropOldestUntil(0);
}

void ImageCache::Clear() {
    m_entries.clear();
    m_byKey.clear();
    m_used = 0;
}

// Drops from the far end until room more bytes fit within the budget.
void ImageCache::DropOldestUntil(size_t room) {
    while (!m_entries.empty() && m_used + room > m_budget) {
        Entry& oldest = m_entries.back();
        m_used -= ImageBytes(oldest.pixels);
        m_byKey.erase(oldest.key);
        m_entries.pop_back();
    }
}
