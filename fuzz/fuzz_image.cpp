// Pictures: the fuzzed bytes are a picture of any kind. The header and the
// decoder must agree (a picture decodes only if its header reads, at the
// header's size, or smaller for a JPEG's DCT scale), within the bounds of
// pixels; a failure leaves one line and no pixels. What decodes is fitted
// into a small box, scaled to it and drawn across the edges of a small
// page in the orientation the input's size picks, and no pixel outside the
// page may change.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "image/image.h"
#include "type/canvas.h"

namespace {

const int PAGE_WIDTH = 23, PAGE_HEIGHT = 17, ROW_PIXELS = 29, GUARD = 32;
const uint16_t UNTOUCHED = 0xF81F;
// Pictures larger than this are refused or read by their header only: a
// few bytes can declare 12 M pixels, and decoding those under the
// sanitizers takes a second, which would starve the campaign. The bound
// itself is the tests' (tests/image_decode_test.cpp). A JPEG is decoded at
// any size, since the small box makes it decode at 1/8.
const int64_t FUZZ_MAX_DECODED_PIXELS = 1 << 20;

void CheckFailure(bool ok, const std::string& error, const char* call) {
    if (ok) return;
    FUZZ_CHECK(!error.empty(), "%s failed without a line", call);
    FUZZ_CHECK(error.find('\n') == std::string::npos, "%s: more than one line: %s", call,
               error.c_str());
}

void CheckPixels(const ImagePixels& p, const char* what) {
    FUZZ_CHECK(p.width > 0 && p.height > 0, "%s of %d x %d", what, p.width, p.height);
    FUZZ_CHECK(p.argb.size() == static_cast<size_t>(p.width) * p.height,
               "%s: %zu pixels for %d x %d", what, p.argb.size(), p.width, p.height);
}

// Draws onto a page of PAGE_WIDTH x PAGE_HEIGHT inside rows of ROW_PIXELS,
// fenced by guards, and checks that only the page changed.
void DrawAcrossThePage(const ImagePixels& picture, int orientation) {
    std::vector<uint16_t> memory(2 * GUARD + ROW_PIXELS * PAGE_HEIGHT, UNTOUCHED);
    Canvas canvas = {};
    canvas.m_physWidth = PAGE_WIDTH;
    canvas.m_physHeight = PAGE_HEIGHT;
    canvas.SetOrientation(orientation);
    canvas.AttachPixels(memory.data() + GUARD, ROW_PIXELS, PAGE_WIDTH, PAGE_HEIGHT);
    const int places[][2] = {{0, 0},
                             {-picture.width / 2, 3},
                             {canvas.m_width - 2, -1},
                             {4, canvas.m_height - picture.height / 3}};
    for (const auto& place : places)
        DrawImage(&canvas, picture, place[0], place[1]);
    canvas.AttachPixels(nullptr, 0, 0, 0);
    for (size_t i = 0; i < memory.size(); i++) {
        long at = static_cast<long>(i) - GUARD;
        bool onPage = at >= 0 && at < ROW_PIXELS * PAGE_HEIGHT && at % ROW_PIXELS < PAGE_WIDTH;
        FUZZ_CHECK(onPage || memory[i] == UNTOUCHED, "a pixel off the page was written at %ld", at);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImageHeader header;
    std::string headerError;
    bool headerOk = ReadImageHeader(data, size, &header, &headerError);
    CheckFailure(headerOk, headerError, "ReadImageHeader");
    if (headerOk) {
        FUZZ_CHECK(header.format == ImageFormatOf(data, size), "the header's format differs");
        FUZZ_CHECK(header.width > 0 && header.height > 0 && header.width <= IMAGE_MAX_SIDE &&
                       header.height <= IMAGE_MAX_SIDE,
                   "a header of %d x %d", header.width, header.height);
    }

    // The box the picture is drawn in, and the hint it is decoded with.
    const int32_t boxW = 1 + static_cast<int32_t>(size % 41),
                  boxH = 1 + static_cast<int32_t>(size % 37);
    int32_t fitW = 0, fitH = 0;
    FitImage(header.width, header.height, boxW, boxH, IMAGE_MAX_SCALE, &fitW, &fitH);
    FUZZ_CHECK(fitW >= 1 && fitH >= 1 && fitW <= boxW && fitH <= boxH,
               "%d x %d fitted into %d x %d as %d x %d", header.width, header.height, boxW, boxH,
               fitW, fitH);

    if (header.format != IMAGE_JPEG &&
        static_cast<int64_t>(header.width) * header.height > FUZZ_MAX_DECODED_PIXELS)
        return 0;
    ImagePixels pixels;
    std::string error;
    bool ok = DecodeImage(data, size, fitW, fitH, &pixels, &error);
    CheckFailure(ok, error, "DecodeImage");
    if (!ok) {
        FUZZ_CHECK(pixels.width == 0 && pixels.height == 0 && pixels.argb.empty(),
                   "a failed decoding left pixels");
        return 0;
    }
    FUZZ_CHECK(headerOk, "decoded although the header was refused: %s", headerError.c_str());
    CheckPixels(pixels, "decoded");
    FUZZ_CHECK(static_cast<int64_t>(pixels.width) * pixels.height <= IMAGE_MAX_PIXELS,
               "decoded %d x %d, past the bound", pixels.width, pixels.height);
    if (header.format == IMAGE_JPEG) {
        FUZZ_CHECK(pixels.width <= header.width && pixels.height <= header.height,
                   "a JPEG of %d x %d decoded larger, %d x %d", header.width, header.height,
                   pixels.width, pixels.height);
    } else {
        FUZZ_CHECK(pixels.width == header.width && pixels.height == header.height,
                   "the header says %d x %d, the pixels are %d x %d", header.width, header.height,
                   pixels.width, pixels.height);
    }

    ImagePixels scaled;
    ScaleImage(pixels, fitW, fitH, &scaled);
    CheckPixels(scaled, "scaled");
    FUZZ_CHECK(scaled.width == fitW && scaled.height == fitH, "scaled to %d x %d, not %d x %d",
               scaled.width, scaled.height, fitW, fitH);
    for (uint32_t p : scaled.argb)
        FUZZ_CHECK(p >> 24 != 0 || p == 0, "a transparent pixel kept colour %08x", p);
    DrawAcrossThePage(scaled, static_cast<int>(size % 4));
    return 0;
}
