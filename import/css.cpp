// The style-sheet reader: a lexer over the sheet's text with one
// character of lookahead, rules indexed by the most telling part of their
// selector, and the matching of an element against them.
#include "import/css.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Names and keywords are ASCII; the C library's tolower asks the locale.
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }

// A cursor over the sheet's text that cannot leave it.
struct CssCursor {
    // The text is borrowed, not copied, and needs no terminating NUL: reads are held back by
    // length alone.
    const char* text;
    size_t length;
    // May run past length, since callers step over a stop character without first asking whether
    // one was there. AtEnd and Peek compare by order rather than equality, so such a step still
    // reads as the end.
    size_t at = 0;

    bool AtEnd() const { return at >= length; }
    // The 0 given at the end equals no delimiter, so a caller's test for ":" or "{" fails there
    // without a separate end check.
    char Peek() const { return at < length ? text[at] : 0; }

    void SkipSpaceAndComments() {
        while (at < length) {
            if (text[at] == '/' && at + 1 < length && text[at + 1] == '*') {
                const char* end = (const char*)memmem(text + at + 2, length - at - 2, "*/", 2);
                at = end ? (size_t)(end - text) + 2 : length;
            } else if (strchr(" \t\r\n\f", text[at])) {
                at++;
            } else {
                return;
            }
        }
    }

    // The text up to the first of the stop characters outside a string or
    // comment, without it; the cursor stands on the stop character.
    std::string Until(const char* stops) {
        // Strings are copied with their quotes and comments become a space. A NUL byte in the text
        // stops the scan as well, because strchr also finds the terminator of stops; callers
        // therefore look at Peek before relying on a stop character, and step forward even when it
        // is another one.
        std::string out;
        while (at < length && !strchr(stops, text[at])) {
            char c = text[at];
            if (c == '/' && at + 1 < length && text[at + 1] == '*') {
                SkipSpaceAndComments();
                out += ' ';
                continue;
            }
            if (c == '"' || c == '\'') {
                size_t end = at + 1;
                while (end < length && text[end] != c && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
                // An escape steps two characters, so a backslash at the very end can carry end
                // beyond the text; the bound brings it back. A string left open ends at its line
                // feed, so that one missing quote does not swallow the rest of the sheet.
                end = std::min(end + 1, length);
                out.append(text + at, end - at);
                at = end;
                continue;
            }
            out += c;
            at++;
        }
        return out;
    }

    // Skips a block from its "{" to the matching "}".
    void SkipBlock() {
        // Counting the depth lets the rules nested in an @media block go with it: the inner "}"
        // brings the depth from 2 to 1, and only the outer one returns. An unclosed block runs to
        // the end of the text.
        int depth = 0;
        while (at < length) {
            char c = text[at++];
            if (c == '{') depth++;
            if (c == '}' && --depth <= 0) return;
        }
    }
};

std::string Lower(std::string text) {
    // Changes A to Z only, so the bytes of UTF-8 characters pass through as they are.
    for (char& c : text) c = AsciiLower(c);
    return text;
}

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r\n\f");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r\n\f");
    return text.substr(begin, end - begin + 1);
}

// Bytes from 0x80 up count as name characters, which keeps UTF-8 names whole. The cast matters
// because isalnum is undefined for negative values other than EOF.
bool IsNameChar(char c) { return isalnum((unsigned char)c) || c == '-' || c == '_' || (c & 0x80); }

// One compound selector: element, classes and id. False for anything with
// combinators, attributes or pseudo-classes.
bool ParseSelector(const std::string& text, CssSelector* selector) {
    // On success the specificity is 1 for an element, 10 for each class and 100 for an id, so
    // "p.note" gives 11 and "*" gives 0. On failure the selector may be partly filled and must be
    // dropped, as Add does.
    std::string source = Trim(text);
    if (source.empty()) return false;
    size_t at = 0;
    if (source[0] == '*') {
        at = 1;
    } else {
        while (at < source.size() && IsNameChar(source[at])) at++;
        // Only the element is lowered; classes and ids keep their case and are compared exactly.
        // With ".note" nothing is read here and the element stays empty, which matches any.
        selector->element = Lower(source.substr(0, at));
        if (at > 0) selector->specificity += 1;
    }
    while (at < source.size()) {
        char kind = source[at++];
        size_t begin = at;
        while (at < source.size() && IsNameChar(source[at])) at++;
        // This is where the unsupported forms drop out: in "div p" the kind is a space, in
        // "a:hover" a colon, and in "p > a" no name follows the space.
        if (at == begin || (kind != '.' && kind != '#')) return false;
        std::string name = source.substr(begin, at - begin);
        if (kind == '.') {
            selector->classes.push_back(name);
            selector->specificity += 10;
        } else {
            selector->id = name;
            selector->specificity += 100;
        }
    }
    return true;
}

