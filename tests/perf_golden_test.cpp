// Golden results of the hot paths: the page tables of whole books, the
// pixels of drawn frames in the four orientations and the bytes of a packed
// PalmDoc database, recorded in tests/golden/perf_golden.txt before the hot
// paths were tuned for speed. Any change of a result, however small, shows
// here: speed work must leave every value as it was.
//
// The synthetic fonts and texts are made here from fixed seeds, so the
// values do not depend on the font compiler. A second case runs the default
// fonts of the build; it is skipped (saying so) when those fonts are not the
// ones the values were taken with.
//
// To take the values again after a deliberate change of behaviour:
//   QUILLO_GOLDEN_RECORD=1 tests/perf_golden_test   (in the build directory)
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/book_pack.h"
#include "type/canvas.h"
#include "test_support.h"
#include "layout/textrenderer.h"
#include "type/type.h"

namespace {

const char GOLDEN_FILE[] = QUILLO_SOURCE_DIR "/tests/golden/perf_golden.txt";
const char TITLE_FORMAT[] = "%t\t%03p / %03P ";
const int DISPLAY_WIDTH = 600;  // the window the frames were recorded in
const int DISPLAY_HEIGHT = 680;

class Random {
public:
    explicit Random(uint32_t seed) : m_state(seed) {}
    uint32_t Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

private:
    uint32_t m_state;
};

uint64_t Fnv(const void* data, size_t size, uint64_t h = 1469598103934665603ull) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; i++)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::string Hex(uint64_t v) {
    char text[24];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// Synthetic fonts -------------------------------------------------------

struct FontPlan {
    uint8_t flags;
    int8_t spacing;
    uint8_t width;  // the space's advance (and the cell width)
    uint8_t height;
    std::vector<std::pair<int32_t, int32_t>> runs;  // with FONT_SEQUENCES
    uint32_t seed;
    int maxGlyphWidth;
};

void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>* out, int32_t v) {
    Put16(out, static_cast<uint32_t>(v) & 0xFFFF);
    Put16(out, static_cast<uint32_t>(v) >> 16);
}

// A font image in the program's format: glyphs of random widths (some 0)
// and random coverage (about a third of it empty), so that a pixel drawn
// from the wrong column, row or palette entry changes the frame.
Font* MakeSyntheticFont(const char* name, const FontPlan& plan) {
    const uint8_t firstChar = 32, endChar = 127;
    bool proportional = plan.flags & FONT_OFFSETS;
    int32_t glyphs = endChar - firstChar;
    if (plan.flags & FONT_SEQUENCES) {
        glyphs = 0;
        for (const auto& run : plan.runs)
            glyphs += run.second - run.first + 1;
    }
    Random rng(plan.seed);
    std::vector<int> widths(glyphs, plan.width);
    int stride = 0;
    for (int& w : widths) {
        if (proportional) w = rng.Below(plan.maxGlyphWidth + 1);
        stride += w;
    }
    // Fonts live for the process; the list keeps them reachable.
    static std::vector<std::unique_ptr<std::vector<uint8_t>>> images;
    images.emplace_back(new std::vector<uint8_t>);
    std::vector<uint8_t>* image = images.back().get();
    image->push_back(plan.flags);
    image->push_back(static_cast<uint8_t>(plan.spacing));
    image->push_back(firstChar);
    image->push_back(endChar);
    image->push_back(plan.width);
    image->push_back(plan.height);
    Put16(image, static_cast<uint32_t>(stride));
    for (int i = 0; i < stride * plan.height; i++) {
        int c = rng.Below(3) == 0 ? 0 : 1 + rng.Below(255);
        image->push_back(static_cast<uint8_t>(c));
    }
    if ((stride * plan.height) % 2) image->push_back(0);
    if (plan.flags & FONT_SEQUENCES) {
        for (const auto& run : plan.runs) {
            Put32(image, run.first);
            Put32(image, run.second);
        }
        Put32(image, -1);
        Put32(image, -1);
    }
    if (proportional) {
        int at = 0;
        for (int w : widths) {
            Put16(image, static_cast<uint32_t>(at));
            at += w;
        }
        Put16(image, static_cast<uint32_t>(at));
    }
    Font* font = MakeFont(image->data(), image->size(), name);
    EXPECT_NE(font, nullptr) << name;
    static std::vector<Font*> fonts;
    fonts.push_back(font);
    return font;
}

