// The text builder: decoding and cleaning of text, white space, lines and
// their control codes, the line bound and the text bound.
#include "import/text_builder.h"

#include "base/codes.h"
#include "base/utf8.h"
#include "import/hyphenation.h"

namespace {

// The codes of base/codes.h as the bytes a line is built of.
const char CODE_INDENT_OFF = CC_INDENT_OFF;
const char CODE_INDENT_ON = CC_INDENT_ON;
const char CODE_ALIGN[] = {CC_ALIGN_LEFT, CC_ALIGN_CENTRE, CC_ALIGN_RIGHT};  // by TextAlign
const char CODE_SIZE[] = {CC_FONTSET_0, CC_FONTSET_1, CC_FONTSET_2};
const char CODE_CHAPTER = CC_CHAPTER;
const char CODE_HEADING = CC_HEADING;

const char CODE_PREFORMATTED = CC_PREFORMATTED;
const char CODE_LIST_ITEM = CC_LIST_ITEM;
const char CODE_INDENT_DEPTH[] = {CC_INDENT_2, CC_INDENT_3, CC_INDENT_4};  // by depth - 2
// Room a line keeps for the switch back to the normal font and its LF.
const size_t LINE_END_ROOM = 2;
// Tab stops of preformatted text, as terminals and code set them.
const size_t PRE_TAB_COLUMNS = 8;

// Characters in bytes of a line's text: its lead bytes, font switches left out.
size_t Characters(const char* bytes, size_t length) {
    size_t count = 0;
    for (size_t i = 0; i < length; i++) {
        unsigned char byte = (unsigned char)bytes[i];
        count += (byte & 0xC0) != 0x80 && byte >= 0x20;
    }
    return count;
}

bool IsWhiteSpace(uint32_t codePoint) {
    return codePoint == ' ' || codePoint == '\t' || codePoint == '\n' || codePoint == '\r' ||
           codePoint == 0x2028 || codePoint == 0x2029;
}

// Characters that have no place in the viewer's text: control characters
// (the viewer would read some of them as codes or font switches) and
// invisible format characters that fonts do not draw.
bool IsDropped(uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0xAD ||
           codePoint == 0x200B || codePoint == 0xFEFF || (codePoint >= 0xFE00 && codePoint <= 0xFE0F);
}

char SwitchByte(TextFont font) { return FontSwitchByte(font); }

}  // namespace

TextBuilder::TextBuilder(size_t textMax) : m_textMax(textMax) {}

void TextBuilder::BeginParagraph(TextAlign align, int size, bool prose) {
    EndParagraph();
    m_paragraphOpen = true;
    m_align = align;
    m_size = size < 0 ? 0 : size > 2 ? 2 : size;
    m_prose = prose && align == TEXT_LEFT && m_size == 0;
    m_headingParagraph = m_heading;
    m_listItem = false;
    m_paragraphStart = m_text.size();
    m_paragraphLines = 0;
}

void TextBuilder::EndParagraph() {
    CloseLine();
    if (m_paragraphOpen && m_paragraphLines > 0) {
        m_afterProse = m_prose && !m_heading;
        m_proseIndent = m_paragraphIndent;
    }
    if (m_paragraphOpen && m_paragraphLines > 0) m_afterPicture = m_caption;
    m_prose = false;
    m_headingParagraph = false;
    m_listItem = false;
    m_caption = false;
    m_paragraphOpen = false;
    m_align = TEXT_LEFT;
    m_size = 0;
}

std::string CleanLabel(const std::string& label, size_t most) {
    const uint8_t* text = reinterpret_cast<const uint8_t*>(label.data());
    std::string clean;
    bool space = false;
    for (size_t at = 0; at < label.size();) {
        uint32_t codePoint = Utf8DecodeReplacing(text, label.size(), &at);
        if (IsWhiteSpace(codePoint)) {
            space = !clean.empty();
            continue;
        }
        if (IsDropped(codePoint)) continue;
        char bytes[UTF8_SEQUENCE_MAX];
        size_t n = Utf8Encode(codePoint, bytes);
        if (clean.size() + space + n > most) break;
        if (space) clean += ' ';
        space = false;
        clean.append(bytes, n);
    }
    return clean;
}