// A length large enough to read as an indent: about an em or more.
bool IsIndentLength(const std::string& value) {
    char* end = nullptr;
    // For "1.5em" strtod stops before the "e", as no exponent digits follow it, and leaves "em" as
    // the unit. A keyword such as "auto" yields no number and is no indent; neither is a bare
    // number, which has no unit to judge it by.
    double number = strtod(value.c_str(), &end);
    if (end == value.c_str() || number <= 0) return false;
    std::string unit = Trim(end);
    if (unit == "em" || unit == "rem") return number >= 1;
    if (unit == "px") return number >= 12;
    if (unit == "pt") return number >= 9;
    if (unit == "%") return number >= 3;
    if (unit == "in") return number >= 0.125;
    if (unit == "cm") return number >= 0.3;
    if (unit == "mm") return number >= 3;
    if (unit == "ex" || unit == "ch") return number >= 2;
    return false;
}

std::vector<std::string> Words(const std::string& value) {
    // Commas separate as spaces do, and runs of either yield no empty words.
    std::vector<std::string> words;
    size_t at = 0;
    while (at < value.size()) {
        size_t begin = value.find_first_not_of(" \t\r\n,", at);
        if (begin == std::string::npos) break;
        size_t end = value.find_first_of(" \t\r\n,", begin);
        if (end == std::string::npos) end = value.size();
        words.push_back(value.substr(begin, end - begin));
        at = end;
    }
    return words;
}

int FontWeight(const std::string& value) {
    if (value == "bold" || value == "bolder") return 1;
    if (value == "normal" || value == "lighter") return 0;
    // Numeric weights are split at 600: "700" gives 1 and "500" gives 0. The -1 below means that
    // the word is no weight at all.
    if (!value.empty() && isdigit((unsigned char)value[0])) return atoi(value.c_str()) >= 600;
    return -1;
}

bool IsMonospaceFamily(const std::string& value) {
    // Searches the whole family list, which must be lower case already, so a monospace fallback
    // after other names counts too.
    return value.find("mono") != std::string::npos || value.find("courier") != std::string::npos ||
           value.find("consolas") != std::string::npos;
}

// margin and padding shorthands: the left value is the fourth of four,
// the second of two or three, the only one of one.
std::string LeftOfShorthand(const std::string& value) {
    // "0 2em" gives "2em" and "1em 2em 0 3em" gives "3em". An empty value gives an empty string,
    // which IsIndentLength refuses.
    std::vector<std::string> words = Words(value);
    if (words.empty()) return "";
    if (words.size() == 1) return words[0];
    if (words.size() <= 3) return words[1];
    return words[3];
}

// Keywords of list-style-type, sorted for the search; "lower-latin" and
// "upper-latin" are the same counters as the alphas.
struct ListStyleName {
    const char* name;
    CssListStyle style;
};

// The order is that of std::string::compare, with a prefix before the longer name. CssListStyleOf
// searches by halves, so an entry added out of place could hide itself or others.
const ListStyleName LIST_STYLE_NAMES[] = {
    {"circle", CSS_LIST_CIRCLE},
    {"decimal", CSS_LIST_DECIMAL},
    {"decimal-leading-zero", CSS_LIST_DECIMAL_ZERO},
    {"disc", CSS_LIST_DISC},
    {"lower-alpha", CSS_LIST_LOWER_ALPHA},
    {"lower-greek", CSS_LIST_LOWER_GREEK},
    {"lower-latin", CSS_LIST_LOWER_ALPHA},
    {"lower-roman", CSS_LIST_LOWER_ROMAN},
    {"none", CSS_LIST_NONE},
    {"square", CSS_LIST_SQUARE},
    {"upper-alpha", CSS_LIST_UPPER_ALPHA},
    {"upper-latin", CSS_LIST_UPPER_ALPHA},
    {"upper-roman", CSS_LIST_UPPER_ROMAN},
};

// The type among the words of a list-style shorthand ("square inside").
CssListStyle ListStyleOfShorthand(const std::string& value) {
    // The first word that names a type wins; "inside square" passes over "inside" and gives the
    // square.
    for (const std::string& word : Words(value)) {
        CssListStyle style = CssListStyleOf(word);
        if (style != CSS_LIST_UNSET) return style;
    }
    return CSS_LIST_UNSET;
}

