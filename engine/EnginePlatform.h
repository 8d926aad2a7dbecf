// The engine's small platform layer: paths are UTF-8 strings here, converted at the system calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>
#ifndef _WIN32
#include <condition_variable>
#include <mutex>
#endif

namespace dzeng {

struct FileInfo {
    std::string Name; // last path component
    bool IsDir = false;
    bool Hidden = false; // hidden or system (dot files on the native side)
    uint64_t Size = 0;
    uint32_t DosTime = 0;    // MS-DOS date (high) and time (low), local time
    uint32_t Attributes = 0; // low byte of the Windows attributes for the central directory
};

// A file's identity on its volume, to recognise the archive and its temporary file during the walk.
struct FileId {
    uint64_t Volume = 0, Index = 0;
    bool Valid = false;
    bool operator==(const FileId& o) const { return Valid && o.Valid && Volume == o.Volume && Index == o.Index; }
};

constexpr char PathDelim =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

bool IsDelim(char c);
std::string AnsiToUtf8(const char* ansi); // system code page (Windows-1252 on the native side)
std::string OemToUtf8(const char* oem);
std::string Utf8ToAnsi(const std::string& utf8); // for texts handed to the callback; '?' where it has no form
std::string CurrentDir();
std::string FullPath(const std::string& path);     // absolute, '.' and '..' resolved
std::string LongPathName(const std::string& path); // short (8.3) names expanded; the path itself when missing
bool GetInfo(const std::string& path, FileInfo& info);
bool ListDir(const std::string& dir, std::vector<FileInfo>& out);
FileId GetFileId(const std::string& path);
bool SamePathName(const std::string& a, const std::string& b); // case-insensitive on Windows
bool DeleteFileAt(const std::string& path);
std::string LastErrorText();

// Unbuffered file access for reading (shared by worker threads: positional reads) and writing.
class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool OpenRead(const std::string& path);
    // For reading, as OpenRead; or, where a Shared claim of this process holds the file (a job's
    // self-extractor, held with delete access), beside that hold, which keeps it from anyone else.
    // Held so by anyone else, it is not opened. `ourClaim` tells whether it is such a file.
    bool OpenArchive(const std::string& path, bool& ourClaim);
    bool CreateNew(const std::string& path); // fails when it exists
    bool Rewrite(const std::string& path);   // an existing file, emptied, for reading and writing
    // An existing file for reading and writing, beside whoever holds it (even with delete access).
    bool OpenUpdate(const std::string& path);
    bool Truncate(uint64_t size); // the file ends here
    bool SetDosTime(uint32_t dosTime);       // last write time, local time
    bool Adopt(intptr_t handle);             // a handle (a descriptor natively) opened elsewhere, now this file's
    FileId Id() const;
    void Close();
    bool IsOpen() const;
    // Reads exactly n bytes at pos, or fails.
    bool ReadAt(uint64_t pos, void* buf, size_t n);
    bool WriteAt(uint64_t pos, const void* buf, size_t n);
    int64_t Size();
    // Asks the system to put what was written on the disk; the answer is only a hint here (the one
    // who moves the file into place flushes it and judges that flush).
    void Sync();

private:
#ifdef _WIN32
    void* h_ = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
#else
    int fd_ = -1;
#endif
};

// The pipeline's lock and wake-up. On Windows the system's slim lock and condition variable: the
// thread library's own go through a kernel object on every wait and wake, which costs the writer
// a round trip per piece (and under Wine a call to its server).
class Lock {
public:
    Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock();
    void unlock();

private:
    friend class Signal;
#ifdef _WIN32
    void* srw_ = nullptr; // SRWLOCK_INIT
#else
    std::mutex m_;
#endif
};

class Signal {
public:
    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    // Called with the lock held; it is held again on return. False when the time ran out.
    bool WaitFor(Lock& lock, std::chrono::milliseconds within);
    void Wait(Lock& lock);
    template <class Pred> void Wait(Lock& lock, Pred ready)
    {
        while (!ready())
            Wait(lock);
    }
    void WakeAll();

private:
#ifdef _WIN32
    void* cv_ = nullptr; // CONDITION_VARIABLE_INIT
#else
    std::condition_variable_any cv_;
#endif
};

} // namespace dzeng
