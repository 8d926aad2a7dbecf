// The native side: the folder tree through POSIX calls, the image through a temporary file.
#pragma once

#include "mkisofs/Host.h"
#include "mkisofs/posix/FolderWay.h"
#include "mkisofs/posix/PosixTarget.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace iso {

class PosixHost : public Host {
public:
    PosixHost(std::string input, OwnFiles leaveOut);
    bool Scan(Entry& root, Sink& sink) override;
    std::unique_ptr<Reader> Open(const Entry& file, std::string& error) override;
    // Every open of a folder or file so far (tests count them).
    uint64_t Opens() const { return FWay.Opens(); }
    FolderWay& Way() { return FWay; }

private:
    bool ScanDir(Entry& dir, const std::string& path, Sink& sink);
    bool LeftOut(const std::string& name, const std::string& prefix, const FileId& id, const FileId& folder,
                 Sink& sink) const;
    bool ModeLetsRead(uid_t owner, gid_t group, mode_t mode) const;
    std::string FInput;
    OwnFiles FLeaveOut;
    uid_t FUser;
    std::vector<gid_t> FGroups; // the effective group and the supplementary ones
    FolderWay FWay;
};

} // namespace iso
