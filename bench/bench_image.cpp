// quillo-image-bench: the picture layer's figures. A 2-megapixel photo-like
// JPEG (1600 x 1200, quality 85, 4:2:0) made at start with libjpeg, shown
// in the default text area (576 x 648: the 600 x 680 page less its
// margins): the first time (header, fit, decoding at the DCT scale of the
// fitted size, area scaling, the cache, drawing) and again from the cache.
// --quillo_banding prints the banding of a grey ramp drawn to the 16-bit
// frame, with the dither DrawImage uses and with plain rounding;
// --quillo_memory the memory that decoding the largest pictures the bounds
// let through takes, each in a child process of its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "image/image.h"
#include "image_encode.h"
#include "type/canvas.h"

namespace {

const int32_t PAGE_W = 600, PAGE_H = 680;
const int32_t AREA_X = 12, AREA_Y = 20, AREA_W = 576, AREA_H = 648;

// Sky, hills and noise: smooth gradients with edges and grain, so the
// coder has a photo's work to do.
ImagePixels Photo(int32_t w, int32_t h) {
    uint32_t state = 7;
    return MakePixels(w, h, [&](int32_t x, int32_t y) {
        state = state * 1664525u + 1013904223u;
        int grain = static_cast<int>(state >> 28) - 8;
        double hill = h * (0.6 + 0.1 * std::sin(x * 0.01) + 0.05 * std::sin(x * 0.043));
        int r, g, b;
        if (y < hill) {
            r = 90 + y * 100 / h, g = 140 + y * 80 / h, b = 230 - y * 40 / h;
        } else {
            r = 60 + (x * 7 + y * 3) % 50, g = 110 + (x ^ y) % 40, b = 40 + y % 30;
        }
        auto clamp = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
        return 0xFF000000u | clamp(r + grain) << 16 | clamp(g + grain) << 8 | clamp(b + grain);
    });
}

const std::string& PhotoJpeg() {
    static const std::string bytes = EncodeJpeg(Photo(1600, 1200), 85, false);
    return bytes;
}

struct Page {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(PAGE_W * PAGE_H, 0xFFFF);
    Canvas canvas = {};
    Page() {
        canvas.m_physWidth = PAGE_W;
        canvas.m_physHeight = PAGE_H;
        canvas.SetOrientation(0);
        canvas.AttachPixels(pixels.data(), PAGE_W, PAGE_W, PAGE_H);
    }
};

// What the page does with a picture it has not shown yet.
bool ShowFirstTime(const std::string& bytes, ImageCache* cache, Page* page) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    ImageHeader header;
    if (!ReadImageHeader(data, bytes.size(), &header, nullptr)) return false;
    int32_t w, h;
    FitImage(header.width, header.height, AREA_W, AREA_H, IMAGE_MAX_SCALE, &w, &h);
    ImagePixels decoded, scaled;
    if (!DecodeImage(data, bytes.size(), w, h, &decoded, nullptr)) return false;
    ScaleImage(decoded, w, h, &scaled);
    const ImagePixels* kept = cache->Put("photo", std::move(scaled));
    if (!kept) return false;
    DrawImage(&page->canvas, *kept, AREA_X + (AREA_W - w) / 2, AREA_Y);
    return true;
}

void FirstTime(benchmark::State& state) {
    const std::string& bytes = PhotoJpeg();
    Page page;
    for (auto _ : state) {
        ImageCache cache;
        if (!ShowFirstTime(bytes, &cache, &page)) state.SkipWithError("the photo did not decode");
        benchmark::DoNotOptimize(page.pixels.data());
    }
}

void FromTheCache(benchmark::State& state) {
    Page page;
    ImageCache cache;
    if (!ShowFirstTime(PhotoJpeg(), &cache, &page)) state.SkipWithError("the photo did not decode");
    for (auto _ : state) {
        const ImagePixels* kept = cache.Find("photo");
        if (!kept) {
            state.SkipWithError("the cache lost the photo");
            break;
        }
        DrawImage(&page.canvas, *kept, AREA_X + (AREA_W - kept->width) / 2, AREA_Y);
        benchmark::DoNotOptimize(page.pixels.data());
    }
}