const std::vector<std::pair<int32_t, int32_t>> RUNS = {
    {32, 126}, {160, 255}, {0x2013, 0x2014}, {0x2018, 0x2019}, {0x201C, 0x201D}, {0x2026, 0x2026},
};

// Three sets of different heights; in each a font with sequences, one with
// negative spacing, a bold-emulated one and fixed cells. Set 2's normal font
// is so narrow that a line reaches the word limit.
FontSlots* SyntheticSlots() {
    static FontSlots slots;
    static bool made = false;
    if (made) return &slots;
    const uint8_t PROP = FONT_OFFSETS, SEQ = FONT_OFFSETS | FONT_SEQUENCES;
    const FontPlan plans[FONT_SLOT_COUNT] = {
        {SEQ, 0, 5, 16, RUNS, 11, 9},
        {SEQ, -1, 4, 16, RUNS, 12, 9},
        {PROP | FONT_BOLD, 0, 5, 16, {}, 13, 9},
        {0, 0, 7, 15, {}, 14, 7},
        {SEQ, 1, 6, 21, RUNS, 21, 12},
        {PROP, -2, 6, 21, {}, 22, 12},
        {SEQ | FONT_BOLD, 0, 6, 21, RUNS, 23, 12},
        {FONT_NOFILL, 0, 8, 19, {}, 24, 8},
        {PROP, 0, 1, 9, {}, 31, 2},
        {SEQ, 0, 2, 9, RUNS, 32, 3},
        {PROP | FONT_BOLD | FONT_NOFILL, 0, 2, 9, {}, 33, 3},
        {0, 0, 3, 9, {}, 34, 3},
    };
    for (int i = 0; i < FONT_SLOT_COUNT; i++) {
        std::string name = "golden" + std::to_string(i);
        slots[i] = MakeSyntheticFont(name.c_str(), plans[i]);
    }
    made = true;
    return &slots;
}

// Texts ---------------------------------------------------------------------

const char* const WORDS[] = {
    "the",
    "of",
    "and",
    "a",
    "to",
    "in",
    "was",
    "that",
    "it",
    "with",
    "as",
    "for",
    "had",
    "little",
    "before",
    "evening",
    "conversation",
    "well-known",
    "self-evident-truth",
    "twenty-five",
    "caf\xC3\xA9",
    "na\xC3\xAFve",
    "\xE2\x80\x9Cquoted\xE2\x80\x9D",
    "don\xE2\x80\x99t",
    "wait\xE2\x80\xA6",
    "dash\xE2\x80\x94here",
    "\xE4\xB8\xAD\xE6\x96\x87",
    "x\x02italic",
    "\x03"
    "bold\x01",
    "\x04"
    "fixed\x01",
    "big\x05"
    "five\x01",
    "r\xC2",
    "a--b",
    "-lead",
    "trail-",
    "cr\r",
    "tab\tin",
};
const int WORD_COUNT = sizeof WORDS / sizeof WORDS[0];

std::string LongWord(Random& rng, int length) {
    std::string word;
    for (int i = 0; i < length; i++)
        word += static_cast<char>(rng.Below(7) == 0 ? '-' : 'a' + rng.Below(26));
    return word;
}

void AppendParagraph(Random& rng, int words, std::string* text) {
    if (rng.Below(6) == 0) *text += '\t';
    for (int w = 0; w < words; w++) {
        if (w > 0) *text += rng.Below(12) == 0 ? "  " : " ";
        if (rng.Below(90) == 0) {
            *text += LongWord(rng, 40 + rng.Below(300));
        } else {
            *text += WORDS[rng.Below(WORD_COUNT)];
        }
    }
    *text += '\n';
}

