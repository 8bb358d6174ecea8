// Writes the seed corpora of the fuzz targets into ROOT/corpus/TARGET/:
// sound files made by the project's own writers (font writer, PalmDoc and
// container writers, the renderer's SaveIndex, the settings store) and, for
// every kind of damage the parsers must survive, a small file that has it
// ("bad-..."). Run by fuzz/make-seeds.sh; usage: quillo-fuzz-seeds ROOT
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "book/book.h"
#include "book/book_pack.h"
#include "fuzz_support.h"
#include "image_encode.h"
#include "settings/settings.h"
#include "layout/textrenderer.h"
#include "mobi_huff_book.h"
#include "type/type_write.h"

namespace {

// ROOT as given on the command line. main sets it before the first seed function runs, because Put
// builds each output path from it; nothing in between checks that it names an existing directory.
std::string g_root;
// Counts the files Put has finished, for the summary main prints. A failed write ends in FuzzFail
// before the count is raised.
int g_written = 0;

// Writes one seed, replacing a file of the same name. The mkdir results are ignored since the
// directories usually exist already; a real problem, such as a ROOT that does not exist, shows up
// when fopen fails. Empty bytes are valid: fwrite then returns 0, which equals the size, and an
// empty file remains. The lines after the check count on FuzzFail not returning.
void Put(const char* target, const char* name, const std::string& bytes) {
    std::string dir = g_root + "/corpus/" + target;
    mkdir((g_root + "/corpus").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        FuzzFail("cannot write %s", path.c_str());
    }
    fclose(file);
    g_written++;
}

// A literal with its embedded NUL bytes, without the terminator.
template <size_t N>
std::string Lit(const char (&text)[N]) {
    // N counts the terminator the compiler adds, so Lit("T\0") yields two bytes, the T and the
    // written NUL. Building the string from a plain pointer would stop at the first NUL instead.
    return std::string(text, N - 1);
}

std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// Overwrites two bytes in place and never grows the string, so at + 1 must lie inside it. Bits
// above the lower 16 are dropped, which the other Put helpers share.
void PutLe16(std::string* s, size_t at, uint32_t v) {
    (*s)[at] = static_cast<char>(v & 0xFF);
    (*s)[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Low half first: 0x12345678 is stored as 78 56 34 12.
void PutLe32(std::string* s, size_t at, uint32_t v) {
    PutLe16(s, at, v & 0xFFFF);
    PutLe16(s, at + 2, v >> 16);
}

void PutBe16(std::string* s, size_t at, uint32_t v) {
    (*s)[at] = static_cast<char>((v >> 8) & 0xFF);
    (*s)[at + 1] = static_cast<char>(v & 0xFF);
}

// High half first: 0x12345678 is stored as 12 34 56 78. The PalmDoc seeds use this order, the
// font, container and index seeds the little-endian one.
void PutBe32(std::string* s, size_t at, uint32_t v) {
    PutBe16(s, at, v >> 16);
    PutBe16(s, at + 2, v & 0xFFFF);
}

std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    PutLe32(&s, 0, v);
    return s;
}

// A text that uses what the layout engine and DrawText interpret: control
// codes at line starts (chapter, mark, alignments, font sets, indent, an
// unknown code, a lone escape), font-switch bytes, tabs, hyphenated and
// over-long words, runs of spaces, CR LF, UTF-8 of 2 to 4 bytes and a cut
// sequence.
std::string SampleText() {
    std::string t;
    t += "\x0b!\x0b\x11The First Chapter\n";
    t += "\tIt was a well-known-fact that the quick brown fox jumped over the lazy dog, "
         "and then  twice   more.\r\n";
    // The literal is split after \x03 because a hex escape takes in every hex digit that follows;
    // joined, the b of "bold" would become part of the escape. The same holds for the splits
    // before "Font" and "Centred" and for those in the other seed strings.
    t += "\x0b\x02Indented block text with \x02italic\x01 and \x03"
         "bold\x01 words.\n";
    t += "\x0b\x01\x0b\x12Right aligned line.\n";
    t += "\x0b\x17"
         "Font set one paragraph, \x0b not a code here.\n";
    t += "\x0b\x18\x0b\x11"
         "Centred large heading\n";
    t += "Supercalifragilisticexpialidocious-and-antidisestablishmentarianism-again\n";
    t += "Caf\xc3\xa9 \xe2\x80\x94 dash, \xf0\x9f\x98\x80 smile, \xe2\x80\x90 hyphen.\n";
    t += "\n\n\x0b\x05Unknown code line.\n";
    t += "\x0b\"Secondary mark\n";
    t += "\x06\x07\x08 switches past the set\x05\x04\n";
    t += "\x0b!Chapter two\n";
    for (int i = 0; i < 12; i++) {
        t += "Line " + std::to_string(i) +
             " of filler text to make a few pages in the small "
             "geometry, with words of every length: a an the fox jumps.\n";
    }
    // The last line has no line feed and stops after two of the three bytes that a character
    // starting with 0xE2 needs, so text end and cut sequence meet.
    t += "last line without a line feed \xe2\x80";
    return t;
}

// A text of several PalmDoc records with lines crossing record boundaries.
std::string LongText() {
    // Paragraphs hold 0 to 22 words, so their ends fall at uneven places instead of lining up with
    // the 4096-byte records. The loop stops at the first paragraph that reaches 9000 bytes, which
    // makes three records. PalmSeeds also compresses the first 4096 bytes directly, so the text
    // must not become shorter than that.
    std::string t;
    for (int i = 0; t.size() < 9000; i++) {
        t += "Paragraph " + std::to_string(i) + ": ";
        for (int j = 0; j < i % 23; j++)
            t += "word" + std::to_string(j * i % 97) + " ";
        t += "\n";
    }
    return t;
}

// --- settings ---------------------------------------------------------------

void SettingsSeeds() {
    const char* path = "/tmp/quillo-fuzz-seeds.cfg";
    // Removes a leftover of an earlier run, so that the fopen below succeeds only if this run
    // wrote the file.
    remove(path);
    {
        // The inner scope destroys the table before the file is read, so whatever SetDefaults or
        // the destructor writes is on disk by then.
        ConfigTable table;
        table.m_fileName = path;
        table.SetDefaults();
    }
    std::string defaults;
    FILE* file = fopen(path, "rb");
    if (!file) FuzzFail("no settings file was written");
    char buffer[4096];
    // A single read takes at most 4096 bytes, so the buffer has to stay larger than the defaults
    // file.
    size_t got = fread(buffer, 1, sizeof buffer, file);
    fclose(file);
    remove(path);
    defaults.assign(buffer, got);
    Put("settings", "defaults.cfg", defaults);
    Put("settings", "crlf.cfg", "MARGIN_LEFT=30\r\nALIGN = justified\r\n# comment\r\n\r\n");
    // Covers an empty value, a key in lower case, a key given twice, an empty key, a line without
    // an equals sign, and a title format with tabs, widths and a doubled percent sign.
    Put("settings", "edge.cfg",
        "MARGIN_TOP=\nmargin_left=5\nLINESPACE=2\nLINESPACE=3\n=empty key\nno equals sign\n"
        "TITLEBAR=%t\t%03p / %03P %5p %%\nFONT_FGCOL=0x123456\n");
    // The first value is 95 bytes long before a second equals sign turns up inside it; the second
    // value is 200 bytes long.
    Put("settings", "long-line.cfg",
        "TITLEBAR=" + std::string(95, 'x') + "=tail\nBOOK_DIR=" + std::string(200, 'b') + "\n");
    // Lit keeps the NUL in the middle of the first line. The next line has bytes that are not
    // valid UTF-8 on both sides of the equals sign, and the last setting ends without a line feed.
    Put("settings", "nul-and-high.cfg", Lit("A=1\0B=2\n") + "\xc3\xa9\xff=\xfe\x80\nROTATION=3");
}

// --- fonts ------------------------------------------------------------------

FontParts Shape(uint8_t flags, int height) {
    // Common starting point that callers adjust before encoding. endChar is exclusive: 32 to 127
    // gives 95 glyphs, the last being character 126.
    FontParts parts;
    parts.flags = flags;
    parts.firstChar = 32;
    parts.endChar = 127;
    parts.width = 4;
    parts.height = static_cast<uint8_t>(height);
    return parts;
}

// Fills in offsets, stride and bitmap for the glyphs that parts already describes, so flags,
// character range, runs and height must be set first. There is one more offset than glyphs, and
// glyph g spans offsets[g] to offsets[g + 1]. With widthBase 0 the widths run 0, 1, 2, 0 and so
// on, which includes glyphs without columns; 95 glyphs then give a stride of 94.
void FillProportional(FontParts* parts, int widthBase) {
    int glyphs = FontPartsGlyphCount(*parts);
    parts->offsets.assign(1, 0);
    for (int g = 0; g < glyphs; g++)
        parts->offsets.push_back(parts->offsets.back() + widthBase + g % 3);
    parts->stride = parts->offsets.back();
    // One byte per pixel, row after row. Because 53 is odd, the pattern below goes through all 256
    // values before it repeats.
    parts->bitmap.assign(static_cast<size_t>(parts->height) * parts->stride, 0);
    for (size_t i = 0; i < parts->bitmap.size(); i++)
        parts->bitmap[i] = (i * 53) % 256;
}

// The encoder refuses parts it finds wrong and that ends the run, so the damaged fonts are made by
// changing the bytes of a sound image after encoding, not by encoding bad parts.
std::string Encode(const FontParts& parts) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!EncodeFont(parts, &bytes, &error)) FuzzFail("seed font: %s", error.c_str());
    return Bytes(bytes);
}