void ApplyDeclaration(const std::string& property, const std::string& value, CssStyle* style) {
    // Expects property and value trimmed and in lower case. Declarations are applied one after
    // another to the same style, so a later one replaces an earlier one; a property not listed
    // here changes nothing.
    if (property == "font-style") {
        if (value == "italic" || value == "oblique") style->fontStyle = 1;
        if (value == "normal") style->fontStyle = 0;
    } else if (property == "font-weight") {
        style->fontWeight = FontWeight(value);
    } else if (property == "font-family") {
        style->monospace = IsMonospaceFamily(value) ? 1 : 0;
    } else if (property == "font") {
        for (const std::string& word : Words(value)) {
            if (word == "italic" || word == "oblique") style->fontStyle = 1;
            // Only a bold answer counts, because a size in the shorthand also starts with a digit:
            // "12px" would read as weight 12, hence 0, and undo a "bold" before it.
            if (FontWeight(word) == 1) style->fontWeight = 1;
        }
        if (IsMonospaceFamily(value)) style->monospace = 1;
    } else if (property == "text-align") {
        if (value == "center") style->align = TEXT_CENTRE;
        if (value == "right" || value == "end") style->align = TEXT_RIGHT;
        // Justified text is shown as left-aligned.
        if (value == "left" || value == "start" || value == "justify") style->align = TEXT_LEFT;
    } else if (property == "display") {
        if (value == "none") style->display = CSS_DISPLAY_NONE;
        if (value == "block" || value == "list-item" || value == "table-row") {
            style->display = CSS_DISPLAY_BLOCK;
        }
        if (value == "inline" || value == "inline-block") style->display = CSS_DISPLAY_INLINE;
    } else if (property == "margin-left" || property == "padding-left") {
        style->indent = IsIndentLength(value) ? 1 : 0;
    } else if (property == "margin" || property == "padding") {
        style->indent = IsIndentLength(LeftOfShorthand(value)) ? 1 : 0;
    } else if (property == "list-style-type") {
        style->listStyle = CssListStyleOf(value);
    } else if (property == "list-style") {
        style->listStyle = ListStyleOfShorthand(value);
    } else if (property == "white-space") {
        if (value == "pre" || value == "pre-wrap" || value == "break-spaces")
            style->preformatted = 1;
        if (value == "normal" || value == "nowrap" || value == "pre-line") style->preformatted = 0;
    } else if (property == "float") {
        if (value == "left" || value == "right") style->setApart = 1;
        if (value == "none") style->setApart = 0;
    } else if (property == "position") {
        if (value == "absolute" || value == "fixed") style->setApart = 1;
        if (value == "static" || value == "relative") style->setApart = 0;
    }
}

bool Matches(const CssSelector& selector, const std::string& element, const std::string& id,
             const std::vector<std::string>& classes) {
    // An empty element or id in the selector asks for nothing. The element's classes must be
    // sorted, as CssClassNames leaves them, for the binary search below; the selector's own may be
    // in any order.
    if (!selector.element.empty() && selector.element != element) return false;
    if (!selector.id.empty() && selector.id != id) return false;
    for (const std::string& name : selector.classes) {
        if (!std::binary_search(classes.begin(), classes.end(), name)) return false;
    }
    return true;
}

}  // namespace

void CssStyle::Merge(const CssStyle& over) {
    // The order of the calls is the cascade: the style merged last wins, field by field, so
    // callers go from the weakest to the strongest. The unset mark differs between fields: 0 is
    // unset for display, but a declared value for the others, such as CSS_LIST_NONE.
    if (over.fontStyle >= 0) fontStyle = over.fontStyle;
    if (over.fontWeight >= 0) fontWeight = over.fontWeight;
    if (over.monospace >= 0) monospace = over.monospace;
    if (over.align != CSS_ALIGN_UNSET) align = over.align;
    if (over.display != CSS_DISPLAY_UNSET) display = over.display;
    if (over.indent >= 0) indent = over.indent;
    if (over.listStyle != CSS_LIST_UNSET) listStyle = over.listStyle;
    if (over.preformatted >= 0) preformatted = over.preformatted;
    if (over.setApart >= 0) setApart = over.setApart;
}

CssListStyle CssListStyleOf(const std::string& keyword) {
    const ListStyleName* end =
        LIST_STYLE_NAMES + sizeof LIST_STYLE_NAMES / sizeof *LIST_STYLE_NAMES;
    const ListStyleName* found = std::lower_bound(
        LIST_STYLE_NAMES, end, keyword, [](const ListStyleName& entry, const std::string& key) {
            return key.compare(entry.name) > 0;
        });
    // The search gives the first entry not below the keyword, which need not be equal:
    // "lower-armenian" lands on "lower-greek", and this comparison turns it away.
    return found != end && keyword == found->name ? found->style : CSS_LIST_UNSET;
}