// Paragraphs with every layout feature: control-code lines (alignment,
// font sets, indent, chapter and secondary marks, codes without meaning),
// empty lines, a line of 200 one-letter words in the narrow set, and one
// paragraph longer than any stream's line buffer.
std::string GoldenText(uint32_t seed, size_t bytes) {
    static const char CODES[] = {CC_ALIGN_CENTRE, CC_ALIGN_RIGHT, CC_FONTSET_1,  CC_FONTSET_2,
                                 CC_INDENT_ON,    CC_INDENT_OFF,  CC_ALIGN_LEFT, 5};
    Random rng(seed);
    std::string text;
    int line = 0;
    while (text.size() < bytes) {
        line++;
        int kind = rng.Below(40);
        if (line % 97 == 0) {
            text += "\x0B!Chapter\n";
        } else if (line == 150) {
            text += "\x0B\"";
        } else if (kind == 0) {
            text += "\n";
            continue;
        } else if (kind < 5) {
            text += CTRL_ESCAPE;
            text += CODES[rng.Below(sizeof CODES)];
        }
        if (line == 60) {
            text += "\x0B\x18";
            for (int i = 0; i < 200; i++)
                text += "i ";
            text += "\n";
        } else if (line == 120) {
            AppendParagraph(rng, 1700, &text);
        } else {
            AppendParagraph(rng, 1 + rng.Below(140), &text);
        }
    }
    return text;
}

// Books and renderers ------------------------------------------------------

struct Geometry {
    const char* name;
    int orientation;  // for the logical size: 0 upright, 1 turned
    int32_t align;
    int32_t lineSpace;
};

const Geometry GEOMETRIES[] = {
    {"upright-justified", 0, ALIGN_JUSTIFIED, 1},
    {"turned-justified", 1, ALIGN_JUSTIFIED, 1},
    {"upright-left", 0, ALIGN_LEFT, 4},
};

const char* const KIND_NAMES[3] = {"plain", "palmdoc", "container"};
const char* const EXTENSIONS[3] = {".txt", ".pdb", ".qbk"};

struct Frames {
    std::vector<uint16_t> pixels;
    Canvas display;

    Frames() : pixels(DISPLAY_WIDTH * DISPLAY_HEIGHT, 0) {
        memset(&display, 0, sizeof display);
        display.m_physWidth = DISPLAY_WIDTH;
        display.m_physHeight = DISPLAY_HEIGHT;
        display.SetOrientation(0);
    }
    void Select(int orientation) {
        display.SetOrientation(orientation);
        g_pixels = pixels.data();
        g_rowPixels = DISPLAY_WIDTH;
        g_physWidth = DISPLAY_WIDTH;
        g_physHeight = DISPLAY_HEIGHT;
    }
    ~Frames() { g_pixels = nullptr; }
};

struct OpenBook {
    std::unique_ptr<Book> book;
    std::unique_ptr<ITextStream> stream;
    std::unique_ptr<TextRenderer> renderer;

    OpenBook(const std::string& path, FontSlots* fonts, Canvas* display, const Geometry& g) {
        book.reset(new Book(path.c_str()));
        stream.reset(book->OpenStream());
        renderer.reset(new TextRenderer(fonts, display, stream.get()));
        TextRenderer& r = *renderer;
        r.SetMargins(PageMargins{12, 12, 20, 12});
        r.SetLineSpace(g.lineSpace);
        r.SetAlignMode(g.align);
    }
    ~OpenBook() {
        renderer.reset();
        stream.reset();
    }
    void PaginateAll() {
        // Far more calls than any page table here has pages: a pagination
        // that stopped advancing fails below instead of hanging.
        for (int i = 0; i < 100000 && !renderer->Complete(); i++)
            renderer->PaginateNext();
        EXPECT_TRUE(renderer->Complete());
    }
};

