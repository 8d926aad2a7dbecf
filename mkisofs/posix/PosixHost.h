// The native side: the folder tree through POSIX calls, the image through a temporary file.
#pragma once

#include "mkisofs/Host.h"

#include <sys/types.h>

#include <utility>
#include <vector>

namespace iso {

using FileId = std::pair<dev_t, ino_t>;

class PosixHost : public Host {
public:
    // Files with one of the 'leaveOut' identities (the image being written) are left out.
    PosixHost(std::string input, std::vector<FileId> leaveOut);
    bool Scan(Entry& root, Sink& sink) override;
    std::unique_ptr<Reader> Open(const Entry& file, std::string& error) override;

private:
    bool ScanDir(Entry& dir, const std::string& path, Sink& sink);
    std::string FInput;
    std::vector<FileId> FLeaveOut;
};

class PosixTarget : public Target {
public:
    ~PosixTarget() override;
    // The image replaces the file that 'given' names once links are followed; anything but a
    // regular file there is refused.
    bool Create(const std::string& given, std::string& error);
    std::vector<FileId> Identities() const;
    bool Write(const void* data, size_t count, std::string& error) override;
    bool Commit(std::string& error) override;
    void Abort() override;

private:
    std::string FGiven, FPath, FTemp; // as given, the file it names, the temporary file beside that
    int FFd = -1;
};

} // namespace iso
