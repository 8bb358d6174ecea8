// The settings file: the fuzzed bytes are "quillo.cfg". SetDefaults must
// accept any bytes, and the table it leaves must hold exactly what an
// independent reading of the file (pieces of at most 79 bytes, key before
// the first "=", value up to CR or LF, last occurrence wins) merged over the
// defaults gives. The rewritten file must read back to the same values.
#include <string.h>

#include <map>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "settings/settings.h"

namespace {

typedef std::map<std::string, std::string> Settings;

// What fgets with a buffer of LINE_PIECE + 1 bytes hands to the parser.
Settings ExpectedSettings(const uint8_t* data, size_t size) {
    Settings expected;
    for (int i = 0; i < ConfigTable::DEFAULT_COUNT; i++) {
        expected[CONFIG_DEFAULTS[i].key] = CONFIG_DEFAULTS[i].value;
    }
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && end - at < static_cast<size_t>(ConfigTable::LINE_PIECE)) {
            if (data[end++] == '\n') break;
        }
        std::string piece(reinterpret_cast<const char*>(data + at), end - at);
        at = end;
        piece = piece.c_str();  // the parser sees the piece as a C string
        size_t equals = piece.find('=');
        if (piece.empty() || equals == std::string::npos) continue;
        std::string value = piece.substr(equals + 1);
        value = value.substr(0, value.find_first_of("\r\n"));
        expected[piece.substr(0, equals)] = value;
    }
    return expected;
}

Settings TableContents(const ConfigTable& table) {
    Settings contents;
    for (int b = 0; b < ConfigTable::BUCKET_COUNT; b++) {
        for (const ConfigEntry* entry = table.m_buckets[b]; entry; entry = entry->next) {
            FUZZ_CHECK(entry->key && entry->value, "entry without key or value in bucket %d", b);
            FUZZ_CHECK(ConfigTable::Hash(entry->key) % ConfigTable::BUCKET_COUNT ==
                           static_cast<uint32_t>(b),
                       "key \"%s\" stands in bucket %d", entry->key, b);
            FUZZ_CHECK(!contents.count(entry->key), "key \"%s\" occurs twice", entry->key);
            FUZZ_CHECK(!strchr(entry->value, '\n') && !strchr(entry->value, '\r'),
                       "value of \"%s\" holds a line end", entry->key);
            contents[entry->key] = entry->value;
        }
    }
    return contents;
}

void CheckSame(const Settings& got, const Settings& expected, const char* when) {
    for (const auto& item : expected) {
        auto found = got.find(item.first);
        FUZZ_CHECK(found != got.end(), "%s: key \"%s\" missing", when, item.first.c_str());
        FUZZ_CHECK(found->second == item.second, "%s: \"%s\" is \"%s\", expected \"%s\"", when,
                   item.first.c_str(), found->second.c_str(), item.second.c_str());
    }
    FUZZ_CHECK(got.size() == expected.size(), "%s: %zu keys, expected %zu", when, got.size(),
               expected.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = ScratchPath("-quillo.cfg");
    if (!WriteScratch(path, data, size)) FuzzFail("cannot write %s", path);

    Settings expected = ExpectedSettings(data, size);
    {
        ConfigTable table;
        table.m_fileName = path;
        FUZZ_CHECK(table.SetDefaults(), "SetDefaults could not rewrite the file");
        CheckSame(TableContents(table), expected, "after SetDefaults");
    }

    // The rewritten file: every line that fits in one piece reads back as
    // the same setting.
    ConfigTable reread;
    reread.m_fileName = path;
    FUZZ_CHECK(reread.Load(), "the rewritten file does not open");
    Settings back = TableContents(reread);
    for (const auto& item : expected) {
        size_t lineLength = item.first.size() + 1 + item.second.size() + 1;
        if (lineLength > static_cast<size_t>(ConfigTable::LINE_PIECE)) continue;
        auto found = back.find(item.first);
        FUZZ_CHECK(found != back.end() && found->second == item.second,
                   "\"%s\" did not survive the rewrite", item.first.c_str());
    }
    return 0;
}