std::string PageTable(const TextRenderer& r) {
    std::string out = std::to_string(r.PageCount()) + " :";
    for (int32_t i = 0; i < r.PageCount(); i++) {
        char entry[16];
        snprintf(entry, sizeof entry, " %x", r.PageEntryAt(i + 1));
        out += entry;
    }
    out += " | chapters";
    for (int32_t i = 0; i < r.ChapterCount(); i++)
        out += " " + std::to_string(r.ChapterPage(i + 1));
    out += " | marks";
    for (int32_t i = 0; i < r.SecondaryMarkCount(); i++)
        out += " " + std::to_string(r.SecondaryMarkPage(i + 1));
    return out;
}

// One hash per drawn page (clear, page, title bar), as the reading loop
// draws it, with a ramp between two colours that are neither black nor
// white so that every palette entry is distinct from its neighbours.
std::string FrameHashes(OpenBook& open, Frames& frames, int orientation, int32_t pages) {
    frames.Select(orientation);
    SetPaletteRamp(0xF4ECD8, 0x1A2238);
    Font** fonts = open.renderer->FontSetAt(0);  // the twelve slots from set 0 on
    TitleBar bar(TITLE_FORMAT, &frames.display, fonts, FONT_SLOT_COUNT);
    bar.SetText('t',
                "Golden \xE2\x80\x9C"
                "book\xE2\x80\x9D");
    std::string out;
    for (int32_t page = 1; page <= pages; page++) {
        FillRect(0, 0, frames.display.m_width, frames.display.m_height, 0);
        open.renderer->RenderPage(page, true);
        bar.SetNumber('p', page);
        bar.SetNumber('P', open.renderer->PageCount());
        bar.Draw();
        out += " " + Hex(Fnv(frames.pixels.data(), frames.pixels.size() * 2)).substr(0, 12);
    }
    return out;
}

typedef std::map<std::string, std::string> Values;

void WriteBooks(const TempDir& dir, const std::string& text) {
    ASSERT_TRUE(WriteFile(dir.File("book.txt"), text));
    PalmDocOptions options;
    options.name = "golden";
    std::string database, error;
    ASSERT_TRUE(BuildPalmDoc(text, options, &database, &error)) << error;
    ASSERT_TRUE(WriteFile(dir.File("book.pdb"), database));
    ASSERT_TRUE(WriteContainerBook(dir.File("book.qbk").c_str(), "golden", text, &error)) << error;
}

// Every value of one font setup: page tables for each geometry and stream
// kind, frames of every page in each orientation (and in the left-aligned
// geometry), and the packed database.
Values TakeValues(const std::string& prefix, FontSlots* fonts, const std::string& text,
                  int framePages) {
    Values values;
    TempDir dir;
    WriteBooks(dir, text);
    Frames frames;
    for (const Geometry& g : GEOMETRIES) {
        frames.Select(g.orientation);
        for (int kind = 0; kind < 3; kind++) {
            OpenBook open(dir.File(std::string("book") + EXTENSIONS[kind]), fonts, &frames.display,
                          g);
            open.PaginateAll();
            values[prefix + " pages " + g.name + " " + KIND_NAMES[kind]] =
                PageTable(*open.renderer);
            if (kind != 1) continue;
            int32_t pages = std::min(open.renderer->PageCount(), framePages);
            std::vector<int> orientations = {g.orientation};
            if (g.orientation == 0 && g.align == ALIGN_JUSTIFIED) orientations.push_back(2);
            if (g.orientation == 1) orientations.push_back(3);
            for (int o : orientations) {
                values[prefix + " frames " + g.name + " orientation " + std::to_string(o)] =
                    FrameHashes(open, frames, o, pages);
            }
        }
    }
    std::string database, error;
    PalmDocOptions options;
    options.name = "golden";
    EXPECT_TRUE(BuildPalmDoc(text, options, &database, &error));
    values[prefix + " pack"] =
        std::to_string(database.size()) + " " + Hex(Fnv(database.data(), database.size()));
    return values;
}