// Packed fonts (the fallback files' version): sound ones, and one per way
// their tables or streams can lie.
void PackedFontSeeds(FontParts seq) {
    // seq is passed by value, so adding the flag leaves the caller's parts unpacked.
    seq.flags |= FONT_PACKED;
    std::string packed = Encode(seq);  // sequences, bold and a table of 3 values
    Put("font", "packed-sequences-bold.font", packed);
    FontParts glyphs = Shape(FONT_OFFSETS | FONT_SEQUENCES | FONT_PACKED | FONT_NOFILL, 16);
    // Both ends of a run are included: 5 glyphs from the first and 8 from the second make the 13
    // that glyphCount below relies on. Changing the runs means changing that number too.
    glyphs.runs = {{0x3041, 0x3045}, {0x4E00, 0x4E07}};
    FillProportional(&glyphs, 12);
    // Glyph 3 has no columns (an empty stream): the later glyphs move left.
    uint16_t gone = glyphs.offsets[4] - glyphs.offsets[3];
    // Glyph 3 was 12 columns wide, with offsets 39 and 51. Taking 12 from entry 4 onwards makes
    // both 39, and the stride shrinks from 168 to 156.
    for (size_t g = 4; g < glyphs.offsets.size(); g++)
        glyphs.offsets[g] = static_cast<uint16_t>(glyphs.offsets[g] - gone);
    glyphs.stride = glyphs.offsets.back();
    // Only the size has to match the new stride. The rows are simply divided anew, which does no
    // harm because the pixels are an arbitrary pattern.
    glyphs.bitmap.resize(static_cast<size_t>(glyphs.height) * glyphs.stride);
    std::string ideographs = Encode(glyphs);
    Put("font", "packed-ideographs.font", ideographs);
    // Where the sections of the ideographs lie: streams' count at 8, the
    // starts at the end (one per glyph and one).
    size_t glyphCount = 13, startsAt = ideographs.size() - 4 * (glyphCount + 1);
    uint32_t streams = 0;
    // Reads the count in the machine's own byte order, so this and the memcpy further down count
    // on a little-endian host.
    memcpy(&streams, ideographs.data() + 8, 4);
    std::string decreasing = ideographs;
    // Start 5 becomes 1, which puts it before the starts of the glyphs ahead of it.
    PutLe32(&decreasing, startsAt + 4 * 5, 1);
    Put("font", "bad-packed-starts-decrease.font", decreasing);
    std::string shortEnd = ideographs;
    // The extra start after the 13th glyph marks the end of the last stream and has to equal the
    // streams' count; here it is one less.
    PutLe32(&shortEnd, startsAt + 4 * glyphCount, streams - 1);
    Put("font", "bad-packed-last-start.font", shortEnd);
    std::string pastEnd = ideographs;
    PutLe32(&pastEnd, 8, 0x7FFFFFF0);
    Put("font", "bad-packed-streams-past-end.font", pastEnd);
    std::string noOffsets = ideographs;
    // Clears one flag in the header's first byte and leaves the sections as they were, so the
    // flags no longer describe the data that follows.
    noOffsets[0] = static_cast<char>(noOffsets[0] & ~FONT_OFFSETS);
    Put("font", "bad-packed-without-offsets.font", noOffsets);
    // Dropping 6 bytes removes the last 4-byte start and half of the one before it.
    Put("font", "bad-packed-starts-cut.font", ideographs.substr(0, ideographs.size() - 6));
    // Accepted, but glyph 1's stream lends its last byte to glyph 2: both
    // fail to unpack when drawn.
    std::string lent = ideographs;
    uint32_t second = 0;
    memcpy(&second, lent.data() + startsAt + 4 * 2, 4);
    // Start 2 is both the end of glyph 1's stream and the beginning of glyph 2's. Moving it back
    // by one keeps the starts in order, so a check of the table alone finds nothing wrong.
    PutLe32(&lent, startsAt + 4 * 2, second - 1);
    Put("font", "packed-stream-cut.font", lent);
}