uint32_t Widen(uint32_t v, int bits) {
    return v << (8 - bits) | v >> (2 * bits - 8);
}

// The banding of a grey ramp 512 pixels wide (each level two columns), as
// the eye sees it, a 4 x 4 block at a time (red channel, widened back to 8
// bits): the largest difference of a block's mean from the ramp, and the
// largest step between neighbouring blocks, where the ramp itself climbs 2
// levels a block. Bands show as steps well above 2.
void Banding(const std::vector<uint16_t>& frame, int32_t w, double* worst, double* step) {
    *worst = 0;
    *step = 0;
    double previous = -1;
    for (int32_t x = 0; x + 4 <= w; x += 4) {
        double sum = 0;
        for (int dy = 0; dy < 4; dy++)
            for (int dx = 0; dx < 4; dx++)
                sum += Widen(frame[dy * w + x + dx] >> 11, 5);
        double mean = sum / 16, want = (x + 1.5) / 2;  // the mean level of columns x to x + 3
        *worst = std::max(*worst, std::fabs(mean - want));
        if (previous >= 0) *step = std::max(*step, mean - previous);
        previous = mean;
    }
}

int PrintBanding() {
    const int32_t w = 512, h = 4;
    ImagePixels ramp = MakePixels(w, h, [](int32_t x, int32_t) {
        uint32_t v = static_cast<uint32_t>(x / 2);
        return 0xFF000000u | v << 16 | v << 8 | v;
    });
    std::vector<uint16_t> dithered(w * h, 0);
    Canvas canvas = {};
    canvas.m_physWidth = w;
    canvas.m_physHeight = h;
    canvas.SetOrientation(0);
    canvas.AttachPixels(dithered.data(), w, w, h);
    DrawImage(&canvas, ramp, 0, 0);
    canvas.AttachPixels(nullptr, 0, 0, 0);
    std::vector<uint16_t> rounded(w * h);
    for (size_t i = 0; i < rounded.size(); i++) {
        uint32_t v = ramp.argb[i] & 0xFF;
        uint32_t r5 = (v * 31 + 127) / 255, g6 = (v * 63 + 127) / 255;
        rounded[i] = static_cast<uint16_t>(r5 << 11 | g6 << 5 | r5);
    }
    double ditherWorst, roundWorst, ditherStep, roundStep;
    Banding(dithered, w, &ditherWorst, &ditherStep);
    Banding(rounded, w, &roundWorst, &roundStep);
    // One line for scripts/bench: the error and the step, dithered, then rounded.
    printf("banding %.2f %.2f %.2f %.2f\n", ditherWorst, ditherStep, roundWorst, roundStep);
    return 0;
}

// A line of /proc/self/status, in kB.
long StatusKb(const char* field) {
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    size_t n = strlen(field);
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0) kb = atol(line + n + 1);
    if (f) fclose(f);
    return kb;
}

// Decodes the file in this (fresh) process and prints the growth of its
// peak resident memory over what it had before decoding, in kB.
int DecodeOne(const char* spec) {
    char path[4096];
    int hintW = 0, hintH = 0;
    if (sscanf(spec, "%4095[^,],%d,%d", path, &hintW, &hintH) != 3) return 2;
    FILE* f = fopen(path, "rb");
    if (!f) return 2;
    std::string bytes;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    fclose(f);
    long before = StatusKb("VmRSS:");
    ImagePixels pixels;
    std::string error;
    bool ok = DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), hintW,
                          hintH, &pixels, &error);
    long peak = StatusKb("VmHWM:");
    printf("%s|%ld\n",
           ok ? (std::to_string(pixels.width) + " x " + std::to_string(pixels.height)).c_str()
              : error.c_str(),
           peak - before);
    return 0;
}

