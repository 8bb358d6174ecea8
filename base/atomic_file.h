// The one way a file is replaced: its bytes go to a fresh temporary file
// beside it, which is flushed to the disk and then renamed over the
// target, so that a reader sees the old file or the new one, never half of
// one, and a full disk or a process stopped half-way leaves the old file
// as it was.
//
// The temporary is made by mkstemp in the target's directory
// (PATH.tmp-XXXXXX, created with O_EXCL, so no link planted under any name
// can be followed into another file), and on every failure it is removed
// again; one left by a process killed while writing keeps ATOMIC_TEMP_INFIX
// in its name, for whoever tidies the directory. The rename replaces the
// directory entry of path: a link at path is replaced, not written through
// (a caller that means to write through one resolves it first).
#pragma once

#include <stdio.h>

#include <string>

const char ATOMIC_TEMP_INFIX[] = ".tmp-";

enum FileMode {
    FILE_MODE_NEW,   // 0644 under the process's umask, as for any new file
    FILE_MODE_KEEP,  // the permission bits of the file replaced; FILE_MODE_NEW without one
};

// Writes the whole file to file (a stream on the temporary); false on a
// failure, which it may describe in *error (else the writer names it).
typedef bool (*StreamWriter)(FILE* file, const void* context, std::string* error);

// Writes the file itself at tempPath, the temporary that exists already;
// for writers that open a file by name (the chunk file's writing mode). The
// name must still be the temporary's when it returns, or the write is
// refused: whoever may write in the directory could swap the name while
// the writer has it open, and that write is then never renamed into place.
typedef bool (*PathWriter)(const char* tempPath, const void* context, std::string* error);

// Replaces path with what write writes. True on success; false with
// *error set: "cannot write PATH: REASON" (the temporary could not be
// made or written, or the writer's own message), "cannot replace PATH:
// REASON" (the rename failed). error may be null.
bool WriteFileAtomic(const char* path, FileMode mode, StreamWriter write, const void* context,
                     std::string* error);
bool WriteFileAtomicByPath(const char* path, FileMode mode, PathWriter write, const void* context,
                           std::string* error);

// Replaces path with size bytes at bytes.
bool WriteBytesAtomic(const char* path, const void* bytes, size_t size, FileMode mode,
                      std::string* error);

// At most limit bytes of path into bytes, when path names a regular file
// (after links); false, bytes untouched, when it is absent or anything
// else. Opened without blocking, so that a FIFO cannot hold the caller.
// For the small files kept beside a book: a file longer than its format
// allows is read one byte past it, which its parser then refuses.
bool ReadRegularFileUpTo(const char* path, size_t limit, std::string* bytes);
