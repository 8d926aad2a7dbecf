// What the image core needs from the system it runs on: the folder tree, file contents, the
// output file and a place for its lines. The POSIX and Windows fronts each provide one.
#pragma once

#include "mkisofs/Tree.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace iso {

// Lines for standard error: progress, warnings and errors, UTF-8 without line end.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void Line(std::string_view text) = 0;
};

class Reader {
public:
    virtual ~Reader() = default;
    // Bytes read (0 at the end); -1 with the reason in 'error'.
    virtual int64_t Read(void* buffer, size_t count, std::string& error) = 0;
};

class Host {
public:
    virtual ~Host() = default;
    // Fills 'root' (a folder) with the tree below the input folder; reports skipped entries.
    // False, with an error line written, when the tree can't be read whole.
    virtual bool Scan(Entry& root, Sink& sink) = 0;
    virtual std::unique_ptr<Reader> Open(const Entry& file, std::string& error) = 0;
};

// The image file: written under a temporary name beside the target, renamed over it when whole.
class Target {
public:
    virtual ~Target() = default;
    virtual bool Write(const void* data, size_t count, std::string& error) = 0;
    virtual bool Commit(std::string& error) = 0; // flush, close, rename over the target
    virtual void Abort() = 0;                    // close and remove the temporary file
};

} // namespace iso