void FontSeeds() {
    Put("font", "builtin.font",
        std::string(reinterpret_cast<const char*>(BuiltinFont), BUILTIN_FONT_SIZE));

    FontParts prop = Shape(FONT_OFFSETS, 6);
    prop.spacing = -5;
    FillProportional(&prop, 0);
    Put("font", "proportional.font", Encode(prop));

    // The four runs hold 6, 1, 2 and 2 characters, so there are 11 glyphs and 12 offsets. The last
    // run lies above 0xFFFF, which needs the 32-bit run values.
    FontParts seq = Shape(FONT_OFFSETS | FONT_SEQUENCES | FONT_BOLD | FONT_TABLE, 5);
    seq.table = {1, 2, 3};
    seq.runs = {{65, 70}, {0xE9, 0xE9}, {0x2014, 0x2015}, {0x1F600, 0x1F601}};
    FillProportional(&seq, 1);
    std::string seqFont = Encode(seq);
    Put("font", "sequences-bold.font", seqFont);

    FontParts empty = Shape(FONT_TABLE | FONT_NOFILL, 3);  // table of N = 0
    empty.table = {0};
    empty.firstChar = 48;
    empty.endChar = 58;
    empty.width = 3;
    // Ten digits of 3 columns each fill the row exactly, and 3 rows of 30 make the 90 bitmap
    // bytes. The cells-past-stride seed further down depends on this tight fit.
    empty.stride = 30;
    empty.bitmap.assign(90, 255);
    Put("font", "table-n0-cells.font", Encode(empty));

    FontParts odd = Shape(FONT_OFFSETS, 7);  // 7 x 101: a filler byte
    odd.firstChar = 97;
    // A single glyph, the letter a, 101 columns wide.
    odd.endChar = 98;
    odd.offsets = {0, 101};
    odd.stride = 101;
    odd.bitmap.assign(707, 128);
    std::string oddFont = Encode(odd);
    Put("font", "odd-bitmap.font", oddFont);

    // Damaged images, one per way a font file can lie.
    std::string cut = seqFont.substr(0, seqFont.size() - 3);
    // The last 3 bytes belong to the offsets table, which ends the file: one 2-byte entry is
    // missing and the one before it is halved.
    Put("font", "bad-truncated.font", cut);
    Put("font", "bad-header-only.font", seqFont.substr(0, 5));
    std::string noTerminator = Encode(seq);
    // Counted back from the end of the file: 12 offsets of 2 bytes, and before them 4 runs plus
    // the terminating pair at 8 bytes each, so the runs begin 64 bytes before the end.
    size_t runsAt = seqFont.size() - 2 * seq.offsets.size() - 8 * (seq.runs.size() + 1);
    // The cut also removes the offsets, so that a search for the terminating pair meets the end of
    // the file.
    noTerminator.resize(runsAt + 8 * 4);  // the runs without their terminating pair
    Put("font", "bad-sequences-unterminated.font", noTerminator);
    std::string backwards = seqFont;
    PutLe32(&backwards, runsAt, 80);  // first 80 > last 70
    Put("font", "bad-run-backwards.font", backwards);
    std::string moreGlyphs = seqFont;
    // Stretches the first run to 65..0x7000, which is 28,608 glyphs against an offsets table of 12
    // entries.
    PutLe32(&moreGlyphs, runsAt + 4, 0x7000);  // a run far beyond the offsets table
    Put("font", "bad-runs-beyond-offsets.font", moreGlyphs);
    std::string propFont = Encode(prop);
    // An 8-byte header, the bitmap, and a filler byte if the bitmap's size is odd. Here the bitmap
    // is 6 x 94 = 564 bytes, so there is no filler and the offsets start at 572.
    size_t offsetsAt = 8 + prop.height * prop.stride + ((prop.height * prop.stride) & 1);
    std::string decreasing = propFont;
    // Entry 10 drops from 9 to 1 while entry 9 stays at 9.
    PutLe16(&decreasing, offsetsAt + 2 * 10, 1);
    Put("font", "bad-offsets-decrease.font", decreasing);
    std::string pastStride = propFont;
    // Index 95 is the last entry, the end of character 126. It becomes 103 in rows of 94 bytes.
    PutLe16(&pastStride, offsetsAt + 2 * (126 - 32 + 1), prop.stride + 9);
    Put("font", "bad-offsets-past-stride.font", pastStride);
    std::string wideCells = Encode(empty);
    wideCells[4] = 4;  // 10 cells of 4 columns in a row of 30
    Put("font", "bad-cells-past-stride.font", wideCells);
    std::string tall = oddFont;
    // Byte 5 is the height. 200 rows would need 20,200 bytes, but the file holds a bitmap of 707.
    tall[5] = static_cast<char>(200);  // 200 rows of 101 bytes
    Put("font", "bad-bitmap-past-end.font", tall);
    std::string table = propFont;
    // The flag claims a table right behind the 8-byte header, where this font has its bitmap. The
    // bitmap's first two bytes are overwritten to act as a table length of 65,535.
    table[0] |= FONT_TABLE;
    PutLe16(&table, 8, 0xFFFF);
    Put("font", "bad-table-past-end.font", table);
    PackedFontSeeds(seq);
}

// --- PalmDoc ----------------------------------------------------------------

std::string PalmDoc(const std::string& text, bool compress) {
    PalmDocOptions options;
    options.name = "fuzz seed";
    options.compress = compress;
    std::string db, error;
    if (!BuildPalmDoc(text, options, &db, &error)) FuzzFail("seed PalmDoc: %s", error.c_str());
    return db;
}

// The record list follows the header directly with 8 bytes per record, the offset in the first
// four. Index 0 is record 0, so text records count from 1.
size_t RecordOffsetAt(int index) {
    return PALMDOC_HEADER_SIZE + 8 * static_cast<size_t>(index);
}

