// The replay program of a fuzz target, for builds without libFuzzer: runs
// the target once on every file named on the command line and on every file
// inside every directory named there (in name order, dot files left out).
// A directory that does not exist is skipped; replaying nothing at all is a
// failure, so a wrong path cannot pass unnoticed. A broken invariant aborts
// inside the target; a clean run prints the count and exits 0.
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

bool ReadInput(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes->clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

void CollectInputs(const std::string& path, std::vector<std::string>* inputs) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        fprintf(stderr, "replay: %s does not exist, skipped\n", path.c_str());
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        inputs->push_back(path);
        return;
    }
    DIR* dir = opendir(path.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        inputs->push_back(path + "/" + name);
}

}  // namespace

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] == '-') continue;  // libFuzzer flags mean nothing here
        CollectInputs(argv[i], &inputs);
    }
    int replayed = 0;
    std::vector<uint8_t> bytes;
    for (const std::string& input : inputs) {
        if (!ReadInput(input, &bytes)) {
            fprintf(stderr, "replay: cannot read %s\n", input.c_str());
            return 1;
        }
        fprintf(stderr, "replay: %s (%zu bytes)\n", input.c_str(), bytes.size());
        // A copy of exactly the input's size, as libFuzzer passes it, so
        // that a read past the end is caught by the sanitizers.
        uint8_t* data = new uint8_t[bytes.size() ? bytes.size() : 1];
        std::copy(bytes.begin(), bytes.end(), data);
        LLVMFuzzerTestOneInput(data, bytes.size());
        delete[] data;
        replayed++;
    }
    if (replayed == 0) {
        fprintf(stderr, "replay: no inputs found\n");
        return 1;
    }
    printf("replayed %d inputs\n", replayed);
    return 0;
}
