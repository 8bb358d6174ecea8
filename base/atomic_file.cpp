#include "base/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const mode_t NEW_FILE_MODE = 0644;

bool Fail(std::string* error, const char* what, const char* path, int number) {
    if (error) *error = std::string(what) + " " + path + ": " + strerror(number);
    return false;
}

// The umask, read where the kernel shows it: setting it to learn it, as
// umask(2) alone allows, would leave it cleared for a moment under any
// other thread that creates a file.
mode_t CurrentUmask() {
    FILE* status = fopen("/proc/self/status", "r");
    if (status) {
        char line[128];
        unsigned mask;
        while (fgets(line, sizeof line, status)) {
            if (sscanf(line, "Umask: %o", &mask) == 1) {
                fclose(status);
                return static_cast<mode_t>(mask);
            }
        }
        fclose(status);
    }
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

mode_t ModeFor(const char* path, FileMode mode) {
    struct stat old;
    if (mode == FILE_MODE_KEEP && stat(path, &old) == 0 && S_ISREG(old.st_mode)) {
        return old.st_mode & 07777;
    }
    return NEW_FILE_MODE & ~CurrentUmask();
}

// The name still names the file made for it: a writer that opened it by
// name did not meet something else put there meanwhile.
bool SameFile(int fd, const char* name) {
    struct stat opened, named;
    return fstat(fd, &opened) == 0 && lstat(name, &named) == 0 && S_ISREG(named.st_mode) &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The rename is on the disk only once the directory is: flushed as well,
// where the directory can be opened (a failure here loses no data).
void SyncDirectoryOf(const char* path) {
    const char* slash = strrchr(path, '/');
    std::string directory = !slash ? "." : slash == path ? "/" : std::string(path, slash - path);
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Writes the temporary through fd (consumed) by one of the two writers.
bool WriteTemporary(int fd, const char* temp, const char* path, StreamWriter writeStream,
                    PathWriter writePath, const void* context, std::string* error) {
    std::string own;
    std::string* message = error ? error : &own;
    message->clear();
    bool ok;
    int number = 0;
    if (writeStream) {
        FILE* file = fdopen(fd, "wb");
        if (!file) {
            number = errno;
            close(fd);
            return Fail(error, "cannot write", path, number);
        }
        errno = 0;
        ok = writeStream(file, context, message);
        if (!ok) number = errno;
        if (ok && fflush(file) != 0) ok = false, number = errno;
        if (ok && fsync(fd) != 0) ok = false, number = errno;
        if (fclose(file) != 0 && ok) ok = false, number = errno;
    } else {
        errno = 0;
        ok = writePath(temp, context, message);
        if (!ok) number = errno;
        if (ok && !SameFile(fd, temp)) ok = false, number = EEXIST;
        if (ok && fsync(fd) != 0) ok = false, number = errno;
        close(fd);
    }
    if (!ok && message->empty()) Fail(message, "cannot write", path, number ? number : EIO);
    return ok;
}

bool Replace(const char* path, FileMode mode, StreamWriter writeStream, PathWriter writePath,
             const void* context, std::string* error) {
    std::string temp = std::string(path) + ATOMIC_TEMP_INFIX + "XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) return Fail(error, "cannot write", path, errno);
    // mkstemp makes the file private to its owner.
    if (fchmod(fd, ModeFor(path, mode)) != 0) {
        int number = errno;
        close(fd);
        unlink(temp.c_str());
        return Fail(error, "cannot write", path, number);
    }
    if (!WriteTemporary(fd, temp.c_str(), path, writeStream, writePath, context, error)) {
        unlink(temp.c_str());
        return false;
    }
    if (rename(temp.c_str(), path) != 0) {
        int number = errno;
        unlink(temp.c_str());
        return Fail(error, "cannot replace", path, number);
    }
    SyncDirectoryOf(path);
    return true;
}

struct Bytes {
    const void* data;
    size_t size;
};

bool WriteBytes(FILE* file, const void* context, std::string*) {
    const Bytes* bytes = static_cast<const Bytes*>(context);
    return fwrite(bytes->data, 1, bytes->size, file) == bytes->size;
}

}  // namespace

bool WriteFileAtomic(const char* path, FileMode mode, StreamWriter write, const void* context,
                     std::string* error) {
    return Replace(path, mode, write, nullptr, context, error);
}

bool WriteFileAtomicByPath(const char* path, FileMode mode, PathWriter write, const void* context,
                           std::string* error) {
    return Replace(path, mode, nullptr, write, context, error);
}

bool WriteBytesAtomic(const char* path, const void* bytes, size_t size, FileMode mode,
                      std::string* error) {
    Bytes whole = {bytes, size};
    return WriteFileAtomic(path, mode, WriteBytes, &whole, error);
}

bool ReadRegularFileUpTo(const char* path, size_t limit, std::string* bytes) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    std::string buffer(limit, '\0');
    size_t have = 0;
    while (have < limit) {
        ssize_t n = read(fd, &buffer[have], limit - have);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    close(fd);
    buffer.resize(have);
    bytes->swap(buffer);
    return true;
}