std::string PictureLabel(const std::string& description) {
    const char* blank = " \t\r\n";
    size_t begin = description.find_first_not_of(blank);
    if (begin == std::string::npos) return std::string();
    size_t end = description.find_last_not_of(blank) + 1;
    std::string label = description.substr(begin, end - begin);
    bool bracketed = label.size() >= 2 && label.front() == '[' && label.back() == ']';
    return bracketed ? label : "[" + label + "]";
}

void TextBuilder::AddText(const char* bytes, size_t length) {
    if (m_truncated) return;
    if (!m_paragraphOpen) BeginParagraph();
    const uint8_t* text = reinterpret_cast<const uint8_t*>(bytes);
    size_t at = 0;
    while (at < length && !m_truncated) {
        // As much of a run of printable ASCII as fits the open line goes
        // in at once: the same bytes as one character at a time, none of
        // which could have split the line. The run is looked at only as
        // far as the line has room, so a word of any length costs its
        // length, not its length for every line it fills.
        if (m_lineOpen) {
            size_t codes = (m_pendingSpace ? 1 : 0) + (CurrentFont() != m_lineFont ? 1 : 0);
            size_t used = m_line.size() + codes + LINE_END_ROOM;
            size_t room = used < LineBound() ? LineBound() - used : 0;
            size_t end = at, most = length - at < room ? length : at + room;
            while (end < most && text[end] > 0x20 && text[end] < 0x7F) end++;
            if (end - at > 1) {
                if (m_pendingSpace) PutSpace();
                PutVisible(bytes + at, end - at);
                at = end;
                continue;
            }
        }
        uint32_t codePoint = Utf8DecodeReplacing(text, length, &at);
        PutCodePoint(codePoint);
    }
}

void TextBuilder::PutCodePoint(uint32_t codePoint) {
    if (IsWhiteSpace(codePoint)) {
        if (m_preDepth == 0) {
            m_pendingSpace = true;
        } else if (codePoint == '\n') {
            // A line end of a preformatted run; two in a row leave a blank line.
            if (m_lineOpen && m_lineHasText) {
                CloseLine();
            } else if (m_paragraphLines > 0 && !m_markPending) {
                CommitLine("\n");
            }
        } else if (codePoint == '\t') {
            // A tab of a preformatted run moves to the next stop of
            // PRE_TAB_COLUMNS, so that the columns of code line up.
            if (!m_lineOpen) OpenLine();
            PutVisible("        ", PRE_TAB_COLUMNS - m_column % PRE_TAB_COLUMNS);
        } else {
            PutVisible(" ", 1);
        }
        return;
    }
    if (codePoint == 0xAD && PutBreakPoint()) return;
    if (IsDropped(codePoint)) return;
    if (m_pendingSpace) PutSpace();
    char bytes[UTF8_SEQUENCE_MAX];
    PutVisible(bytes, Utf8Encode(codePoint, bytes));
}

void TextBuilder::PutSpace() {
    m_pendingSpace = false;
    if (!m_lineHasText) return;
    DropTrailingBreakPoint();
    if (m_line.size() + 1 + LINE_END_ROOM > LineBound()) {
        SplitLine();
        return;
    }
    m_line += ' ';
    m_column++;
}

void TextBuilder::WriteStyleCodes(std::string* line) const {
    if (m_headingParagraph) {
        *line += CTRL_ESCAPE;
        *line += CODE_HEADING;
    }
    if (m_caption) {
        *line += CTRL_ESCAPE;
        *line += (char)CC_CAPTION;
    }
    if (m_align != TEXT_LEFT) {
        *line += CTRL_ESCAPE;
        *line += CODE_ALIGN[m_align];
    }
    if (m_size != 0) {
        *line += CTRL_ESCAPE;
        *line += CODE_SIZE[m_size];
    }
    if (m_indentDepth >= 2) {
        int depth = m_indentDepth < TEXT_INDENT_DEPTH_MAX ? m_indentDepth : TEXT_INDENT_DEPTH_MAX;
        *line += CTRL_ESCAPE;
        *line += CODE_INDENT_DEPTH[depth - 2];
    }
    if (m_preDepth > 0) {
        *line += CTRL_ESCAPE;
        *line += CODE_PREFORMATTED;
    }
}