Values ReadGolden() {
    Values values;
    std::string bytes;
    if (!ReadFile(GOLDEN_FILE, &bytes)) return values;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        size_t bar = line.find(" = ");
        if (line.empty() || line[0] == '#' || bar == std::string::npos) continue;
        values[line.substr(0, bar)] = line.substr(bar + 3);
    }
    return values;
}

bool Recording() {
    const char* record = getenv("QUILLO_GOLDEN_RECORD");
    return record && *record && strcmp(record, "0") != 0;
}

// Record mode merges the values into the file, keeping the other setup's.
void Record(const Values& taken) {
    Values all = ReadGolden();
    for (const auto& v : taken)
        all[v.first] = v.second;
    std::string out =
        "# Golden page tables, frame hashes and packed sizes; see tests/perf_golden_test.cpp.\n";
    for (const auto& v : all)
        out += v.first + " = " + v.second + "\n";
    ASSERT_TRUE(WriteFile(GOLDEN_FILE, out));
}

// The first word in which two values differ, for a message that points at
// the page or frame.
std::string FirstDifference(const std::string& want, const std::string& got) {
    std::istringstream a(want), b(got);
    std::string x, y;
    for (int i = 0;; i++) {
        bool moreA = static_cast<bool>(a >> x), moreB = static_cast<bool>(b >> y);
        if (!moreA && !moreB) return "none";
        if (!moreA || !moreB || x != y) {
            return "word " + std::to_string(i) + ": want '" + (moreA ? x : "") + "', got '" +
                   (moreB ? y : "") + "'";
        }
    }
}

void CompareWithGolden(const Values& taken) {
    if (Recording()) {
        Record(taken);
        GTEST_SKIP() << "recorded " << taken.size() << " values into " << GOLDEN_FILE;
    }
    Values golden = ReadGolden();
    ASSERT_FALSE(golden.empty()) << "no golden values in " << GOLDEN_FILE;
    for (const auto& v : taken) {
        auto it = golden.find(v.first);
        ASSERT_NE(it, golden.end()) << "no golden value for '" << v.first << "'";
        EXPECT_EQ(it->second, v.second)
            << v.first << ": first difference at " << FirstDifference(it->second, v.second);
    }
}

TEST(PerfGolden, SyntheticFontsGiveTheRecordedPagesFramesAndDatabase) {
    Values taken = TakeValues("synthetic", SyntheticSlots(), GoldenText(0xC0FFEE, 90000), 60);
    // The three streams read one text: where no line is cut by a line
    // buffer they must agree, and the PalmDoc stream's smaller buffer is
    // the only reason they may not.
    EXPECT_EQ(taken["synthetic pages upright-justified plain"],
              taken["synthetic pages upright-justified container"]);
    CompareWithGolden(taken);
}

// The shortcuts of the glyph lookup (the run of the table met last, the
// first run held apart) must give what the plain walk of the table gives,
// also where runs overlap and the first run holding a code point wins.
struct ReferenceFont {
    std::vector<std::pair<int32_t, int32_t>> runs;
    std::vector<int> widths;  // columns of each glyph
    int spacing, spaceWidth, bold;

    int Advance(uint32_t cp) const {
        int advance = 0;
        if (cp == ' ') {
            advance = spaceWidth;
        } else {
            int64_t base = 0;
            for (const auto& run : runs) {
                if (run.first <= static_cast<int64_t>(cp) &&
                    cp <= static_cast<uint32_t>(run.second)) {
                    int64_t g = base + (cp - run.first);
                    if (g < static_cast<int64_t>(widths.size())) {
                        advance = std::max(1, widths[g] + spacing);
                    }
                    break;
                }
                base += run.second - run.first + 1;
            }
        }
        return (advance + bold) & 0xFF;
    }
};

