// Text runs and the title bar on arbitrary bytes. Input: a selector byte
// (size of the font table, first font index), four bytes of page number,
// the title bar format, a NUL, the title text.
//
// DrawText must measure what it draws, keep the font index inside the
// caller's table and draw nothing below the tallest font. FormatField must
// find exactly the fields the format has (a tab that is an escape's key
// splits nothing), stay inside its buffer of TITLE_FIELD_MAX bytes, leave it
// untouched for a missing field and give a field without escapes as it
// stands; TitleBar::Draw must end with its rule across the page. The title
// is also taken as a book path: FileStem must give the part after the last
// "/" up to the file name's last ".", cut to the title buffer.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "book/book.h"
#include "fuzz_support.h"

namespace {

const int SURFACE_WIDTH = 160;
const int SURFACE_HEIGHT = 40;
const int TALLEST_FONT = 24;
const int FIELDS_TRIED = 6;

void CheckRun(const char* text, int fontCount, int firstIndex, FuzzSurface* surface) {
    int measureIndex = firstIndex, drawIndex = firstIndex;
    int32_t measured = DrawText(-1, text, g_fuzzSlots, fontCount, &measureIndex, 0);
    surface->Clear();
    int32_t drawn = DrawText(0, text, g_fuzzSlots, fontCount, &drawIndex, firstIndex - 5);
    FUZZ_CHECK(measured == drawn, "the run measures %d, draws %d", measured, drawn);
    FUZZ_CHECK(measured >= 0, "negative width %d", measured);
    FUZZ_CHECK(measureIndex == drawIndex, "font index %d after measuring, %d after drawing",
               measureIndex, drawIndex);
    FUZZ_CHECK(drawIndex == firstIndex || (drawIndex >= 0 && drawIndex < fontCount),
               "font index %d outside a table of %d", drawIndex, fontCount);
    FUZZ_CHECK(surface->UntouchedFromRow(TALLEST_FONT), "the run drew below the tallest font");
}

// The fields of a format: split at each tab that is not the key of an
// escape ("%", any digits, then the key character, whatever it is).
std::vector<std::string> Fields(const std::string& format) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < format.size();) {
        char c = format[i++];
        if (c == '\t') {
            fields.emplace_back();
            continue;
        }
        fields.back() += c;
        if (c != '%') continue;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            fields.back() += format[i++];
        if (i < format.size()) fields.back() += format[i++];
    }
    return fields;
}

// What a field must expand to when that is plain: a field without escapes
// stands for itself; a field of one escape with at most three digits is
// its variable (a number as printf prints it with those digits, a text as
// it is), or nothing. Cut to fit the buffer. False for any other field.
bool ExpectedExpansion(const TitleBar& bar, const std::string& field, std::string* expected) {
    if (field.find('%') == std::string::npos) {
        *expected = field.substr(0, TITLE_FIELD_MAX - 1);
        return true;
    }
    if (field.size() < 2 || field.size() > 5 || field[0] != '%' ||
        field.find_first_not_of("0123456789", 1) != field.size() - 1) {
        return false;
    }
    size_t digits = field.size() - 2;
    expected->clear();
    for (int i = 0; i < bar.count; i++) {
        const TitleVar& var = bar.vars[i];
        if (var.key != field.back()) continue;
        if (var.isNumber) {
            char number[1024];  // widths of up to three digits
            std::string conversion = "%" + field.substr(1, digits) + "d";
            snprintf(number, sizeof number, conversion.c_str(), static_cast<int>(var.number));
            *expected += number;
        } else if (var.text) {
            *expected += var.text;
        }
    }
    *expected = expected->substr(0, TITLE_FIELD_MAX - 1);
    return true;
}

void CheckFields(const TitleBar& bar, const std::string& format) {
    std::vector<std::string> fields = Fields(format);
    for (int n = 0; n < FIELDS_TRIED; n++) {
        // Exactly the buffer the title bar promises to stay inside.
        std::vector<char> out(TITLE_FIELD_MAX, '\x5a');
        bool found = bar.FormatField(n, out.data());
        bool exists = n < static_cast<int>(fields.size());
        FUZZ_CHECK(found == exists, "field %d: found %d, the format has %zu fields", n, found,
                   fields.size());
        if (!found) {
            for (char c : out)
                FUZZ_CHECK(c == '\x5a', "missing field %d wrote its buffer", n);
            continue;
        }
        FUZZ_CHECK(memchr(out.data(), 0, out.size()), "field %d is not terminated", n);
        std::string expected;
        if (ExpectedExpansion(bar, fields[n], &expected)) {
            FUZZ_CHECK(expected == out.data(), "field %d expands to \"%s\", not \"%s\"", n,
                       out.data(), expected.c_str());
        }
    }
    FUZZ_CHECK(bar.count <= TITLE_VAR_MAX, "%d title variables", bar.count);
}

void CheckDraw(TitleBar* bar, FuzzSurface* surface) {
    surface->Clear();
    bar->Draw();
    int rule = g_fuzzSlots[0]->height;
    for (int x = 0; x < SURFACE_WIDTH; x++) {
        FUZZ_CHECK(surface->m_pixels[rule * SURFACE_WIDTH + x] == Palette[255],
                   "the rule is missing at column %d", x);
    }
    FUZZ_CHECK(surface->UntouchedFromRow(TALLEST_FONT), "the title bar drew below its fonts");
}

void CheckFileStem(const std::string& path) {
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::string expected = name.substr(0, name.rfind('.')).substr(0, BOOK_TITLE_MAX - 1);
    char stem[BOOK_TITLE_MAX];
    FileStem(path.c_str(), stem, sizeof stem);
    FUZZ_CHECK(memchr(stem, 0, sizeof stem) && expected == stem,
               "the stem of \"%s\" is \"%.79s\", not \"%s\"", path.c_str(), stem, expected.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    int fontCount = 1 + data[0] % FONT_SLOT_COUNT;
    int firstIndex = (data[0] >> 4) % fontCount;
    int32_t page = static_cast<int32_t>(static_cast<uint32_t>(data[1]) | data[2] << 8 |
                                        data[3] << 16 | static_cast<uint32_t>(data[4]) << 24);
    std::string rest(reinterpret_cast<const char*>(data + 5), size - 5);
    std::string format = rest.c_str();
    std::string title = format.size() < rest.size() ? rest.substr(format.size() + 1) : "";
    title = title.c_str();

    FuzzSurface surface(SURFACE_WIDTH, SURFACE_HEIGHT);
    CheckRun(format.c_str(), fontCount, firstIndex, &surface);
    CheckRun(title.c_str(), fontCount, firstIndex, &surface);

    Canvas display = MakeFuzzCanvas(SURFACE_WIDTH, SURFACE_HEIGHT);
    TitleBar bar(format.c_str(), &display, g_fuzzSlots, fontCount);
    bar.SetText('t', title.c_str());
    bar.SetNumber('p', page);
    bar.SetNumber('P', ~page);
    // The title's bytes as further keys, past the table's 32 entries.
    for (size_t i = 0; i < title.size() && i < 40; i++)
        bar.SetNumber(title[i], static_cast<int32_t>(i) - 20);
    CheckFields(bar, format);
    CheckDraw(&bar, &surface);
    CheckFileStem(title);
    return 0;
}