void TextBuilder::OpenLine() {
    m_line.clear();
    if (m_markPending && m_chapters < TEXT_CHAPTERS_MAX) {
        m_line += CTRL_ESCAPE;
        m_line += CODE_CHAPTER;
        m_chapters++;
    }
    m_markPending = false;
    bool indent = m_indentDepth > 0;
    if (indent != m_indentWritten) {
        m_line += CTRL_ESCAPE;
        m_line += indent ? CODE_INDENT_ON : CODE_INDENT_OFF;
        m_indentWritten = indent;
    }
    WriteStyleCodes(&m_line);
    if (m_listItem && m_paragraphLines == 0) {
        m_line += CTRL_ESCAPE;
        m_line += CODE_LIST_ITEM;
    }
    // The first line of a paragraph of prose after another: set in. A
    // chapter start or a change of block indent between them ends the run.
    bool chapterStart = m_line.size() >= 2 && m_line[1] == CODE_CHAPTER;
    if (m_paragraphLines == 0) m_paragraphIndent = m_indentDepth;
    if (m_prose && m_paragraphLines == 0 && m_afterProse && !chapterStart &&
        m_proseIndent == m_indentDepth)
        m_line += '\t';
    m_lineCodes = m_line.size();
    m_lineFont = TEXT_FONT_NORMAL;
    m_lineOpen = true;
    m_lineHasText = false;
    m_column = 0;
    m_lineUnbroken = false;
}

void TextBuilder::PutVisible(const char* bytes, size_t length) {
    if (!m_lineOpen) OpenLine();
    TextFont font = CurrentFont();
    size_t needed = length + (font != m_lineFont ? 1 : 0);
    while (m_line.size() + needed + LINE_END_ROOM > LineBound() && m_lineHasText) {
        SplitLine();
        needed = length + (font != m_lineFont ? 1 : 0);
    }
    if (font != m_lineFont) {
        m_line += SwitchByte(font);
        m_lineFont = font;
    }
    if (!m_lineHasText) m_lineLanguage = CurrentLanguage();
    if (m_heading || m_preDepth > 0) m_lineUnbroken = true;
    m_line.append(bytes, length);
    m_column += Characters(bytes, length);
    m_lineHasText = true;
    m_hasText = true;
    m_textSinceMark = true;
    if (!m_heading) m_bodySeen = true;
    m_cover = -1;
}

// Cuts the open line at its last space (or at its end when it has none),
// writes the head and keeps the tail in a new line that opens with the
// paragraph's codes and the font in force at the cut. For example, with
// the bound at 12 bytes: "a b \x02cd ef" + "g" -> "a b" ends as a line,
// and the new line holds "\x02cd ef" before "g" is added.
void TextBuilder::SplitLine() {
    size_t cut = 0;
    TextFont font = TEXT_FONT_NORMAL, fontAtCut = TEXT_FONT_NORMAL;
    for (size_t i = m_lineCodes; i < m_line.size(); i++) {
        unsigned char byte = (unsigned char)m_line[i];
        if (byte >= 1 && byte <= 4) font = (TextFont)(byte - 1);
        if (byte == ' ') cut = i, fontAtCut = font;
    }
    std::string tail;
    if (cut > m_lineCodes) {
        tail = m_line.substr(cut + 1);
        m_line.resize(cut);
    } else {
        fontAtCut = m_lineFont;
    }
    DropTrailingBreakPoint();
    BreakWords();
    if (fontAtCut != TEXT_FONT_NORMAL) m_line += SwitchByte(TEXT_FONT_NORMAL);
    m_line += '\n';
    CommitLine(m_line);
    m_line.clear();
    WriteStyleCodes(&m_line);
    m_lineCodes = m_line.size();
    if (fontAtCut != TEXT_FONT_NORMAL && !tail.empty()) m_line += SwitchByte(fontAtCut);
    m_line += tail;
    m_column = Characters(tail.data(), tail.size());
    m_lineHasText = !tail.empty();
    if (tail.empty()) m_lineFont = TEXT_FONT_NORMAL;
}

