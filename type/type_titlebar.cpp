// The title bar: a tab-separated format with "%" escapes, the left field
// flush left, the right field flush right, a one-pixel rule underneath.
#include <stdio.h>
#include <string.h>

#include "type/canvas.h"
#include "type/type.h"

namespace {

// Appends to a field buffer of TITLE_FIELD_MAX bytes and cuts whatever
// would not fit in front of the terminator.
struct FieldWriter {
    char* out;
    int length;

    void Append(const char* text, size_t count) {
        size_t room = TITLE_FIELD_MAX - 1 - length;
        if (count > room) count = room;
        memcpy(out + length, text, count);
        length += static_cast<int>(count);
    }
    void Append(char c) { Append(&c, 1); }
    void Finish() { out[length] = 0; }
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digits between "%" and the key, as printf reads them: a leading zero
// pads with zeros, the rest is the width. However many digits there are,
// the width is held to PADDING_MAX: any wider number shows nothing but its
// padding inside the field buffer, so the cut text is the same.
const int PADDING_MAX = 2 * TITLE_FIELD_MAX;

struct Padding {
    bool zeros = false;
    int width = 0;
};

const char* ReadPadding(const char* p, Padding* padding) {
    padding->zeros = *p == '0';
    for (; IsDigit(*p); p++) {
        padding->width = padding->width * 10 + (*p - '0');
        if (padding->width > PADDING_MAX) padding->width = PADDING_MAX;
    }
    return p;
}

void AppendNumber(FieldWriter* w, const Padding& padding, int32_t number) {
    char digits[PADDING_MAX + 16];
    int n = snprintf(digits, sizeof digits, padding.zeros ? "%0*d" : "%*d", padding.width,
                     static_cast<int>(number));
    if (n > 0) w->Append(digits, strlen(digits));
}

}  // namespace

TitleBar::TitleBar(const char* format, Canvas* display, Font* const* fonts, int fontCount)
    : vars(), count(0), display(display), y(0), format(format), fonts(fonts), fontCount(fontCount) {
    SetText('%', "%");
}

void TitleBar::SetText(char key, const char* text) {
    for (int i = 0; i < count; i++) {
        if (vars[i].key != key) continue;
        vars[i].text = text;
        vars[i].isNumber = false;
        return;
    }
    if (count >= TITLE_VAR_MAX) return;  // the table is full: the variable is not entered
    vars[count] = TitleVar{text, 0, key, false};
    count++;
}

void TitleBar::SetNumber(char key, int32_t value) {
    for (int i = 0; i < count; i++) {
        if (vars[i].key != key) continue;
        vars[i].number = value;
        vars[i].isNumber = true;
        return;
    }
    if (count >= TITLE_VAR_MAX) return;
    vars[count] = TitleVar{nullptr, value, key, true};
    count++;
}

namespace {

// Steps over one field. The key of an escape is taken whatever it is, so a
// tab right after "%" and its digits belongs to the field and ends nothing.
const char* SkipField(const char* p) {
    while (*p && *p != '\t') {
        if (*p++ != '%') continue;
        while (IsDigit(*p))
            p++;
        if (*p) p++;
    }
    return p;
}

}  // namespace

// A "%" at the very end of the format, or followed only by digits, has no
// key: the escape yields nothing and the field ends there.
bool TitleBar::FormatField(int n, char* out) const {
    const char* p = format ? format : "";
    for (int i = 0; i < n; i++) {
        p = SkipField(p);
        if (!*p) return false;
        p++;
    }
    FieldWriter w = {out, 0};
    while (*p && *p != '\t') {
        if (*p != '%') {
            w.Append(*p++);
            continue;
        }
        Padding padding;
        p = ReadPadding(p + 1, &padding);
        if (!*p) break;
        char key = *p++;
        for (int i = 0; i < count; i++) {
            const TitleVar& var = vars[i];
            if (var.key != key) continue;
            if (var.isNumber) {
                AppendNumber(&w, padding, var.number);
            } else if (var.text) {
                w.Append(var.text, strlen(var.text));
            }
        }
    }
    w.Finish();
    return true;
}

void TitleBar::Draw() {
    if (!display) return;
    char out[TITLE_FIELD_MAX];
    int index = 0;
    if (FormatField(0, out)) DrawText(y, out, fonts, fontCount, &index, 0);
    if (FormatField(1, out)) {
        int measureIndex = index;
        int32_t width = DrawText(-1, out, fonts, fontCount, &measureIndex, -1);
        // The spacing of entry 1, as the bar has always placed it.
        int spacing = fontCount > 1 && fonts[1] ? fonts[1]->spacing : 0;
        DrawText(y, out, fonts, fontCount, &index, spacing + display->m_width - width);
    }
    int ruleRow = y + (fontCount > 0 && fonts[0] ? fonts[0]->height : 0);
    FillRect(0, ruleRow, display->m_width, 1, 255);
}