CssStyle ParseCssDeclarations(const char* text, size_t length) {
    CssStyle style;
    // Takes the text between the braces, or a whole style attribute. From "color:red;
    // text-align:Center" the first declaration is ignored and the second sets align to
    // TEXT_CENTRE.
    CssCursor cursor{text, length};
    while (!cursor.AtEnd()) {
        cursor.SkipSpaceAndComments();
        std::string property = Lower(Trim(cursor.Until(":;")));
        // A piece without a colon, such as a stray word or an empty one between two semicolons, is
        // dropped. The step past its end is also what keeps the loop moving.
        if (cursor.Peek() != ':') {
            cursor.at++;
            continue;
        }
        cursor.at++;
        // Stops at semicolons only, so a value may hold colons, and a semicolon inside quotes does
        // not end it.
        std::string value = Lower(Trim(cursor.Until(";")));
        cursor.at++;
        size_t important = value.find("!important");
        // "bold !important" is applied as plain "bold"; the mark itself is not recorded and gives
        // the declaration no precedence.
        if (important != std::string::npos) value = Trim(value.substr(0, important));
        ApplyDeclaration(property, value, &style);
    }
    return style;
}

// Without a shared budget the pointer leads into this same object. A copied sheet would go on
// counting against the first one's budget, which the deleted copy operations rule out.
StyleSheet::StyleSheet(CssRuleBudget* budget) : m_budget(budget ? budget : &m_ownBudget) {}

void StyleSheet::Add(const char* text, size_t length) {
    CssCursor cursor{text, length};
    // Sheets must be added in the order in which they apply, since rules of equal specificity are
    // settled by the order they came in. Once the budget is spent, the rest of the text is not
    // read.
    while (!cursor.AtEnd() && m_budget->left > 0) {
        cursor.SkipSpaceAndComments();
        if (cursor.AtEnd()) break;
        if (cursor.Peek() == '@') {
            // @import, @charset, @font-face, @media and the rest: none of
            // them says anything the viewer can show.
            cursor.Until("{;");
            if (cursor.Peek() == '{') {
                cursor.SkipBlock();
            } else {
                cursor.at++;
            }
            continue;
        }
        std::string selectors = cursor.Until("{}");
        // Text that runs into a "}" or the end without a block has no declarations, and is dropped
        // up to there.
        if (cursor.Peek() != '{') {
            cursor.at++;
            continue;
        }
        cursor.at++;
        size_t begin = cursor.at;
        cursor.Until("}");
        // Until was called only to find the closing brace, passing over any in strings or
        // comments; the declarations are then read from the raw text. They are parsed once and the
        // style is shared by every selector of the list.
        CssStyle style = ParseCssDeclarations(text + begin, cursor.at - begin);
        cursor.at++;
        size_t at = 0;
        // For "h1, .note" the pieces are "h1" and " .note". After the last one, at is size + 1 and
        // the loop ends; a trailing comma yields one empty piece, which ParseSelector refuses. A
        // refused selector leaves the others of its list in force.
        while (at <= selectors.size()) {
            size_t comma = selectors.find(',', at);
            if (comma == std::string::npos) comma = selectors.size();
            CssSelector selector;
            if (ParseSelector(selectors.substr(at, comma - at), &selector)) AddRule(selector, style);
            at = comma + 1;
        }
    }
}

void StyleSheet::AddRule(const CssSelector& selector, const CssStyle& style) {
    // Checked here as well as in Add, since one long selector list can spend the budget midway,
    // and taking one from 0 would wrap round to a huge number.
    if (m_budget->left == 0) return;
    m_budget->left--;
    // Counts the merged rules below too, so it can be larger than m_rules.size().
    m_count++;
    if (selector.id.empty() && selector.classes.empty()) {
        (selector.element.empty() ? m_universal : m_byElement[selector.element]).Merge(style);
        return;
    }
    // The index doubles as the rule's place in sheet order, which Match relies on when it sorts.
    uint32_t index = (uint32_t)m_rules.size();
    m_rules.push_back(CssRule{selector, style, index});
    // Done before the id branch returns, so that NamesClass also knows the classes of a selector
    // like "#top.note", which is indexed by its id alone.
    for (const std::string& name : selector.classes) m_classes.insert(name);
    if (!selector.id.empty()) {
        m_byId[selector.id].push_back(index);
        return;
    }
    std::vector<uint32_t>* shortest = nullptr;
    for (const std::string& name : selector.classes) {
        // The pointer stays valid while further names are inserted, because an unordered_map does
        // not move its elements when it grows. If ".a.b" comes when "a" holds five rules and "b"
        // none, it goes under "b"; on a tie the first name keeps it.
        std::vector<uint32_t>* bucket = &m_byClass[name];
        if (!shortest || bucket->size() < shortest->size()) shortest = bucket;
    }
    // Never null here: a selector with neither id nor classes returned at the top, and one with an
    // id just above.
    shortest->push_back(index);
}