void TextBuilder::CloseLine() {
    m_pendingSpace = false;
    if (!m_lineOpen) return;
    m_lineOpen = false;
    if (!m_lineHasText) return;
    DropTrailingBreakPoint();
    BreakWords();
    if (m_lineFont != TEXT_FONT_NORMAL) m_line += SwitchByte(TEXT_FONT_NORMAL);
    m_line += '\n';
    CommitLine(m_line);
}

// A text that would pass its bound loses the whole paragraph that passes
// it, so the text always ends at a paragraph's end.
void TextBuilder::CommitLine(const std::string& line) {
    if (m_truncated) return;
    if (m_text.size() + line.size() > m_textMax) {
        m_text.resize(m_paragraphOpen ? m_paragraphStart : m_text.size());
        m_truncated = true;
        m_lineOpen = false;
        return;
    }
    m_text += line;
    m_paragraphLines++;
}

void TextBuilder::LineBreak() {
    if (m_lineOpen && m_lineHasText) CloseLine();
    m_pendingSpace = false;
}

void TextBuilder::BlankLine() {
    EndParagraph();
    m_afterProse = false;
    if (!m_hasText || m_markPending || m_truncated) return;
    m_paragraphStart = m_text.size();
    CommitLine("\n");
}

void TextBuilder::Rule() {
    EndParagraph();
    if (!m_hasText || m_truncated) return;  // a rule before any text separates nothing
    BeginParagraph(TEXT_CENTRE, 0);
    PushFont(TEXT_FONT_NORMAL);
    bool heading = m_heading, textSinceMark = m_textSinceMark;
    m_heading = true;  // a rule is no body text, nor the text a chapter mark needs before it
    AddText("* * *", 5);
    m_heading = heading;
    m_textSinceMark = textSinceMark;
    PopFont();
    EndParagraph();
}

// A picture's line: the codes any line starts with (a pending chapter
// mark, a change of indent), the picture's code and number, and its
// description after a space, as in "\x0B\x2B" "12 a lamp in a window".
void TextBuilder::PictureLine(char code, int number, const std::string& description) {
    EndParagraph();
    if (m_truncated || number < 0) return;
    BeginParagraph(TEXT_LEFT, 0);
    OpenLine();
    m_line += CTRL_ESCAPE;
    m_line += code;
    m_line += std::to_string(number);
    std::string clean = CleanLabel(description, TEXT_LABEL_MAX);
    if (!clean.empty()) m_line += ' ' + clean;
    m_lineHasText = true;
    m_hasText = true;
    m_textSinceMark = true;
    if (!m_heading) m_bodySeen = true;
    EndParagraph();
    m_afterProse = false;
    m_afterPicture = !m_truncated;
}

void TextBuilder::Picture(int number, const std::string& description) {
    if (number == m_cover) return;
    PictureLine((char)CC_PICTURE, number, description);
}

void TextBuilder::Cover(int number, const std::string& description) {
    if (m_hasText || number < 0) return;
    PictureLine((char)CC_COVER, number, description);
    // The cover's page is no body text: the first chapter mark still
    // waits for text, and starts no page of its own after the cover.
    m_textSinceMark = false;
    m_bodySeen = false;
    m_cover = number;
}

void TextBuilder::BeginCaption() {
    bool caption = m_afterPicture;
    BeginParagraph(TEXT_CENTRE, 0);
    m_caption = caption;
}

void TextBuilder::PushPreformatted() { m_preDepth++; }

void TextBuilder::PopPreformatted() {
    if (m_preDepth > 0) m_preDepth--;
}

void TextBuilder::PushIndent() { m_indentDepth++; }

void TextBuilder::PopIndent() {
    if (m_indentDepth > 0) m_indentDepth--;
}

void TextBuilder::PushFont(TextFont font) {
    if (m_fontDepth == TEXT_STYLE_DEPTH_MAX) {
        m_fontOverflow++;
        return;
    }
    m_fonts[m_fontDepth++] = font;
}

void TextBuilder::PopFont() {
    if (m_fontOverflow > 0) {
        m_fontOverflow--;
    } else if (m_fontDepth > 0) {
        m_fontDepth--;
    }
}

TextFont TextBuilder::CurrentFont() const {
    for (int i = m_fontDepth - 1; i >= 0; i--) {
        if (m_fonts[i] != TEXT_FONT_INHERIT) return m_fonts[i];
    }
    return TEXT_FONT_NORMAL;
}

