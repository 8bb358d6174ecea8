// quillo-font: compiles a TrueType or OpenType face into a font file, shows
// what a font file holds, and sets sample text in font files.
#include <getopt.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "font_compiler.h"
#include "font_tools.h"

namespace {

const char USAGE[] =
    "usage: quillo-font --size PX [--style NAME] [--bold] [--fixed] [--fit-ink] [--ranges LIST]\n"
    "                   [--fill-from FACE2] [--line-from FACE3] [--cells] [--split] [--packed]\n"
    "                   [--origin-of-default]\n"
    "                   FACE OUTPUT.font\n"
    "       quillo-font --dump FILE.font [--bmp OUT.png]\n"
    "       quillo-font --proof OUT.png FILE.font...\n"
    "\n"
    "  --size PX      pixel size of the em, 4 to 255\n"
    "  --style NAME   the face of that style name in FACE (\"Bold Italic\"; for collections)\n"
    "  --bold         embolden when drawing, for faces without a bold cut\n"
    "  --fixed        fixed cells of the face's advance for characters 32 to 254\n"
    "  --fit-ink      rows that hold every glyph's ink, not just ascender to descender\n"
    "  --ranges LIST  code points to include, comma-separated: U+00E9, 0x2010-0x2027,\n"
    "                 233, or ascii, latin1, latin-ext-a, punctuation, euro, greek,\n"
    "                 cyrillic, default (all of these; the default), supplement\n"
    "                 (the scripts and symbols a fallback adds), cjk\n"
    "  --fill-from F  draw the code points FACE lacks from the face F (again for more)\n"
    "  --line-from F  rows and baseline of the face F at this size (a fallback's line)\n"
    "  --cells        a strip whose glyphs all advance by the space's width\n"
    "  --split        spread glyphs too wide for one file over OUTPUT.font,\n"
    "                 OUTPUT-2.font, ... (one font chain for the viewer)\n"
    "  --packed       each glyph deflated on its own: the later version of the format,\n"
    "                 for fallback files (a third of the size, unpacked when drawn)\n"
    "  --origin-of-default  place glyphs on the pen as FACE's font of the default\n"
    "                 ranges does (a supplement that lines up with that font)\n"
    "  --dump FILE    print a font file's header, runs and glyph count\n"
    "  --bmp OUT      with --dump: write a picture of the font's strip\n"
    "  --proof OUT    set sample text in each FILE.font on a 600 x 680 picture\n"
    "                 (pictures are PNG when OUT ends in .png, BMP otherwise)\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n";

struct Arguments {
    CompileOptions compile;
    bool haveSize = false;
    const char* dump = nullptr;
    const char* bmp = nullptr;
    const char* proof = nullptr;
    bool haveRanges = false;
    std::vector<const char*> positional;
};

int Fail(const std::string& message) {
    fprintf(stderr, "quillo-font: %s\n", message.c_str());
    return 1;
}

int UsageError(const std::string& message) {
    fprintf(stderr, "quillo-font: %s\n%s", message.c_str(), USAGE);
    return 2;
}

bool ParseSize(const char* text, int* size) {
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 100000) return false;
    *size = static_cast<int>(value);
    return true;
}

enum OptionId {
    OPT_SIZE = 1000,
    OPT_STYLE,
    OPT_BOLD,
    OPT_FIXED,
    OPT_FIT_INK,
    OPT_RANGES,
    OPT_DUMP,
    OPT_BMP,
    OPT_PROOF,
    OPT_VERSION,
    OPT_FILL_FROM,
    OPT_LINE_FROM,
    OPT_CELLS,
    OPT_SPLIT,
    OPT_PACKED,
    OPT_ORIGIN_OF_DEFAULT,
};

