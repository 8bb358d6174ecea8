// quillo-font: compiles a TrueType or OpenType face into a font file, shows
// what a font file holds, and sets sample text in font files.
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
    "                   FACE OUTPUT.font\n"
    "       quillo-font --dump FILE.font [--bmp OUT.bmp]\n"
    "       quillo-font --proof OUT.bmp FILE.font...\n"
    "\n"
    "  --size PX      pixel size of the em, 4 to 255\n"
    "  --style NAME   the face of that style name in FACE (\"Bold Italic\"; for collections)\n"
    "  --bold         embolden when drawing, for faces without a bold cut\n"
    "  --fixed        fixed cells of the face's advance for characters 32 to 254\n"
    "  --fit-ink      rows that hold every glyph's ink, not just ascender to descender\n"
    "  --ranges LIST  code points to include, comma-separated: U+00E9, 0x2010-0x2027,\n"
    "                 233, or ascii, latin1, latin-ext-a, punctuation, euro, greek,\n"
    "                 cyrillic, default (all of these; the default)\n"
    "  --dump FILE    print a font file's header, runs and glyph count\n"
    "  --bmp OUT      with --dump: write the font's strip as a BMP\n"
    "  --proof OUT    set sample text in each FILE.font into a 600 x 680 BMP\n";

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

bool TakesValue(const std::string& name) {
    return name == "--size" || name == "--style" || name == "--ranges" || name == "--dump" ||
           name == "--bmp" || name == "--proof";
}

// Stores the value of an option that takes one; 0, or the exit status after
// the message.
int StoreValue(const std::string& name, const char* text, Arguments* args) {
    if (name == "--size") {
        if (!ParseSize(text, &args->compile.pixelSize))
            return UsageError(std::string("size \"") + text + "\" is not a pixel count");
        args->haveSize = true;
    } else if (name == "--style") {
        args->compile.style = text;
    } else if (name == "--ranges") {
        std::string error;
        if (!ParseRanges(text, &args->compile.ranges, &error)) return UsageError(error);
        args->haveRanges = true;
    } else if (name == "--dump") {
        args->dump = text;
    } else if (name == "--bmp") {
        args->bmp = text;
    } else {
        args->proof = text;
    }
    return 0;
}

// Options take their value as the next argument or after "=". Returns 0 when
// the arguments are sound, else the exit status after the message.
int ParseArguments(int argc, char** argv, Arguments* args) {
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        size_t equals = arg.find('=');
        bool hasInline = arg.compare(0, 2, "--") == 0 && equals != std::string::npos;
        std::string name = hasInline ? arg.substr(0, equals) : arg;
        bool* flag = name == "--bold"      ? &args->compile.bold
                     : name == "--fixed"   ? &args->compile.fixed
                     : name == "--fit-ink" ? &args->compile.fitInk
                                           : nullptr;
        if (flag) {
            if (hasInline) return UsageError(name + " takes no value");
            *flag = true;
        } else if (TakesValue(name)) {
            if (!hasInline && i + 1 >= argc) return UsageError(name + " needs a value");
            const char* text = hasInline ? argv[i] + equals + 1 : argv[++i];
            int status = StoreValue(name, text, args);
            if (status != 0) return status;
        } else if (name == "--help" || name == "-h") {
            fputs(USAGE, stdout);
            exit(0);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else {
            args->positional.push_back(argv[i]);
        }
    }
    return 0;
}

int Compile(Arguments& args) {
    if (args.positional.size() != 2) return UsageError("expected a FACE and an OUTPUT.font");
    if (!args.haveSize) return UsageError("--size is required");
    if (args.compile.fixed && args.haveRanges)
        return UsageError("--ranges does not apply to --fixed: cells hold characters 32 to 254");
    args.compile.facePath = args.positional[0];
    const char* output = args.positional[1];

    FontParts parts;
    CompileReport report;
    std::string error;
    if (!CompileFont(args.compile, &parts, &report, &error)) return Fail(error);
    std::vector<uint8_t> bytes;
    if (!EncodeFont(parts, &bytes, &error)) return Fail("internal error: " + error);
    if (!WriteFontFile(output, bytes, &error)) return Fail(error);
    for (const std::string& note : report.notes)
        fprintf(stderr, "quillo-font: note: %s\n", note.c_str());
    printf("%s: %s %d px, %s, %d glyphs", output, report.faceName.c_str(), args.compile.pixelSize,
           args.compile.fixed ? "fixed cells" : "proportional", report.glyphCount);
    if (!args.compile.fixed) printf(" in %d runs", static_cast<int>(parts.runs.size()));
    printf(", %d rows, stride %d, spacing %d\n", parts.height, parts.stride, parts.spacing);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    int status = ParseArguments(argc, argv, &args);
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
