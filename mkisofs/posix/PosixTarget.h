// The image through a temporary file beside its target, renamed over it when whole.
#pragma once

#include "mkisofs/Host.h"
#include "mkisofs/posix/ImageAccess.h"

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace iso {

using FileId = std::pair<dev_t, ino_t>;

// What a scan leaves out: the image being written and every temporary file of ours for it.
struct OwnFiles {
    std::vector<FileId> Files; // the target and this run's temporary file
    FileId Folder{};           // the folder they are in
    std::string Target;        // the target's name there
};

class PosixTarget : public Target {
public:
    ~PosixTarget() override;
    // The image replaces the file that 'given' names once links are followed; anything but a
    // regular file there is refused. Who may reach the image is settled here, from that file or
    // its folder as they are now.
    // The temporary file is made exclusively, readable and writable by its owner only.
    bool Create(const std::string& given, std::string& error);
    const std::string& TemporaryPath() const { return FTemp; }
    OwnFiles Own() const;
    bool Write(const void* data, size_t count, std::string& error) override;
    bool Commit(std::string& error) override;
    void Abort() override;

private:
    std::string FGiven, FPath, FTemp; // as given, the file it names, the temporary file beside that
    int FFd = -1;
    ImageAccess FAccess;
};

} // namespace iso
