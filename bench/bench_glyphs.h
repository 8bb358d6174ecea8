// The glyph cases of quillo-bench: a page of Chinese beside a page of Latin
// text, drawn as for the first time (every CJK glyph unpacked from its
// packed fallback file, every glyph copied for the writers) and drawn again
// (the steady state of a page turned to again), with the glyphs and the
// pixels of ink each page holds, so that the cost can be set per glyph and
// per pixel of ink.
#pragma once

void RegisterGlyphCases();
