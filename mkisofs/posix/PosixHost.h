// The native side: the folder tree through POSIX calls, the image through a temporary file.
#pragma once

#include "mkisofs/Host.h"

#include <sys/types.h>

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

class PosixHost : public Host {
public:
    PosixHost(std::string input, OwnFiles leaveOut);
    bool Scan(Entry& root, Sink& sink) override;
    std::unique_ptr<Reader> Open(const Entry& file, std::string& error) override;

private:
    bool ScanDir(Entry& dir, const std::string& path, Sink& sink);
    bool LeftOut(const std::string& name, const std::string& full, const FileId& id, const FileId& folder,
                 Sink& sink) const;
    bool ModeLetsRead(uid_t owner, gid_t group, mode_t mode) const;
    std::string FInput;
    OwnFiles FLeaveOut;
    uid_t FUser;
    std::vector<gid_t> FGroups; // the effective group and the supplementary ones
};

class PosixTarget : public Target {
public:
    ~PosixTarget() override;
    // The image replaces the file that 'given' names once links are followed; anything but a
    // regular file there is refused.
    bool Create(const std::string& given, std::string& error);
    OwnFiles Own() const;
    bool Write(const void* data, size_t count, std::string& error) override;
    bool Commit(std::string& error) override;
    void Abort() override;

private:
    std::string FGiven, FPath, FTemp; // as given, the file it names, the temporary file beside that
    int FFd = -1;
};

} // namespace iso
