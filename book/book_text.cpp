// Plain text books: the file itself is the text, read with the C library's
// buffered line reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include <cerrno>
#include <cstring>

#include "book/book.h"

char* CopyBookPath(const char* path) {
    if (!path) return nullptr;
    size_t size = strlen(path) + 1;
    char* copy = new (std::nothrow) char[size];
    if (copy) memcpy(copy, path, size);
    return copy;
}

// The size of an open file, leaving it at its start. Files beyond what an
// int position can address are cut to the largest position.
int FileSizeOf(FILE* file) {
    if (fseek(file, 0, SEEK_END) != 0) return 0;
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    if (size < 0) return 0;
    return size > INT32_MAX ? INT32_MAX : (int)size;
}

// O_NONBLOCK only matters for what is refused: opening a FIFO for reading
// would otherwise wait for a writer. A regular file is read as usual once
// the flag is cleared. The check is made on the descriptor, so a name
// swapped between a look and the open changes nothing.
FILE* OpenBookFile(const char* path, long long* size) {
    if (!path) {
        errno = EINVAL;
        return nullptr;
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        int why = S_ISDIR(info.st_mode) ? EISDIR : ENXIO;
        close(fd);
        errno = why;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return nullptr;
    }
    if (size) *size = (long long)info.st_size;
    return file;
}

bool IsNotRegularFile(const char* path) {
    struct stat info;
    return path && stat(path, &info) == 0 && !S_ISREG(info.st_mode);
}

const char* BookFileFault(const char* path) {
    struct stat info;
    if (!path) return strerror(EINVAL);
    if (stat(path, &info) != 0) return strerror(errno);
    if (S_ISDIR(info.st_mode)) return strerror(EISDIR);
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    return nullptr;
}

NormalText::NormalText(const char* path)
    : m_file(nullptr), m_length(0), m_path(CopyBookPath(path)), m_savedPos(0) {
    m_lineBuffer[0] = 0;
    m_file = OpenBookFile(path);
    if (m_file) m_length = FileSizeOf(m_file);
}

NormalText::~NormalText() {
    if (m_file) fclose(m_file);
    delete[] m_path;
}

int NormalText::Length() {
    return m_length;
}

// Without a file the stream is empty; the position is kept in m_savedPos so
// that Tell still answers what Seek asked for.
void NormalText::Seek(int pos) {
    if (!m_file) {
        m_savedPos = pos;
        return;
    }
    if (pos >= 0) fseek(m_file, pos, SEEK_SET);
}

int NormalText::Tell() {
    if (!m_file) return m_savedPos;
    return (int)ftell(m_file);
}

char* NormalText::ReadLine(char* buf, int max) {
    if (!buf) {
        buf = m_lineBuffer;
        max = LINE_BUFFER_SIZE;
    }
    if (!m_file || max < 1) return nullptr;
    return fgets(buf, max, m_file);
}

void NormalText::Suspend() {
    if (!m_file) return;
    m_savedPos = (int)ftell(m_file);
    fclose(m_file);
    m_file = nullptr;
}

void NormalText::Resume() {
    if (m_file || !m_path) return;
    m_file = OpenBookFile(m_path);
    if (m_file) fseek(m_file, m_savedPos, SEEK_SET);
}