// Goes through uint8_t because char may be signed, and a byte of 0x80 or more would otherwise
// spread its sign over the higher bytes.
uint32_t RecordOffset(const std::string& db, int index) {
    size_t at = RecordOffsetAt(index);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(db.data()) + at;
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// A database of record 0 and the given stored records, as they are.
std::string RawPalmDoc(int compression, uint32_t textLength,
                       const std::vector<std::string>& records) {
    // Assembles the file by hand, without the checks of the project's writer: a declared text
    // length or a record that does not fit goes in unchanged. The header's count includes record
    // 0, while the count inside record 0 covers the text records only.
    std::string db(PALMDOC_HEADER_SIZE, '\0');
    memcpy(&db[0], "raw", 3);
    memcpy(&db[60], "TEXtREAd", 8);
    PutBe16(&db, 76, static_cast<uint32_t>(records.size() + 1));
    // Records begin directly after the list. Each pass of the loop below writes the current offset
    // and then moves it on by the record's size, so list and body stay in step.
    size_t offset = PALMDOC_HEADER_SIZE + 8 * (records.size() + 1);
    std::string list, body;
    std::string head(16, '\0');
    // Compression 1 means stored text and 2 PalmDoc compression; the text length at 4 is whatever
    // the caller claims.
    PutBe16(&head, 0, compression);
    PutBe32(&head, 4, textLength);
    PutBe16(&head, 8, static_cast<uint32_t>(records.size()));
    PutBe16(&head, 10, 4096);
    std::vector<std::string> all(1, head);
    all.insert(all.end(), records.begin(), records.end());
    for (const std::string& r : all) {
        std::string entry(8, '\0');
        PutBe32(&entry, 0, static_cast<uint32_t>(offset));
        list += entry;
        body += r;
        offset += r.size();
    }
    return db + list + body;
}

void PalmSeeds() {
    std::string sample = SampleText(), longText = LongText();
    Put("palmtext", "sample-compressed.pdb", PalmDoc(sample, true));
    Put("palmtext", "sample-stored.pdb", PalmDoc(sample, false));
    std::string multi = PalmDoc(longText, true);
    Put("palmtext", "multi-record-compressed.pdb", multi);
    Put("palmtext", "empty.pdb", PalmDoc("", true));

    // The header still counts one record, but the file ends before the list that should describe
    // it.
    Put("palmtext", "bad-no-records.pdb", RawPalmDoc(2, 0, {}).substr(0, PALMDOC_HEADER_SIZE));
    std::string shortList = multi;
    PutBe16(&shortList, 76, 900);  // more records than the list holds
    // 900 entries would need 7,200 bytes, and the file is cut to 200.
    Put("palmtext", "bad-count-beyond-list.pdb", shortList.substr(0, 200));
    std::string beyond = multi;
    PutBe32(&beyond, RecordOffsetAt(2), 0x7FFFFF00);
    Put("palmtext", "bad-offset-beyond-file.pdb", beyond);
    std::string decreasing = multi;
    // Record 2 now starts 40 bytes before record 1, which would give record 1 a negative length.
    PutBe32(&decreasing, RecordOffsetAt(2), RecordOffset(multi, 1) - 40);
    Put("palmtext", "bad-offsets-decrease.pdb", decreasing);
    // A stored record of 6,001 bytes, although record 0 declares records of 4,096.
    Put("palmtext", "bad-stored-record-too-large.pdb",
        RawPalmDoc(1, 6000, {std::string(6000, 'x') + "\n"}));
    // 2,000 pairs that each repeat 10 bytes: 20,010 decoded bytes from
    // 4,010 stored ones.
    std::string expanding = "abcdefghij";
    // The pair 0x8057 has 0x57 = 87 in its lower 14 bits: the upper eleven give the distance, 87
    // >> 3 = 10, and the lowest three the length less 3, 7 + 3 = 10.
    for (int i = 0; i < 2000; i++)
        expanding += "\x80\x57";
    Put("palmtext", "bad-decodes-too-large.pdb", RawPalmDoc(2, 30000, {expanding}));
    // The pair 0x8003 has distance 0 and length 6, so it points at the byte about to be written.
    Put("palmtext", "bad-distance-zero.pdb", RawPalmDoc(2, 40, {"ab\x80\x03\ncd"}));
    // The pair 0x8100 reaches back 32 bytes when only two have been decoded.
    Put("palmtext", "bad-before-output.pdb", RawPalmDoc(2, 40, {"ab\x81\x00\n"}));
    // The byte 8 announces eight literal bytes, and three follow.
    Put("palmtext", "bad-literal-run-cut.pdb", RawPalmDoc(2, 40, {"ab\x08xyz"}));
    Put("palmtext", "bad-pair-cut.pdb", RawPalmDoc(2, 40, {"ab\x80"}));
    // Declares 100,000 bytes of text; the two records hold 10.
    Put("palmtext", "bad-text-length-too-large.pdb", RawPalmDoc(1, 100000, {"short\n", "text"}));
    Put("palmtext", "record0-only.pdb", RawPalmDoc(2, 50, {}));
    // Record 0 is cut after 5 of its 16 bytes, so compression is readable but the text length is
    // not complete.
    Put("palmtext", "bad-record0-cut.pdb",
        RawPalmDoc(2, 50, {}).substr(0, PALMDOC_HEADER_SIZE + 8 + 5));

    // Single records for the decoder: the documented vectors, encoder
    // output, and each kind of damage.
    Put("palmdecode", "backref.bin", "a\x80\x0a");
    // Bytes from 0xC0 up stand for a blank and the byte with its top bit cleared, so 0xC1 decodes
    // to " A".
    Put("palmdecode", "blank-pair.bin", "\xc1");
    // A run of three literal bytes that would be read as pairs if they stood alone.
    Put("palmdecode", "literal-run.bin", "\x03\x80\x81\x82");
    // The buffer is sized for the worst case, and the compressor returns how much it used; only
    // those n bytes go into the seed.
    std::string record(PalmDocBound(4096), '\0');
    int n = CompressPalmDoc(reinterpret_cast<const uint8_t*>(longText.data()), 4096,
                            reinterpret_cast<uint8_t*>(&record[0]));
    Put("palmdecode", "compressed-record.bin", record.substr(0, n));
    Put("palmdecode", "bad-distance-zero.bin", "ab\x80\x03");
    // The pair 0x87FF has distance 255 and length 10, with two bytes decoded so far.
    Put("palmdecode", "bad-before-output.bin", "ab\x87\xff");
    Put("palmdecode", "bad-run-cut.bin",
        "x\x08"
        "abc");
    Put("palmdecode", "bad-pair-cut.bin", "xy\xbf");
    Put("palmdecode", "bad-expands.bin", expanding);
}

// --- container books ----------------------------------------------------------

std::string Chunk(const char* tag, const std::string& data) {
    // A tag of exactly four characters, the data's length in little-endian order, then the data
    // without padding. The data may be chunks itself, which is how the books below are nested; the
    // length is right at every level until a seed patches it.
    return std::string(tag, 4) + Le32(static_cast<uint32_t>(data.size())) + data;
}

std::string Magic() {
    return Chunk("MAGI", Le32(BOOK_MAGIC));
}

void BookSeeds() {
    std::string sample = SampleText();
    const char* path = "/tmp/quillo-fuzz-seed.book";
    std::string error;
    if (!WriteContainerBook(path, "A Seed Title", sample, &error)) FuzzFail("%s", error.c_str());
    FILE* file = fopen(path, "rb");
    std::string written;
    char buffer[65536];
    // One read of up to 65,536 bytes, so the book made from the sample has to stay below that
    // size.
    size_t got = fread(buffer, 1, sizeof buffer, file);
    fclose(file);
    remove(path);
    written.assign(buffer, got);
    Put("book", "written.book", written);

    std::string text = Chunk("TEXT", "one line\nlast line without feed");
    Put("book", "no-head.book", Chunk("BOOK", Magic() + text));
    // An unknown chunk stands before HEAD. Lit supplies the NUL that ends the title, which the
    // unterminated seed below leaves out.
    Put("book", "other-chunk-between.book",
        Chunk("BOOK", Magic() + Chunk("XTRA", "skip me") +
                          Chunk("HEAD", Chunk("INFO", Lit("T\0"))) + text));
    Put("book", "two-text-chunks.book",
        Chunk("BOOK", Magic() + Chunk("TEXT", "first\n") + Chunk("TEXT", "second\n")));
    Put("book", "text-then-chunks.book", Chunk("BOOK", Magic() + text) + Chunk("TAIL", "after"));
    Put("book", "bad-magic-swapped.book", Chunk("BOOK", Chunk("MAGI", "\xda\x0e\xb0\x0c") + text));
    Put("book", "bad-magic-short.book", Chunk("BOOK", Chunk("MAGI", "\x0c\xb0") + text));
    Put("book", "bad-ok-without-text.book", Chunk("BOOK", Magic() + Chunk("HEAD", "")));
    Put("book", "bad-info-unterminated.book",
        Chunk("BOOK", Magic() + Chunk("HEAD", Chunk("INFO", "no terminator")) + text));
    // The title is terminated properly; only its 150 characters are too many.
    Put("book", "bad-info-too-long.book",
        Chunk("BOOK", Magic() + Chunk("HEAD", Chunk("INFO", std::string(150, 'T') + '\0')) + text));
    std::string negative = Chunk("BOOK", Magic() + Chunk("XTRA", "abcd") + text);
    // 8 bytes of BOOK header, 12 of the MAGI chunk and 4 of XTRA's tag put the length at 24. The
    // surrounding BOOK length stays correct.
    PutLe32(&negative, 8 + 12 + 4, 0xFFFFFFF0);  // XTRA's length: -16
    Put("book", "bad-negative-length.book", negative);
    std::string pastEnd = Chunk("BOOK", Magic() + text);
    PutLe32(&pastEnd, 8 + 12 + 4, 0x00100000);  // TEXT's length runs past the file
    Put("book", "bad-length-past-end.book", pastEnd);
    std::string deep = text;
    // Wraps the TEXT chunk in 40 levels, each with a correct length, so depth is the only unusual
    // thing about the file.
    for (int i = 0; i < 40; i++)
        deep = Chunk("NEST", deep);
    Put("book", "bad-deep-nesting.book", Chunk("BOOK", Magic() + deep));
    // 14 bytes keep the BOOK header, the MAGI tag and two bytes of its length.
    Put("book", "bad-truncated-header.book", Chunk("BOOK", Magic()).substr(0, 14));
    Put("book", "bad-empty.book", "");
}

// --- text runs and the title bar ---------------------------------------------

// A text-target input: one selector byte (font table size, first font
// index), the page number (4 bytes, little-endian), the title bar format, a
// NUL, then the title text.
std::string TextInput(uint8_t selector, uint32_t page, const std::string& format,
                      const std::string& title) {
    // The format ends at the first NUL, so it must not contain one itself; the title runs to the
    // end of the input and may.
    return std::string(1, static_cast<char>(selector)) + Le32(page) + format + '\0' + title;
}

void TextSeeds() {
    Put("text", "default-format.bin", TextInput(0x2c, 7, "%t\t%03p / %03P ", "A Title"));
    // Has a width on a page field, a doubled percent sign, a very large width, an unknown letter,
    // a percent sign before a tab, and a width with no letter after it.
    Put("text", "escapes.bin",
        TextInput(0x0b, 42, "%5p%p%%%123456p%q\t%\t%99999999", Lit("T\x02i\x03")));
    // The page number 0x80000000 is negative when taken as a signed 32-bit value. The format ends
    // in 0xFF 0xFE, which never occur in UTF-8.
    Put("text", "switches-utf8.bin",
        TextInput(0xff, 0x80000000u,
                  Lit("a\x02"
                      "b\x05\x08\xc3\xa9\xe2\x80\x94\xf0\x9f\x98\x80\xff\xfe"),
                  "x"));
    // Format and title each end inside a UTF-8 sequence, so a reader that trusts the lead byte
    // would run from the format into the NUL and the title, or past the end of the input.
    Put("text", "cut-sequence.bin",
        TextInput(0x01, 1, Lit("left\tright\xe2\x80"), Lit("\xf0\x9f")));
    Put("text", "long-title.bin", TextInput(0x05, 999999, "%t%t%t\t%P%t", std::string(120, 'W')));
    Put("text", "trailing-percent.bin", TextInput(0x00, 0, "abc%12", ""));
    Put("text", "plain-fields.bin", TextInput(0x33, 3, "left\t\tright\tfourth", "unused"));
}

// --- page index files ----------------------------------------------------------

struct IndexFile {
    // The saved file as it is. The two positions below are offsets into it, worked out from the
    // renderer that saved it instead of being parsed back, so they must follow any change to the
    // format of SaveIndex.
    std::string bytes;
    size_t fieldsAt;  // text width; then height, line space, indent factor,
                      // current page, page count, chapter count, chapters
    size_t tableAt;
};

// Paginates and saves a real book under one of the shared geometries, then reads the file back.
// The renderer and its stream live in an inner scope, so both are gone before the temporary files
// are read and removed.
IndexFile SavedIndex(int geometry) {
    const char* textPath = "/tmp/quillo-fuzz-seed-index.txt";
    const char* indexPath = "/tmp/quillo-fuzz-seed.ind";
    FILE* file = fopen(textPath, "wb");
    fputs(FUZZ_INDEX_TEXT, file);
    fclose(file);
    const FuzzGeometry& g = FUZZ_GEOMETRIES[geometry];
    Canvas display = MakeFuzzCanvas(g.width, g.height);
    IndexFile index;
    {
        NormalText stream(textPath);
        TextRenderer r(&g_fuzzSlots, &display, &stream);
        ApplyFuzzGeometry(&r, g);
        if (!PaginateAll(&r, 10000)) FuzzFail("the index book does not paginate");
        FuzzSurface surface(g.width, g.height);
        // Shows a page past the middle, so the saved current page is not simply the first. This
        // has to come after the pagination, which supplies the page count, and before SaveIndex.
        r.RenderPage(r.PageCount() / 2 + 1, true);  // the page shown last
        remove(indexPath);
        if (!r.SaveIndex(indexPath)) FuzzFail("SaveIndex refused the index book");
        // A 4-byte version comes first, then for each font slot a length byte and the name without
        // a terminator; a name of 6 letters takes 7 bytes.
        index.fieldsAt = 4;
        for (int i = 0; i < FONT_SLOT_COUNT; i++)
            index.fieldsAt += 1 + strlen(g_fuzzSlots[i]->name);
        // Seven fields of 4 bytes make 28, and each chapter adds 4: with two chapters the page
        // table starts 36 bytes after fieldsAt.
        index.tableAt = index.fieldsAt + 28 + 4 * r.ChapterCount();
    }
    file = fopen(indexPath, "rb");
    char buffer[65536];
    size_t got = fread(buffer, 1, sizeof buffer, file);
    fclose(file);
    remove(indexPath);
    remove(textPath);
    index.bytes.assign(buffer, got);
    return index;
}

// Saves two sound files and derives the damaged ones from copies of the small one. Each copy
// starts from the sound bytes, so a reader gets past the earlier checks and meets the one fault in
// question.
void IndexSeeds() {
    IndexFile large = SavedIndex(0), small = SavedIndex(1);
    Put("index", "saved-default-geometry.ind", large.bytes);
    Put("index", "saved-small-geometry.ind", small.bytes);
    const std::string& b = small.bytes;
    size_t f = small.fieldsAt;

    std::string version = b;
    PutLe32(&version, 0, 3);
    Put("index", "bad-version.ind", version);
    // Rebuilds the start of the file: version 2, a length byte of 40 and a name of 40 letters. The
    // remainder is taken from behind the original first name, so the later names and fields are
    // unchanged.
    std::string longName = Lit("\x02\0\0\0") + std::string(1, 40) + std::string(40, 'n') +
                           b.substr(4 + 1 + strlen(g_fuzzSlots[0]->name));
    Put("index", "bad-name-too-long.ind", longName);
    std::string otherFont = b;
    // Byte 5 is the first letter of the first font name, after the 4-byte version and the length
    // byte. The length stays the same, so only the comparison of names can fail.
    otherFont[5] = 'X';
    Put("index", "bad-font-mismatch.ind", otherFont);
    std::string width = b;
    PutLe32(&width, f, 999);
    Put("index", "bad-geometry.ind", width);
    std::string many = b;
    // Raises the count alone. No chapters are added, so a reader that went on would take page
    // table bytes for chapters.
    PutLe32(&many, f + 24, 201);
    Put("index", "bad-chapter-count-201.ind", many);
    std::string negative = b;
    PutLe32(&negative, f + 24, 0xFFFFFFFF);
    Put("index", "bad-chapter-count-negative.ind", negative);
    std::string noPages = b;
    PutLe32(&noPages, f + 20, 0);
    Put("index", "bad-page-count-zero.ind", noPages);
    std::string hugePages = b;
    PutLe32(&hugePages, f + 20, 0x7FFFFFFF);
    Put("index", "bad-page-count-huge.ind", hugePages);
    std::string current = b;
    PutLe32(&current, f + 16, 0x80000000);
    Put("index", "bad-current-page.ind", current);
    // Table entries are 2 bytes wide, so 3 bytes end in the middle of the second.
    Put("index", "bad-truncated.ind", b.substr(0, small.tableAt + 3));
    // 10 bytes keep the text width and the height and half of the line space.
    Put("index", "bad-ends-in-fields.ind", b.substr(0, f + 10));
    std::string zeroDelta = b;
    // Four bytes cover both cases: the offset step is the first word of the table, or the second
    // when a style word precedes it. A word with the high byte 0xFF is a style word.
    if (zeroDelta.size() >= small.tableAt + 4) {
        size_t at = small.tableAt;
        if (static_cast<uint8_t>(zeroDelta[at + 1]) == 0xFF) at += 2;  // past a style word
        // The table holds the distance from one page start to the next; a step of 0 puts two pages
        // at the same place.
        PutLe16(&zeroDelta, at, 0);
    }
    Put("index", "bad-offsets-not-rising.ind", zeroDelta);
    std::string pastText = b;
    if (pastText.size() >= small.tableAt + 4) {
        size_t at = small.tableAt;
        if (static_cast<uint8_t>(pastText[at + 1]) == 0xFF) at += 2;
        // 0xFE00 is a step of 65,024 bytes. Its high byte must stay below 0xFF, or the word would
        // count as a style word instead of an offset.
        PutLe16(&pastText, at, 0xFE00);
    }
    Put("index", "bad-offset-past-text.ind", pastText);
    // Replaces the whole table by two little-endian words: 0xFF03, a style word naming set 3, and
    // 0x0010, a step of 16 bytes. The page count of 2 set below goes with that single step, so the
    // style is what is wrong.
    std::string badStyle = b.substr(0, small.tableAt) + Lit("\x03\xff\x10\x00");
    PutLe32(&badStyle, f + 20, 2);
    Put("index", "bad-style-set-3.ind", badStyle);
    Put("index", "bad-empty.ind", "");
}

// --- whole books ------------------------------------------------------------

// Converted text (a first byte 0x1F chooses it): break points in words of
// every length, lines of ideographs (those of the fuzz fonts' fallback)
// with their punctuation, preformatted lines, list items and indents.
void ConvertedLayoutSeeds() {
    // The byte 0x1F inside a word marks a break point. Besides ordinary words there are two points
    // in a row, one at the start of a word and one at its end.
    const char* words[] = {"every",           "ever\x1flast\x1fing",
                           ("in\x1f" "com\x1fpre\x1fhen\x1fsi\x1f" "ble"),
                           "well-\x1fknown", ("a\x1f\x1f" "b"),
                           "\x1fstart",      "end\x1f"};
    std::string points = "\x1f";
    for (int i = 0; i < 30; i++) {
        // Takes six of the seven words, beginning one further on each round, so the word left out
        // changes and each one comes to stand in different places.
        for (int k = 0; k < 6; k++)
            points += std::string(k ? " " : "") + words[(i + k) % 7];
        points += i % 3 ? " " : "\n";
    }
    points += "\t";
    // Twelve times "hyphenation" without a blank: one word of 132 letters whose 47 break points
    // are the only places to divide it.
    for (int i = 0; i < 12; i++)
        points += std::string(i ? "\x1f" : "") + "hyp\x1fhen\x1f" "a\x1ftion";
    Put("layout", "converted-break-points.txt", points + "\n");

    std::string cjk = "\x1f\x0b\x11\xe4\xb8\x80\xe4\xb8\x81\n";
    for (int i = 0; i < 300; i++) {
        if (i % 13 == 0) cjk += "\xe3\x80\x8c";  // 「
        // Goes through U+4E00 to U+4E3F; as 7 and 64 have no common factor, all 64 ideographs
        // occur before one repeats.
        int c = 0x4E00 + (i * 7) % 64;
        // Encodes c in three bytes. The lead byte is 0xE4 throughout because the top four bits of
        // c are 4; U+4E07 becomes E4 B8 87. The range above must stay within 0x4000 to 0x4FFF for
        // this to hold.
        cjk += {static_cast<char>(0xE4), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))};
        // The bracket opened before one ideograph closes after the next, so each pair encloses
        // two. The final round, 299, is a multiple of 13 and leaves its bracket open.
        if (i % 13 == 1) cjk += "\xe3\x80\x8d";   // 」
        if (i % 5 == 0) cjk += "\xe3\x80\x81";    // 、
        if (i % 9 == 0) cjk += "\xe3\x81\xa3";    // っ
        if (i % 17 == 0) cjk += "\xe3\x80\x82";   // 。
        if (i % 23 == 0) cjk += " Quillo lays\x1fout ";
        if (i % 97 == 96) cjk += "\n";
    }
    Put("layout", "converted-cjk.txt", cjk + "\n");

    // Preformatted lines begin with the escape and a closing parenthesis, list items with the
    // escape and an asterisk. The first list marker is left open here, and the loop that follows
    // supplies its long text.
    std::string lines =
        "\x1f\x0b)\x04int main() {\n\x0b)\x04    return  0;   // a comment that runs on past "
        "the end of the line\n\x0b)}\n\x0b*1. ";
    for (int i = 0; i < 4; i++)
        lines += "a list item whose later lines hang under its text ";
    lines += "\n\x0b*\x03\xe2\x80\xa2\x01  ";
    for (int i = 0; i < 20; i++)
        lines += "bulleted ";
    // Two unusual markers: one of 40 letters, and one with no text after it.
    lines += "\n\x0b*" + std::string(40, 'x') + " marker too wide\n\x0b*lonely\n";
    for (int i = 0; i < 6; i++)
        lines += "\tAn indented paragraph, justified, ";
    Put("layout", "converted-lines.txt", lines + "\n");
}

