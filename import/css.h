// A small reader of the style sheets books carry, for the few properties
// the viewer can show. Selectors: an element, a class, an id, the universal
// selector and compounds of them (p.note, span.a.b, *), in lists separated
// by commas; a selector with combinators, attributes or pseudo-classes is
// skipped, since applying it without its context would style the wrong
// text. Properties: font-style, font-weight, font-family (monospace
// families), text-align, display (none, block, inline), margin-left and
// padding-left (a positive length indents the block), list-style-type
// (and the type of the list-style shorthand), white-space (pre keeps the
// lines), float and position (an element set apart from the text). @-rules are skipped
// with their blocks. Later rules of equal specificity win, as in CSS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "import/text_builder.h"

// Rules kept from all the sheets of one book together (a sheet read on its
// own keeps as many of its own): a book that links a thousand sheets
// holds no more rules than one that links one.
const size_t CSS_RULES_MAX = 20000;

// The rules the sheets of one book may still add.
struct CssRuleBudget {
    size_t left = CSS_RULES_MAX;
};

enum CssDisplay { CSS_DISPLAY_UNSET = 0, CSS_DISPLAY_NONE, CSS_DISPLAY_BLOCK, CSS_DISPLAY_INLINE };
enum CssAlign { CSS_ALIGN_UNSET = -1 };  // else a TextAlign

// The markers of list items (list-style-type).
enum CssListStyle {
    CSS_LIST_UNSET = -1,
    CSS_LIST_NONE = 0,
    CSS_LIST_DISC,
    CSS_LIST_CIRCLE,
    CSS_LIST_SQUARE,
    CSS_LIST_DECIMAL,
    CSS_LIST_DECIMAL_ZERO,  // decimal-leading-zero
    CSS_LIST_LOWER_ALPHA,
    CSS_LIST_UPPER_ALPHA,
    CSS_LIST_LOWER_ROMAN,
    CSS_LIST_UPPER_ROMAN,
    CSS_LIST_LOWER_GREEK,
};

// The declared values of one rule or of a computed element; -1 or UNSET
// where nothing is declared.
struct CssStyle {
    int fontStyle = -1;   // 0 normal, 1 italic
    int fontWeight = -1;  // 0 normal, 1 bold
    int monospace = -1;   // 0 not, 1 a monospace family
    int align = CSS_ALIGN_UNSET;
    CssDisplay display = CSS_DISPLAY_UNSET;
    int indent = -1;      // 0 no left margin, 1 a positive one
    int listStyle = CSS_LIST_UNSET;  // a CssListStyle
    int preformatted = -1;  // 1 white-space keeps spaces and lines (pre, pre-wrap)
    int setApart = -1;      // 1 floated or positioned out of the flow of the text

    void Merge(const CssStyle& over);  // over's declared values replace ours
};

struct CssSelector {
    std::string element;  // lower case, empty for any
    std::string id;
    std::vector<std::string> classes;
    int specificity = 0;
};

struct CssRule {
    CssSelector selector;
    CssStyle style;
    size_t order = 0;
};

class StyleSheet {
public:
    // The sheet's rules count against budget, which must outlive it; a
    // sheet without one has a budget of its own.
    explicit StyleSheet(CssRuleBudget* budget = nullptr);
    StyleSheet(const StyleSheet&) = delete;
    StyleSheet& operator=(const StyleSheet&) = delete;

    // Adds the rules of a sheet's text; text that is not CSS adds nothing.
    void Add(const char* text, size_t length);
    void Add(const std::string& text) { Add(text.data(), text.size()); }
    // The style the rules give an element with this lower-case name, id and
    // space-separated class list.
    CssStyle Match(const std::string& element, const std::string& id,
                   const std::string& classes) const;
    // The same for class names as CssClassNames gives them.
    CssStyle Match(const std::string& element, const std::string& id,
                   const std::vector<std::string>& classNames) const;
    // Whether a selector names this id or this class: an element's id or
    // class that no sheet names cannot change its style.
    bool NamesId(const std::string& id) const { return m_byId.count(id) != 0; }
    bool NamesClass(const std::string& name) const { return m_classes.count(name) != 0; }
    bool Empty() const { return m_count == 0; }
    size_t RuleCount() const { return m_count; }

private:
    void AddRule(const CssSelector& selector, const CssStyle& style);

    CssRuleBudget m_ownBudget;
    CssRuleBudget* m_budget;
    size_t m_count = 0;
    // Rules of specificity 0 ("*") and 1 (an element alone) come before
    // all others in the cascade and need no test but the name: each kind
    // is kept merged in sheet order. The rest are indexed by their id, else
    // by the class of theirs that the fewest rules were indexed by so far,
    // so that no run of selectors sharing a class makes one long list.
    CssStyle m_universal;
    std::unordered_map<std::string, CssStyle> m_byElement;
    std::vector<CssRule> m_rules;
    std::unordered_map<std::string, std::vector<uint32_t>> m_byId, m_byClass;
    std::unordered_set<std::string> m_classes;  // every class a selector names
};

// The distinct names of a class attribute, sorted.
std::vector<std::string> CssClassNames(const std::string& classes);

// The font a run shows for these styles, given the one in force around it:
// the feature an element turns on wins (fixed before bold before italic),
// one it turns off gives way to what remains.
TextFont CssFont(const CssStyle& outer, const CssStyle& inner);

// The list-style-type keyword (lower case), or CSS_LIST_UNSET.
CssListStyle CssListStyleOf(const std::string& keyword);

// The declarations of a style="" attribute.
CssStyle ParseCssDeclarations(const char* text, size_t length);