void TextBuilder::SetLanguage(const std::string& tag) {
    m_bookLanguage = m_hyphenation ? m_hyphenation->Language(tag) : HYPHEN_NO_LANGUAGE;
    // The book's own language is sure to be needed: its dictionary loads
    // while the first document is read.
    if (m_hyphenation) m_hyphenation->Prepare(m_bookLanguage);
}

void TextBuilder::PushLanguage(const std::string& tag) {
    if (m_languageDepth == TEXT_LANGUAGE_DEPTH_MAX) {
        m_languageOverflow++;
        return;
    }
    int language = CurrentLanguage();
    if (!tag.empty()) language = m_hyphenation ? m_hyphenation->Language(tag) : HYPHEN_NO_LANGUAGE;
    m_languages[m_languageDepth++] = language;
}

void TextBuilder::PopLanguage() {
    if (m_languageOverflow > 0) {
        m_languageOverflow--;
    } else if (m_languageDepth > 0) {
        m_languageDepth--;
    }
}

int TextBuilder::CurrentLanguage() const {
    return m_languageDepth > 0 ? m_languages[m_languageDepth - 1] : m_bookLanguage;
}

// A soft hyphen is a break point between two letters of a body word (no
// space, nothing but a font switch between it and the text before it);
// anywhere else it is dropped, as without a hyphenation.
bool TextBuilder::PutBreakPoint() {
    if (!m_hyphenation || m_heading || m_preDepth > 0 || m_pendingSpace || !m_lineOpen ||
        !m_lineHasText || m_align != TEXT_LEFT || m_size != 0)
        return false;
    unsigned char last = (unsigned char)m_line.back();
    if (last == ' ' || last == (unsigned char)CTRL_BREAK_POINT || last == '\t') return true;
    if (m_line.size() + 1 + LINE_END_ROOM > TEXT_LINE_MAX) return true;
    m_line += CTRL_BREAK_POINT;
    return true;
}

// A soft hyphen at a word's end ("table\xC2\xAD ") breaks nothing.
void TextBuilder::DropTrailingBreakPoint() {
    size_t end = m_line.size();
    while (end > m_lineCodes && IsFontSwitch((uint8_t)m_line[end - 1])) end--;
    if (end > m_lineCodes && m_line[end - 1] == CTRL_BREAK_POINT) m_line.erase(end - 1, 1);
}

// A line with break points is cut at TEXT_LINE_BROKEN_MAX bytes, so
// that the points of its words fit within TEXT_LINE_MAX.
size_t TextBuilder::LineBound() const {
    return m_hyphenation ? TEXT_LINE_BROKEN_MAX : TEXT_LINE_MAX;
}

// The break points of the open line's words, in the room the line has
// left; a line of a heading, of preformatted text, or set centred or
// right gets none.
void TextBuilder::BreakWords() {
    if (!m_hyphenation || m_lineUnbroken || m_align != TEXT_LEFT || m_size != 0) return;
    for (size_t i = 0; i + 1 < m_lineCodes; i++) {
        if (m_line[i] != CTRL_ESCAPE) continue;
        if (m_line[i + 1] == CC_HEADING || m_line[i + 1] == CC_PREFORMATTED) return;
        i++;
    }
    size_t used = m_line.size() + LINE_END_ROOM;
    if (used >= TEXT_LINE_MAX) return;
    m_hyphenation->BreakWords(&m_line, m_lineCodes, m_lineLanguage, TEXT_LINE_MAX - used);
}

void TextBuilder::MarkChapter() {
    if (!m_bodySeen || !m_textSinceMark) return;
    m_markPending = true;
    m_textSinceMark = false;
}

void TextBuilder::Reserve(size_t bytes) {
    // A line may pass the bound by one before it is refused.
    size_t most = m_textMax + TEXT_LINE_MAX;
    m_text.reserve(bytes < most ? bytes : most);
}

std::string TextBuilder::Finish() {
    EndParagraph();
    std::string text;
    text.swap(m_text);
    return text;
}

void TextBuilder::FinishInto(ImportedBook* book) {
    book->truncated = m_truncated;
    book->text = Finish();
}