void LayoutSeeds() {
    ConvertedLayoutSeeds();
    Put("layout", "sample.txt", SampleText());
    Put("layout", "chapter-first.txt", "\x0b!First words after a chapter mark.\n\x0b!\x0b!\n");
    Put("layout", "empty.txt", "");
    // The text consists of control codes only and stops right after an escape, with no code byte
    // behind it.
    Put("layout", "only-codes.txt", "\x0b\x11\x0b\x17\n\x0b\x02\n\x0b");
    Put("layout", "lone-escape.txt", "text\n\x0b\nmore\x0b\n\x0b");
    std::string chapters;
    // 205 lines with the chapter mark and 12 with the secondary mark, to go beyond what the tables
    // of marks hold.
    for (int i = 0; i < 205; i++)
        chapters += "\x0b!\n";
    for (int i = 0; i < 12; i++)
        chapters += "\x0b\"m\n";
    Put("layout", "too-many-marks.txt", chapters);
    // The font switch at the start is not undone within its paragraph, whose long words force
    // several lines, so the font in use has to be carried along.
    Put("layout", "font-index-carried.txt",
        "\x07" + std::string(40, 'x') + " carried over the page " + std::string(300, 'y') +
            "\n\x08\x0b\x18next\n");
    // One word of 24 hyphenated parts. It is used twice: first with "end" after the last hyphen,
    // then with the hyphen as the last byte of the line.
    std::string hyphens = "start ";
    for (int i = 0; i < 24; i++)
        hyphens += "ab-";
    Put("layout", "many-hyphens.txt", hyphens + "end\n" + hyphens + "\n");
    Put("layout", "wide-glyph.txt", "\x0b\x02\x0b\x17WWW W WWWW\n");
    std::string utf8;
    // Each round adds characters of 2, 3 and 4 bytes, which makes 180 characters in 540 bytes
    // without a blank. A split at a byte count could fall inside a character.
    for (int i = 0; i < 60; i++)
        utf8 += "\xc3\xa9\xe2\x80\x94\xf0\x9f\x98\x80";
    Put("layout", "long-utf8-word.txt", utf8 + "\n");
    Put("layout", "paragraph-past-line-buffer.txt", std::string(9000, 'a') + "\n");
    Put("layout", "blank-lines.txt", "\n\n\r\n\t\n \n  \n\x0b\x12\t right\n");
}

