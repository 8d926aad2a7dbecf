// The native side: the folder tree through POSIX calls, the image through a temporary file.
#pragma once

#include "mkisofs/Host.h"
#include "mkisofs/posix/ImageAccess.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdint>

#include <list>
#include <string>
#include <unordered_map>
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

// The folders of the tree, each opened relative to one above it, so that no path is ever longer
// than a name. Folders used lately stay open, up to half the descriptor limit; any other is opened
// from the nearest open folder above it, the whole way in one call where the system can refuse links
// on it (openat2), a folder at a time where not. Descriptors running short close the least recently
// used ones. Every folder opened must be the one the scan found (device and inode): whatever the shape
// of the tree, a folder is opened a bounded number of times.
class FolderWay {
public:
    FolderWay() = default;
    FolderWay(const FolderWay&) = delete;
    FolderWay& operator=(const FolderWay&) = delete;
    ~FolderWay();
    // Starts at the input folder 'root', whose descriptor the way then owns.
    void Start(const Entry& root, int fd);
    // The descriptor of folder 'dir' of the tree, the way's own, valid until the next call;
    // -1 with the reason in 'error'.
    int Reach(const Entry& dir, std::string& error);
    // 'name' in folder 'dir' opened with 'flags'; -1 with errno set and the reason in 'error'.
    int OpenIn(const Entry& dir, const std::string& name, int flags, std::string& error);
    // A descriptor of folder 'dir' of its own, for its listing; -1 with the reason.
    int Listing(const Entry& dir, std::string& error);
    // The opens made so far.
    uint64_t Opens() const { return FOpens; }
    // Walks a folder at a time from now on, as where the system has no openat2.
    void StepByStep() { FWalks = false; }
    // Keeps no more than 'folders' open, as under a lower descriptor limit.
    void KeepAtMost(size_t folders) { FCap = std::max<size_t>(1, folders); }

private:
    struct Kept {
        const Entry* Dir;
        int Fd;
    };
    using KeptList = std::list<Kept>;
    // Runs 'open' again after closing kept folders while descriptors run short.
    template <class Open>
    int WithRoom(Open open);
    bool MakeRoom();
    int Walk(int at, const std::vector<const Entry*>& way, size_t from, size_t to, std::string& error);
    void Keep(const Entry& dir, int fd);
    void CloseAll();
    const Entry* FRoot = nullptr;
    int FRootFd = -1;
    KeptList FKept; // most recently used first
    std::unordered_map<const Entry*, KeptList::iterator> FIndex;
    size_t FBudget = 2;
    size_t FCap = SIZE_MAX;
    const Entry* FPinned = nullptr; // the folder an open is made from: never closed to make room
    bool FWalks = true;             // openat2 is there
    uint64_t FOpens = 0;
    std::vector<const Entry*> FWay;
};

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