// Writes bytes to a file and decodes it in a process of its own, so no
// heap of ours hides or adds pages; prints "memory NAME|SIZE|KB".
void MeasureDecoding(const char* name, const std::string& bytes, int32_t hintW, int32_t hintH) {
    char path[] = "/tmp/quillo-image-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        printf("memory %s|not measured (no scratch file)|0\n", name);
        if (fd >= 0) close(fd);
        return;
    }
    close(fd);
    std::string spec = "--quillo_decode_one=" + std::string(path) + "," + std::to_string(hintW) +
                       "," + std::to_string(hintH);
    printf("memory %s|", name);
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        execl("/proc/self/exe", "quillo-image-bench", spec.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status;
    waitpid(child, &status, 0);
    unlink(path);
}

int PrintMemory() {
    ImagePixels flat = MakePixels(4096, 3072, [](int32_t x, int32_t y) {
        return 0xFF000000u | static_cast<uint32_t>((x ^ y) & 0xFF) << 8;
    });
    MeasureDecoding("PNG RGBA 4096 x 3072 (the bound of pixels)", EncodePng(flat, PNG_RGBA8, false),
                    0, 0);
    std::string small =
        EncodePng(MakePixels(8, 8, [](int32_t, int32_t) { return 0xFF0000FFu; }), PNG_RGBA8, false);
    MeasureDecoding("PNG 8 x 8 with 200 zTXt chunks of 1,000,000 bytes",
                    PngWithTextChunks(small, 200, 1000000), 0, 0);
    GifPicture gif = {4096,         3072, 0, 0, 4096, 3072, std::vector<uint8_t>(4096 * 3072),
                      {0, 0xFFFFFF}};
    for (size_t i = 0; i < gif.indexes.size(); i++)
        gif.indexes[i] = static_cast<uint8_t>(i / 4096 % 2);
    MeasureDecoding("GIF 4096 x 3072", EncodeGif(gif), 0, 0);
    gif = GifPicture();
    ImagePixels lossless = MakePixels(2896, 2172, [](int32_t x, int32_t y) {
        return 0xFF000000u | static_cast<uint32_t>(x & 0xFF) << 16 |
               static_cast<uint32_t>(y & 0xFF);
    });
    MeasureDecoding("WebP lossless 2896 x 2172 (half the bound)", EncodeWebp(lossless, true), 0, 0);
    for (uint32_t& p : lossless.argb)
        p = (p & 0xFFFFFF) | ((p & 0xFF) ^ (p >> 16 & 0xFF)) << 24;
    MeasureDecoding("WebP lossy with alpha 2896 x 2172 (half the bound)",
                    EncodeWebp(lossless, false), 0, 0);
    MeasureDecoding("WebP lossy 4096 x 3072 (the bound)", EncodeWebp(Photo(4096, 3072), false), 0,
                    0);
    lossless = ImagePixels();
    flat = ImagePixels();
    ImagePixels photo = Photo(4000, 3000);
    MeasureDecoding("JPEG progressive 4000 x 3000, no hint", EncodeJpeg(photo, 85, true), 0, 0);
    MeasureDecoding("JPEG baseline 4000 x 3000, no hint", EncodeJpeg(photo, 85, false), 0, 0);
    MeasureDecoding("JPEG baseline 4000 x 3000, drawn 576 x 432", EncodeJpeg(photo, 85, false), 576,
                    432);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--quillo_banding") == 0)
            return PrintBanding();
        else if (strcmp(argv[i], "--quillo_memory") == 0)
            return PrintMemory();
        else if (strncmp(argv[i], "--quillo_decode_one=", 20) == 0)
            return DecodeOne(argv[i] + 20);
    benchmark::RegisterBenchmark("image/first_time/jpeg_2MP", FirstTime)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("image/from_cache/jpeg_2MP", FromTheCache)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
