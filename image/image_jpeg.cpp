// JPEG through libjpeg-turbo, from memory. Its errors leave through an
// error manager that longjmps back to the call (never exit()); a warning
// that the data ended early fails the picture as an error does, and the
// other warnings (stray bytes before a marker) are let pass, as every
// viewer lets them.
//
//   SOI FF D8, then markers FF xx with a u16 length; SOF0..SOF15 carry
//   u8 precision, u16 height, u16 width, u8 components; SOS starts the
//   entropy-coded data of a scan
//
// Decoding scales in the DCT by N/8 (N 1 to 8), chosen from the size the
// picture is drawn at, so a photo drawn at a third of its size is decoded
// at 3/8 of it: a ninth of the memory and of the colour conversion.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "image/image_codecs.h"

namespace {

// Pixels of the source: entropy decoding costs time in proportion to them
// whatever the DCT scale, so 16 times the decoded bound (at 1/8 the
// decoded pixels are a 64th) keeps the time of the largest about a
// second.
const int64_t JPEG_MAX_SOURCE_PIXELS = 16 * IMAGE_MAX_PIXELS;
// Scans of a progressive picture: each walks all coefficients again; real
// pictures have about ten, and a few hundred empty scans are the known
// way to make a small file take minutes.
const int JPEG_MAX_SCANS = 100;

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr cinfo) {
    JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
    e->manager.format_message(cinfo, e->message);
    longjmp(e->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
    // Level -1 is a warning; only the end of data stops the picture.
    if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF) OnError(cinfo);
}

void OnProgress(j_common_ptr cinfo) {
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > JPEG_MAX_SCANS) {
        JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
        snprintf(e->message, sizeof e->message, "more than %d scans", JPEG_MAX_SCANS);
        longjmp(e->jump, 1);
    }
}

// The decompressor of one call, destroyed whichever way the call leaves.
// It is created after the call's setjmp (Create), since creating it may
// already fail through the error manager.
struct JpegReader {
    jpeg_decompress_struct cinfo;
    JpegError error;
    jpeg_progress_mgr progress;

    JpegReader() {
        memset(&cinfo, 0, sizeof cinfo);  // no memory manager: destroying is harmless
        cinfo.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = OnError;
        error.manager.emit_message = OnMessage;
        error.message[0] = 0;
        progress.progress_monitor = OnProgress;
    }
    void Create() {
        jpeg_create_decompress(&cinfo);
        cinfo.progress = &progress;
    }
    ~JpegReader() { jpeg_destroy_decompress(&cinfo); }
    std::string Failure() const { return std::string("JPEG: ") + error.message; }
};

// Bytes of the coefficients a picture with more than one scan keeps whole
// (64 of 2 bytes a block, each component padded to its MCUs); 0 for a
// single-scan picture, which keeps one row of MCUs.
int64_t CoefficientBytes(const jpeg_decompress_struct& cinfo) {
    if (!cinfo.progressive_mode && cinfo.comps_in_scan >= cinfo.num_components) return 0;
    int64_t bytes = 0;
    for (int c = 0; c < cinfo.num_components; c++) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        int64_t across = (comp.width_in_blocks + comp.h_samp_factor - 1) / comp.h_samp_factor;
        int64_t down = (comp.height_in_blocks + comp.v_samp_factor - 1) / comp.v_samp_factor;
        bytes += across * comp.h_samp_factor * down * comp.v_samp_factor * 64 * 2;
    }
    return bytes;
}

int64_t ScaledSide(int64_t side, int n) {
    return (side * n + 7) / 8;
}

// Reads the markers to the first scan and checks that the picture can be
// decoded at all (at 1/8, within the budget). False with a line otherwise.
bool ReadHeader(JpegReader* reader, const uint8_t* data, size_t size, std::string* error) {
    reader->Create();
    jpeg_decompress_struct& cinfo = reader->cinfo;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
        return ImageFail(error, "JPEG: no picture in the stream");
    int64_t width = cinfo.image_width, height = cinfo.image_height;
    if (!ImageSizeAllowed("JPEG", width, height, JPEG_MAX_SOURCE_PIXELS, error)) return false;
    if (!ImageSizeAllowed("JPEG", ScaledSide(width, 1), ScaledSide(height, 1), IMAGE_MAX_PIXELS,
                          error))
        return false;
    int64_t coefficients = CoefficientBytes(cinfo);
    int64_t leastPixels = ScaledSide(width, 1) * ScaledSide(height, 1);
    if (coefficients + leastPixels * 4 > static_cast<int64_t>(IMAGE_DECODE_BUDGET))
        return ImageFail(error, "JPEG of " + std::to_string(width) + " x " +
                                    std::to_string(height) +
                                    " refused: its scans need more memory than a picture may take");
    return true;
}

