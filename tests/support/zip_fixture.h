// A ZIP archive made in memory with libzip, for the tests of the import
// layer: entries stored in order, the mimetype first when it is named first.
#pragma once

#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

inline std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    char path[] = "/tmp/quillo-zip-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    int code = 0;
    zip_t* archive = zip_open(path, ZIP_TRUNCATE, &code);
    for (const auto& entry : entries) {
        zip_source_t* source = zip_source_buffer(archive, entry.second.data(), entry.second.size(), 0);
        zip_file_add(archive, entry.first.c_str(), source, ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
    FILE* file = fopen(path, "rb");
    std::string bytes;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    fclose(file);
    remove(path);
    return bytes;
}
