// Page breaking of converted text: a converted book paginated whole with
// its page rules (headings spaced and kept, widows and orphans, no blank
// pages) and the same text paginated as it was before them.
#pragma once

void RegisterPageBreakCases();