CssStyle StyleSheet::Match(const std::string& element, const std::string& id,
                           const std::string& classes) const {
    return Match(element, id, CssClassNames(classes));
}

CssStyle StyleSheet::Match(const std::string& element, const std::string& id,
                           const std::vector<std::string>& names) const {
    // Starts from the weakest styles, "*" and then the element's own. Whatever is merged later has
    // a specificity of 10 or more and rightly overrides them.
    CssStyle style = m_universal;
    auto byElement = m_byElement.find(element);
    if (byElement != m_byElement.end()) style.Merge(byElement->second);
    if (m_rules.empty()) return style;
    std::vector<uint32_t> candidates;
    using Index = std::unordered_map<std::string, std::vector<uint32_t>>;
    auto collect = [&candidates](const Index& index, const std::string& key) {
        auto bucket = index.find(key);
        if (bucket != index.end())
            candidates.insert(candidates.end(), bucket->second.begin(), bucket->second.end());
    };
    if (!id.empty()) collect(m_byId, id);
    for (const std::string& name : names) collect(m_byClass, name);
    // Candidates arrive bucket by bucket; sorting the indexes puts them back in sheet order. Each
    // rule sits in one bucket only, so repeats can come only from a name that the caller gave
    // twice.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    std::vector<const CssRule*> matched;
    for (uint32_t index : candidates) {
        const CssRule& rule = m_rules[index];
        // A bucket vouches for one id or class only; the remaining parts of the selector are
        // tested here.
        if (Matches(rule.selector, element, id, names)) matched.push_back(&rule);
    }
    // The sort must be stable to keep sheet order among equals, so that the later rule wins. "p.a"
    // at 11 is still merged after an ".a" at 10 that follows it in the sheet.
    std::stable_sort(matched.begin(), matched.end(), [](const CssRule* a, const CssRule* b) {
        return a->selector.specificity < b->selector.specificity;
    });
    for (const CssRule* rule : matched) style.Merge(rule->style);
    return style;
}

// Sorted and without repeats, so that each name is looked up once however
// often the attribute repeats it.
std::vector<std::string> CssClassNames(const std::string& classes) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at < classes.size()) {
        size_t begin = classes.find_first_not_of(" \t\r\n\f", at);
        if (begin == std::string::npos) break;
        size_t end = classes.find_first_of(" \t\r\n\f", begin);
        if (end == std::string::npos) end = classes.size();
        names.push_back(classes.substr(begin, end - begin));
        at = end;
    }
    // Sorting has to come first, since unique removes only neighbours: "b a b" becomes "a b b",
    // then "a b". Matches needs the order as well.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

TextFont CssFont(const CssStyle& outer, const CssStyle& inner) {
    // Each flag means that the feature is on inside and was not outside. If several are turned on
    // at once, a single font is still returned, so bold with italic shows as bold.
    bool fixedOn = inner.monospace == 1 && outer.monospace != 1;
    bool boldOn = inner.fontWeight == 1 && outer.fontWeight != 1;
    bool italicOn = inner.fontStyle == 1 && outer.fontStyle != 1;
    if (fixedOn) return TEXT_FONT_FIXED;
    if (boldOn) return TEXT_FONT_BOLD;
    if (italicOn) return TEXT_FONT_ITALIC;
    // Nothing was turned on, so a difference means something was turned off or set explicitly.
    // With bold italic outside and only italic inside, the result is TEXT_FONT_ITALIC. Unset (-1)
    // and normal (0) count as different, so an explicit normal inside an unset style gives
    // TEXT_FONT_NORMAL rather than TEXT_FONT_INHERIT.
    bool changed = (inner.monospace != outer.monospace) || (inner.fontWeight != outer.fontWeight) ||
                   (inner.fontStyle != outer.fontStyle);
    if (!changed) return TEXT_FONT_INHERIT;
    if (inner.monospace == 1) return TEXT_FONT_FIXED;
    if (inner.fontWeight == 1) return TEXT_FONT_BOLD;
    if (inner.fontStyle == 1) return TEXT_FONT_ITALIC;
    return TEXT_FONT_NORMAL;
}