const option LONG_OPTIONS[] = {
    {"size", required_argument, nullptr, OPT_SIZE},
    {"style", required_argument, nullptr, OPT_STYLE},
    {"bold", no_argument, nullptr, OPT_BOLD},
    {"fixed", no_argument, nullptr, OPT_FIXED},
    {"fit-ink", no_argument, nullptr, OPT_FIT_INK},
    {"ranges", required_argument, nullptr, OPT_RANGES},
    {"dump", required_argument, nullptr, OPT_DUMP},
    {"bmp", required_argument, nullptr, OPT_BMP},
    {"proof", required_argument, nullptr, OPT_PROOF},
    {"fill-from", required_argument, nullptr, OPT_FILL_FROM},
    {"line-from", required_argument, nullptr, OPT_LINE_FROM},
    {"cells", no_argument, nullptr, OPT_CELLS},
    {"split", no_argument, nullptr, OPT_SPLIT},
    {"packed", no_argument, nullptr, OPT_PACKED},
    {"origin-of-default", no_argument, nullptr, OPT_ORIGIN_OF_DEFAULT},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// Stores one option; 0, or the exit status after the message.
int StoreOption(int id, const char* value, Arguments* args) {
    switch (id) {
        case OPT_SIZE:
            if (!ParseSize(value, &args->compile.pixelSize))
                return UsageError(std::string("size \"") + value + "\" is not a pixel count");
            args->haveSize = true;
            return 0;
        case OPT_STYLE:
            args->compile.style = value;
            return 0;
        case OPT_BOLD:
            args->compile.bold = true;
            return 0;
        case OPT_FIXED:
            args->compile.fixed = true;
            return 0;
        case OPT_FIT_INK:
            args->compile.fitInk = true;
            return 0;
        case OPT_RANGES: {
            std::string error;
            if (!ParseRanges(value, &args->compile.ranges, &error)) return UsageError(error);
            args->haveRanges = true;
            return 0;
        }
        case OPT_FILL_FROM:
            args->compile.fillFacePaths.push_back(value);
            return 0;
        case OPT_LINE_FROM:
            args->compile.lineFacePath = value;
            return 0;
        case OPT_CELLS:
            args->compile.cells = true;
            return 0;
        case OPT_SPLIT:
            args->compile.split = true;
            return 0;
        case OPT_PACKED:
            args->compile.packed = true;
            return 0;
        case OPT_ORIGIN_OF_DEFAULT:
            args->compile.originOfDefault = true;
            return 0;
        case OPT_DUMP:
            args->dump = value;
            return 0;
        case OPT_BMP:
            args->bmp = value;
            return 0;
        case OPT_PROOF:
            args->proof = value;
            return 0;
        default:
            // getopt_long has already said what is wrong.
            fputs(USAGE, stderr);
            return 2;
    }
}

const int ARGUMENTS_ANSWERED = -1;  // help or the version was printed: nothing more to do

// Options come in any order before, between and after the file names, as
// getopt_long permutes them; "--" ends them. Returns 0 when the arguments
// are sound, ARGUMENTS_ANSWERED, or the exit status after the message.
int ParseArguments(int argc, char** argv, Arguments* args) {
    int id;
    while ((id = getopt_long(argc, argv, "h", LONG_OPTIONS, nullptr)) != -1) {
        if (id == 'h') {
            fputs(USAGE, stdout);
            return ARGUMENTS_ANSWERED;
        }
        if (id == OPT_VERSION) {
            printf("quillo-font %s\n", QUILLO_VERSION);
            return ARGUMENTS_ANSWERED;
        }
        int status = StoreOption(id, optarg, args);
        if (status != 0) return status;
    }
    for (int i = optind; i < argc; i++)
        args->positional.push_back(argv[i]);
    return 0;
}

// The file of part `part` (0 first) of a split font: OUTPUT itself, then
// "-2", "-3"... before the extension of its file name.
std::string PartPath(const std::string& output, size_t part) {
    if (part == 0) return output;
    size_t slash = output.rfind('/');
    size_t dot = output.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = output.size();
    return output.substr(0, dot) + "-" + std::to_string(part + 1) + output.substr(dot);
}

int Compile(Arguments& args) {
    if (args.positional.size() != 2) return UsageError("expected a FACE and an OUTPUT.font");
    if (!args.haveSize) return UsageError("--size is required");
    if (args.compile.fixed && args.haveRanges)
        return UsageError("--ranges does not apply to --fixed: cells hold characters 32 to 254");
    args.compile.facePath = args.positional[0];
    const char* output = args.positional[1];

    if (args.compile.fixed && (args.compile.cells || args.compile.split || args.compile.packed))
        return UsageError("--cells, --split and --packed make strips, not --fixed cells");
    std::vector<FontParts> all;
    CompileReport report;
    std::string error;
    if (!CompileFontParts(args.compile, &all, &report, &error)) return Fail(error);
    // The later parts first, so that a first part (and its index) on disk
    // always finds the parts it names.
    for (size_t i = all.size(); i-- > 0;) {
        std::vector<uint8_t> bytes;
        if (!EncodeFont(all[i], &bytes, &error)) return Fail("internal error: " + error);
        if (!WriteFontFile(PartPath(output, i).c_str(), bytes, &error)) return Fail(error);
    }
    const FontParts& parts = all.front();
    for (const std::string& note : report.notes)
        fprintf(stderr, "quillo-font: note: %s\n", note.c_str());
    printf("%s: %s %d px, %s, %d glyphs", output, report.faceName.c_str(), args.compile.pixelSize,
           args.compile.fixed ? "fixed cells" : "proportional", report.glyphCount);
    if (!args.compile.fixed) printf(" in %d runs", static_cast<int>(parts.runs.size()));
    printf(", %d rows, stride %d, spacing %d", parts.height, parts.stride, parts.spacing);
    if (all.size() > 1) printf(", in %d files", static_cast<int>(all.size()));
    if (args.compile.packed) printf(", packed");
    printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // getopt's messages name the program as its own messages do, whatever
    // path it was started by.
    static char programName[] = "quillo-font";
    if (argc > 0) argv[0] = programName;
    Arguments args;
    int status = ParseArguments(argc, argv, &args);
    if (status == ARGUMENTS_ANSWERED) return 0;
    if (status != 0) return status;
    std::string error;
    if (args.dump) {
        if (!args.positional.empty() || args.proof)
            return UsageError("--dump takes one font file and --bmp only");
        return DumpFont(args.dump, args.bmp, &error) ? 0 : Fail(error);
    }
    if (args.bmp) return UsageError("--bmp goes with --dump");
    if (args.proof) {
        if (args.positional.empty()) return UsageError("--proof needs at least one FILE.font");
        return ProofFonts(args.proof, args.positional, &error) ? 0 : Fail(error);
    }
    if (argc == 1) {
        fputs(USAGE, stderr);
        return 2;
    }
    return Compile(args);
}
