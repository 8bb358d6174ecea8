// A small reader of the style sheets books carry, for the few properties
// the viewer can show. Selectors: an element, a class, an id, the universal
// selector and compounds of them (p.note, span.a.b, *), in lists separated
// by commas; a selector with combinators, attributes or pseudo-classes is
// skipped, since applying it without its context would style the wrong
// text. Properties: font-style, font-weight, font-family (monospace
// families), text-align, display (none, block, inline), margin-left and
// padding-left (a positive length indents the block). @-rules are skipped
// with their blocks. Later rules of equal specificity win, as in CSS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "import/text_builder.h"

const size_t CSS_RULES_MAX = 20000;  // rules kept from one book's sheets

enum CssDisplay { CSS_DISPLAY_UNSET = 0, CSS_DISPLAY_NONE, CSS_DISPLAY_BLOCK, CSS_DISPLAY_INLINE };
enum CssAlign { CSS_ALIGN_UNSET = -1 };  // else a TextAlign

// The declared values of one rule or of a computed element; -1 or UNSET
// where nothing is declared.
struct CssStyle {
    int fontStyle = -1;   // 0 normal, 1 italic
    int fontWeight = -1;  // 0 normal, 1 bold
    int monospace = -1;   // 0 not, 1 a monospace family
    int align = CSS_ALIGN_UNSET;
    CssDisplay display = CSS_DISPLAY_UNSET;
    int indent = -1;      // 0 no left margin, 1 a positive one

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
    // Adds the rules of a sheet's text; text that is not CSS adds nothing.
    void Add(const char* text, size_t length);
    void Add(const std::string& text) { Add(text.data(), text.size()); }
    // The style the rules give an element with this lower-case name, id and
    // space-separated class list.
    CssStyle Match(const std::string& element, const std::string& id,
                   const std::string& classes) const;
    bool Empty() const { return m_rules.empty(); }
    size_t RuleCount() const { return m_rules.size(); }

private:
    void AddRule(const CssSelector& selector, const CssStyle& style);
    void Collect(const std::vector<uint32_t>* bucket, std::vector<uint32_t>* found) const;

    std::vector<CssRule> m_rules;
    // Rules by the most telling part of their selector: id, else the first
    // class, else the element; the universal ones apart.
    std::unordered_map<std::string, std::vector<uint32_t>> m_byId, m_byClass, m_byElement;
    std::vector<uint32_t> m_universal;
};

// The font a run shows for these styles, given the one in force around it:
// the feature an element turns on wins (fixed before bold before italic),
// one it turns off gives way to what remains.
TextFont CssFont(const CssStyle& outer, const CssStyle& inner);

// The declarations of a style="" attribute.
CssStyle ParseCssDeclarations(const char* text, size_t length);