std::string Utf8(uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

TEST(PerfGolden, GlyphLookupShortcutsAgreeWithTheTableWalk) {
    const std::vector<std::pair<int32_t, int32_t>> runs = {
        {50, 60}, {40, 70}, {0x2010, 0x2030}, {0x2018, 0x2019}, {32, 126}, {0x2028, 0x2040},
    };
    int32_t glyphs = 0;
    for (const auto& run : runs)
        glyphs += run.second - run.first + 1;
    const uint32_t POOL[] = {33,     39,     45,     50,     55,     60,     61,     65,
                             70,     71,     97,     126,    127,    200,    0x2010, 0x2018,
                             0x2019, 0x201C, 0x2030, 0x2031, 0x2040, 0x2041, 32};
    Frames frames;
    frames.Select(0);
    for (uint8_t extra : {uint8_t(0), uint8_t(FONT_BOLD)}) {
        FontPlan plan = {static_cast<uint8_t>(FONT_OFFSETS | FONT_SEQUENCES | extra),
                         -2,
                         4,
                         6,
                         runs,
                         77u + extra,
                         9};
        std::string name = "overlapping" + std::to_string(extra);
        Font* font = MakeSyntheticFont(name.c_str(), plan);
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(font->glyphCount, glyphs);
        ReferenceFont ref = {runs, {}, -2, 4, extra ? 1 : 0};
        for (int32_t g = 0; g < glyphs; g++)
            ref.widths.push_back(font->offsets[g + 1] - font->offsets[g]);
        Font* table[1] = {font};
        Random rng(0xABCD + extra);
        for (int t = 0; t < 300; t++) {
            std::string text;
            int want = 0;
            for (int n = rng.Below(12); n >= 0; n--) {
                uint32_t cp = POOL[rng.Below(sizeof POOL / sizeof POOL[0])];
                text += Utf8(cp);
                want += ref.Advance(cp);
            }
            int index = 0;
            int measured = DrawText(-1, text.c_str(), table, 1, &index, 0);
            int drawn = DrawText(0, text.c_str(), table, 1, &index, 0);
            ASSERT_EQ(measured, want) << "text " << t << " of font " << name;
            ASSERT_EQ(drawn, want) << "text " << t << " of font " << name;
        }
    }
}

const char* const DEFAULT_FONT_NAMES[FONT_SLOT_COUNT] = {
    "arial14",  "arial14i", "arial14b", "cour14",   "arial18",  "arial18i",
    "arial18b", "cour14",   "arial24",  "arial24i", "arial24b", "cour14",
};

// The fingerprint of the default font files, to know whether the recorded
// values belong to them.
std::string DefaultFontsFingerprint(const std::string& dir) {
    uint64_t h = Fnv("", 0);
    for (const char* name : DEFAULT_FONT_NAMES) {
        std::string bytes;
        if (!ReadFile(dir + "/" + name + ".font", &bytes)) return "";
        h = Fnv(bytes.data(), bytes.size(), h);
    }
    return Hex(h);
}

TEST(PerfGolden, DefaultFontsGiveTheRecordedPagesFramesAndDatabase) {
    const std::string dir = QUILLO_BINARY_DIR "/demo/fonts";
    std::string fingerprint = DefaultFontsFingerprint(dir);
    if (fingerprint.empty()) GTEST_SKIP() << "the default fonts are not built in " << dir;
    if (!Recording()) {
        Values golden = ReadGolden();
        if (golden["default fonts"] != fingerprint) {
            GTEST_SKIP() << "the default fonts in " << dir << " are not those of the golden "
                         << "values (fingerprint " << fingerprint << ", recorded "
                         << golden["default fonts"] << ")";
        }
    }
    static FontSlots slots;
    LoadFontSlots(slots, DEFAULT_FONT_NAMES, dir.c_str());
    for (Font* font : slots)
        ASSERT_NE(font, g_builtinFont);
    Values taken = TakeValues("default", &slots, GoldenText(0xBEE5, 160000), 40);
    taken["default fonts"] = fingerprint;
    CompareWithGolden(taken);
}

}  // namespace
