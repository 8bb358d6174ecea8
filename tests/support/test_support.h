// Small helpers shared by the test binaries.
#pragma once

#include <string>
#include <vector>

// A fresh temporary directory, removed with its contents on destruction.
// With enter set, the process's working directory moves into it and back.
class TempDir {
public:
    explicit TempDir(bool enter = false);
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    std::string m_previous;
    bool m_entered;
};

bool WriteFile(const std::string& path, const std::string& bytes);
bool ReadFile(const std::string& path, std::string* bytes);
std::string ReadFileOr(const std::string& path, const std::string& fallback = "");
