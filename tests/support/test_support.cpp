#include "test_support.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

TempDir::TempDir(bool enter) : m_entered(enter) {
    char templ[] = "/tmp/quillo-test-XXXXXX";
    const char* made = mkdtemp(templ);
    m_path = made ? made : "/tmp";
    if (m_entered) {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) m_previous = cwd;
        if (chdir(m_path.c_str()) != 0) m_entered = false;
    }
}

TempDir::~TempDir() {
    if (m_entered && !m_previous.empty() && chdir(m_previous.c_str()) != 0) {
        perror("chdir");
    }
    if (m_path.rfind("/tmp/quillo-test-", 0) == 0) {
        std::string cmd = "rm -rf '" + m_path + "'";
        if (system(cmd.c_str()) != 0) perror("rm");
    }
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

bool ReadFile(const std::string& path, std::string* bytes) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes->clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes->append(buf, n);
    fclose(f);
    return true;
}

std::string ReadFileOr(const std::string& path, const std::string& fallback) {
    std::string bytes;
    return ReadFile(path, &bytes) ? bytes : fallback;
}