// Old MOBI markup as a MOBI converter writes it: headings in a large
// <font>, centred by align, lists with their values.
void MobiMarkupSeeds() {
    // Mixes large text that fills its block with large text that is only part of a paragraph, such
    // as one word or a first letter, so font size alone does not tell a heading. The list starts
    // at value 3.
    Put("mobi", "markup-headings.mobi",
        huff_book::MakeHuffMobi(huff_book::MarkupBook(
            "<html><head></head><body><p height=\"1em\" align=\"left\"><font size=\"7\"><b>One"
            "</b></font></p><p align=\"justify\">Text <font size=\"+1\">big</font>.</p><div>"
            "<font size=\"+2\">Part<br/>Two</font><br/>Then.</div><p><font size=\"6\">T</font>he"
            "</p><ol><li value=\"3\">c</li></ol><mbp:pagebreak/><center><font size=\"4\">Three"
            "</font></center><p>End.</p></body></html>")));
}

// MOBI books whose text is HUFF/CDIC coded (tests/support/mobi_huff_book.h),
// sound ones two levels deep, and each kind of damage to the tables that
// the reader refuses before libmobi decodes.
void MobiSeeds() {
    HuffBook sound = huff_book::SoundHuffBook();
    Put("mobi", "huff-two-levels.mobi", huff_book::MakeHuffMobi(sound));
    HuffBook cut = sound;
    cut.textLength = 40;
    Put("mobi", "huff-text-length.mobi", huff_book::MakeHuffMobi(cut));
    HuffBook deep = sound;
    HuffSymbol nested;
    nested.text = false;
    // Entry 5 repeated 160 times. Entries with text set to false consist of other symbols, so
    // decoding has to descend into them.
    nested.symbols = std::vector<int>(160, 5);
    deep.dictionary.push_back(nested);
    // The 8 here and the 9 below are meant to name the entries just pushed, so both depend on the
    // size of the sound book's dictionary.
    deep.records[1] = {7, 8, 1};
    Put("mobi", "huff-160-fold.mobi", huff_book::MakeHuffMobi(deep));
    // The second entry is 160 times the first, so one symbol stands for 160 x 160 = 25,600 copies
    // of entry 5.
    nested.symbols = std::vector<int>(160, 8);
    deep.dictionary.push_back(nested);
    deep.records[1] = {7, 9, 1};
    Put("mobi", "bad-huff-160-fold-twice.mobi", huff_book::MakeHuffMobi(deep));
    Put("mobi", "bad-huff-zero-length.mobi",
        huff_book::MakeHuffMobi(huff_book::ZeroLengthLoopBook()));
    HuffBook damaged = sound;
    damaged.lengthPast32 = true;
    Put("mobi", "bad-huff-length-past-32.mobi", huff_book::MakeHuffMobi(damaged));
    // Starts again from the sound book, as before each later case, so that a file carries one kind
    // of damage only.
    damaged = sound;
    damaged.records[1] = {7, 1, 100};
    Put("mobi", "bad-huff-outside.mobi", huff_book::MakeHuffMobi(damaged));
    damaged = sound;
    damaged.symbolPastRecord = 3;
    Put("mobi", "bad-huff-symbol-past-record.mobi", huff_book::MakeHuffMobi(damaged));
    damaged = sound;
    damaged.cdicSize = 20;
    Put("mobi", "bad-huff-cdic-cut.mobi", huff_book::MakeHuffMobi(damaged));
    MobiMarkupSeeds();
}

