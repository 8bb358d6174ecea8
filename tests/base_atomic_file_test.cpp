// The atomic file writer: links planted where a temporary was once made,
// failures that must leave the old file and nothing else, and the modes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "test_support.h"

namespace {

std::vector<std::string> Names(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return names;
    while (const dirent* item = readdir(dir)) {
        std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Sets the umask for one test and puts the old one back.
class Umask {
public:
    explicit Umask(mode_t mask) : m_old(umask(mask)) {}
    ~Umask() { umask(m_old); }

private:
    mode_t m_old;
};

bool WriteHalfAndFail(FILE* file, const void*, std::string* error) {
    fputs("half a fi", file);
    *error = "disk full";
    return false;
}

bool WriteHalfByPathAndFail(const char* tempPath, const void*, std::string*) {
    WriteFile(tempPath, "half a fi");
    return false;
}

// A writer that opens the temporary by name and finds something else put
// there: the name was replaced by a link to another file.
bool WriteThroughSwappedName(const char* tempPath, const void* victim, std::string*) {
    unlink(tempPath);
    if (symlink(static_cast<const char*>(victim), tempPath) != 0) return false;
    return WriteFile(tempPath, "planted");
}

TEST(AtomicFile, ReplacesTheFileWhole) {
    TempDir dir;
    std::string path = dir.File("book.ind"), error;
    ASSERT_TRUE(WriteFile(path, "old"));
    ASSERT_TRUE(WriteBytesAtomic(path.c_str(), "new bytes", 9, FILE_MODE_NEW, &error)) << error;
    EXPECT_EQ(ReadFileOr(path), "new bytes");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"book.ind"});
}

// Every way a write can fail: the old file stays as it was and no
// temporary is left beside it.
TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    std::string path = dir.File("quillo.cfg"), error;
    ASSERT_TRUE(WriteFile(path, "old"));

    EXPECT_FALSE(WriteFileAtomic(path.c_str(), FILE_MODE_KEEP, WriteHalfAndFail, nullptr, &error));
    EXPECT_EQ(error, "disk full") << "the writer's own reason";

    EXPECT_FALSE(WriteFileAtomicByPath(path.c_str(), FILE_MODE_NEW, WriteHalfByPathAndFail, nullptr,
                                       &error));
    EXPECT_EQ(error.find("cannot write " + path), 0u) << error;

    // A directory in the way of the rename.
    std::string blocked = dir.File("blocked");
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    EXPECT_FALSE(WriteBytesAtomic(blocked.c_str(), "x", 1, FILE_MODE_NEW, &error));
    EXPECT_EQ(error.find("cannot replace " + blocked), 0u) << error;

    // No room for the temporary at all.
    std::string nowhere = dir.File("no/such/file");
    EXPECT_FALSE(WriteBytesAtomic(nowhere.c_str(), "x", 1, FILE_MODE_NEW, &error));
    EXPECT_EQ(error.find("cannot write " + nowhere), 0u) << error;

    EXPECT_EQ(ReadFileOr(path), "old");
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"blocked", "quillo.cfg"}));
}

// Bytes the disk refuses (here a file-size limit, as a full disk would):
// the stream's flush fails, and the old file stays.
TEST(AtomicFile, BytesTheDiskRefusesFailTheWrite) {
    TempDir dir;
    std::string path = dir.File("big.pdb"), error;
    ASSERT_TRUE(WriteFile(path, "old"));
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string bytes(1 << 20, 'x');
    bool written =
        WriteBytesAtomic(path.c_str(), bytes.data(), bytes.size(), FILE_MODE_NEW, &error);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(error.find("cannot write " + path), 0u) << error;
    EXPECT_EQ(ReadFileOr(path), "old");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"big.pdb"});
}

// A link planted at the fixed name a temporary once had, and at the name
// of the target itself: neither is followed, the files they point to stay
// as they were.
TEST(AtomicFile, PlantedLinksAreNotFollowed) {
    TempDir dir;
    std::string victim = dir.File("victim"), error;
    ASSERT_TRUE(WriteFile(victim, "precious"));
    std::string path = dir.File("book.ind");
    ASSERT_EQ(symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
    ASSERT_TRUE(WriteBytesAtomic(path.c_str(), "index", 5, FILE_MODE_NEW, &error)) << error;
    EXPECT_EQ(ReadFileOr(victim), "precious");
    EXPECT_EQ(ReadFileOr(path), "index");

    std::string linked = dir.File("linked.ind");
    ASSERT_EQ(symlink(victim.c_str(), linked.c_str()), 0);
    ASSERT_TRUE(WriteBytesAtomic(linked.c_str(), "index", 5, FILE_MODE_KEEP, &error)) << error;
    EXPECT_EQ(ReadFileOr(victim), "precious");
    struct stat info;
    ASSERT_EQ(lstat(linked.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link is replaced, not written through";
    EXPECT_EQ(ReadFileOr(linked), "index");
}

// A writer that opens the temporary by name must still find the file made
// for it there; a link swapped in meanwhile refuses the write.
TEST(AtomicFile, ANameSwappedUnderAWriterIsRefused) {
    TempDir dir;
    std::string victim = dir.File("victim"), path = dir.File("book.qbk"), error;
    ASSERT_TRUE(WriteFile(victim, "precious"));
    ASSERT_TRUE(WriteFile(path, "old"));
    EXPECT_FALSE(WriteFileAtomicByPath(path.c_str(), FILE_MODE_NEW, WriteThroughSwappedName,
                                       victim.c_str(), &error));
    EXPECT_EQ(ReadFileOr(path), "old");
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"book.qbk", "victim"}));
}

TEST(AtomicFile, ModePolicy) {
    TempDir dir;
    std::string error;
    struct Case {
        mode_t mask;
        mode_t old;  // 0: no file before
        FileMode mode;
        mode_t expected;
    } CASES[] = {
        {022, 0, FILE_MODE_NEW, 0644},     {077, 0, FILE_MODE_NEW, 0600},
        {002, 0, FILE_MODE_NEW, 0644},     {022, 0600, FILE_MODE_NEW, 0644},
        {022, 0600, FILE_MODE_KEEP, 0600}, {077, 0664, FILE_MODE_KEEP, 0664},
        {027, 0, FILE_MODE_KEEP, 0640},
    };
    int i = 0;
    for (const Case& c : CASES) {
        std::string path = dir.File("file" + std::to_string(i++));
        if (c.old) {
            ASSERT_TRUE(WriteFile(path, "old"));
            ASSERT_EQ(chmod(path.c_str(), c.old), 0);
        }
        Umask mask(c.mask);
        ASSERT_TRUE(WriteBytesAtomic(path.c_str(), "new", 3, c.mode, &error)) << error;
        EXPECT_EQ(ModeOf(path), c.expected) << path;
    }
}

}  // namespace