// The smallest N whose N/8 scale is at least the hint on both sides, then
// smaller while the decoded pixels and the coefficients pass the budget.
int ChooseScale(const jpeg_decompress_struct& cinfo, int32_t hintWidth, int32_t hintHeight) {
    int64_t width = cinfo.image_width, height = cinfo.image_height;
    int n = 8;
    if (hintWidth > 0 && hintHeight > 0) {
        n = 1;
        while (n < 8 && (ScaledSide(width, n) < hintWidth || ScaledSide(height, n) < hintHeight))
            n++;
    }
    int64_t coefficients = CoefficientBytes(cinfo);
    while (n > 1) {
        int64_t pixels = ScaledSide(width, n) * ScaledSide(height, n);
        if (pixels <= IMAGE_MAX_PIXELS &&
            coefficients + pixels * 4 <= static_cast<int64_t>(IMAGE_DECODE_BUDGET))
            break;
        n--;
    }
    return n;
}

// Adobe's CMYK (and YCCK, which libjpeg turns into CMYK) is stored
// inverted: the byte is 255 - ink, so each colour is its byte times K.
void CmykRowToBgra(const uint8_t* cmyk, uint8_t* bgra, size_t width, bool inverted) {
    for (size_t i = 0; i < width; i++, cmyk += 4, bgra += 4) {
        uint32_t c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        bgra[0] = static_cast<uint8_t>((y * k + 127) / 255);
        bgra[1] = static_cast<uint8_t>((m * k + 127) / 255);
        bgra[2] = static_cast<uint8_t>((c * k + 127) / 255);
        bgra[3] = 0xFF;
    }
}

}  // namespace

bool ReadJpegHeader(const uint8_t* data, size_t size, ImageHeader* h, std::string* error) {
    JpegReader reader;
    if (setjmp(reader.error.jump)) return ImageFail(error, reader.Failure());
    if (!ReadHeader(&reader, data, size, error)) return false;
    h->format = IMAGE_JPEG;
    h->width = static_cast<int32_t>(reader.cinfo.image_width);
    h->height = static_cast<int32_t>(reader.cinfo.image_height);
    return true;
}

bool DecodeJpeg(const uint8_t* data, size_t size, int32_t hintWidth, int32_t hintHeight,
                ImagePixels* out, std::string* error) {
    JpegReader reader;
    std::vector<uint8_t> cmykRow;
    if (setjmp(reader.error.jump)) return ImageFail(error, reader.Failure());
    if (!ReadHeader(&reader, data, size, error)) return false;
    jpeg_decompress_struct& cinfo = reader.cinfo;
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    cinfo.scale_num = static_cast<unsigned>(ChooseScale(cinfo, hintWidth, hintHeight));
    cinfo.scale_denom = 8;
    // The library's whole-picture buffers stay within what the pixels
    // leave of the budget; past it, it fails for want of a backing store.
    jpeg_calc_output_dimensions(&cinfo);
    int64_t pixels = static_cast<int64_t>(cinfo.output_width) * cinfo.output_height;
    cinfo.mem->max_memory_to_use = static_cast<long>(IMAGE_DECODE_BUDGET - pixels * 4);
    jpeg_start_decompress(&cinfo);
    if (!ImageSizeAllowed("JPEG", cinfo.output_width, cinfo.output_height, IMAGE_MAX_PIXELS, error))
        return false;
    size_t width = cinfo.output_width;
    ImageAllocate(out, static_cast<int32_t>(width), static_cast<int32_t>(cinfo.output_height));
    if (cmyk) cmykRow.resize(width * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        uint8_t* row = reinterpret_cast<uint8_t*>(&out->argb[cinfo.output_scanline * width]);
        JSAMPROW target = cmyk ? cmykRow.data() : row;
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1)
            return ImageFail(error, "JPEG: the data ends early (truncated)");
        if (cmyk) CmykRowToBgra(cmykRow.data(), row, width, cinfo.saw_Adobe_marker);
    }
    // What follows the last row (a missing EOI, stray bytes) does not
    // change the picture, so it is not read: the destructor aborts.
    return true;
}