// Pictures of each kind from the libraries' encoders, small, with alpha
// and odd sizes; then the bombs, cut and damaged ones the decoder refuses.
void ImageSeeds() {
    // Pixels are 0xAARRGGBB. The factors suit a picture of 13 x 9: red reaches 228, green 224 and
    // blue 96, and alpha falls to 147 at the right edge. A larger picture would let the channels
    // run into each other.
    ImagePixels p = MakePixels(13, 9, [](int32_t x, int32_t y) {
        uint32_t a = (x + y) % 4 == 0 ? 0 : 255 - static_cast<uint32_t>(x * 9);
        return a << 24 | static_cast<uint32_t>(x * 19) << 16 | static_cast<uint32_t>(y * 28) << 8 |
               static_cast<uint32_t>(x * y);
    });
    // A few colours for the palette format: transparent, and six opaque ones that differ only in
    // blue, 0x80 to 0x85.
    ImagePixels few = MakePixels(6, 5, [](int32_t x, int32_t y) {
        return (x + y) % 3 == 0 ? 0x00000000u : 0xFF204080u + static_cast<uint32_t>(x);
    });
    std::string png = EncodePng(p, PNG_RGBA8, false);
    std::string jpeg = EncodeJpeg(p, 85, false);
    std::string webp = EncodeWebp(p, true);
    Put("image", "rgba.png", png);
    Put("image", "rgba-interlaced.png", EncodePng(p, PNG_RGBA8, true));
    Put("image", "rgb16.png", EncodePng(p, PNG_RGB16, false));
    Put("image", "grey.png", EncodePng(p, PNG_GREY8, false));
    Put("image", "grey-alpha.png", EncodePng(p, PNG_GREY_ALPHA8, true));
    Put("image", "palette.png", EncodePng(few, PNG_PALETTE, false));
    Put("image", "baseline.jpg", jpeg);
    Put("image", "progressive.jpg", EncodeJpeg(p, 60, true));
    Put("image", "full-chroma.jpg", EncodeJpeg(p, 95, false, true));
    Put("image", "lossless.webp", webp);
    Put("image", "lossy.webp", EncodeWebp(p, false));
    // A screen of 9 x 8 with a frame of 6 x 5 at column 1, row 2, so the frame does not cover the
    // screen. The loop below must supply exactly 6 x 5 = 30 indexes.
    GifPicture gif = {9, 8, 1, 2, 6, 5, {}, {0xFF0000, 0x00FF00, 0x0000FF}};
    for (int i = 0; i < 30; i++)
        gif.indexes.push_back(static_cast<uint8_t>(i % 3));
    gif.transparent = 1;
    Put("image", "transparent.gif", EncodeGif(gif));
    // The same picture is changed step by step, so transparency stays on in the files that follow,
    // and interlacing is switched off again for the one of 1000 frames.
    gif.interlaced = true;
    gif.frames = 3;
    Put("image", "interlaced-frames.gif", EncodeGif(gif));
    gif.frames = 1000;
    gif.interlaced = false;
    Put("image", "thousand-frames.gif", EncodeGif(gif));

    // At 4 bytes per pixel this size would need 40 GB and the next one 1.6 GB, so it must be
    // refused from the declared size, before memory is asked for.
    Put("image", "bad-png-100000-square.png", PngDeclaring(100000, 100000));
    Put("image", "bad-png-20000-square.png", PngDeclaring(20000, 20000));
    Put("image", "bad-png-cut.png", png.substr(0, png.size() / 2));
    Put("image", "bad-jpeg-65500-square.jpg", JpegDeclaring(65500, 65500, false));
    Put("image", "bad-jpeg-progressive-6000-square.jpg", JpegDeclaring(6000, 6000, true));
    Put("image", "bad-jpeg-12-bit.jpg", JpegDeclaring(16, 16, false, 12));
    Put("image", "bad-jpeg-cut.jpg", jpeg.substr(0, jpeg.size() / 2));
    Put("image", "bad-jpeg-127-scans.jpg", EncodeJpegScans(p, true));
    // 65,535 is the largest size a GIF's 16-bit fields can state. The frame itself is only 2 x 2,
    // so the screen alone is excessive.
    GifPicture wide = {65535, 65535, 0, 0, 2, 2, {0, 1, 1, 0}, {0, 0xFFFFFF}};
    Put("image", "bad-gif-screen-65535.gif", EncodeGif(wide));
    Put("image", "bad-webp-16384-square.webp", WebpOfLargestSize());
    Put("image", "bad-webp-cut.webp", webp.substr(0, webp.size() / 2));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s ROOT\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    // Comes before the seed functions, which draw on the shared fuzz set-up such as the font slots
    // used by SavedIndex.
    FuzzInit();
    SettingsSeeds();
    FontSeeds();
    PalmSeeds();
    BookSeeds();
    TextSeeds();
    IndexSeeds();
    LayoutSeeds();
    MobiSeeds();
    ImageSeeds();
    // Reached only when no step has failed, so the count covers the complete set of seeds.
    printf("%d seed files written under %s/corpus\n", g_written, g_root.c_str());
    return 0;
}
