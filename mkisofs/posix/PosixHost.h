// The native side: the folder tree through POSIX calls, the image through a temporary file.
#pragma once

#include "mkisofs/Host.h"
#include "mkisofs/posix/ImageAccess.h"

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

// The folders of the tree opened relative to each other, from the input folder down to the one in
// use, so that no path is ever longer than a name. Descriptors stay open along that way down to
// Bound levels, below only every Bound-th; a folder without one is opened again from the nearest
// open one above it when it is needed. A tree as deep as an image can hold (65,535 folders) then
// needs some 640 descriptors at most.
class FolderWay {
public:
    static constexpr size_t Bound = 128;
    FolderWay() = default;
    FolderWay(const FolderWay&) = delete;
    FolderWay& operator=(const FolderWay&) = delete;
    ~FolderWay();
    // Starts at the input folder 'root', whose descriptor the way then owns.
    void Start(const Entry& root, int fd);
    // The descriptor of folder 'dir' of the tree (its entries' names lead to it from the root);
    // -1 with errno set when a folder on the way can't be opened.
    int Reach(const Entry& dir);

private:
    struct Level {
        const Entry* Dir;
        int Fd;
    };
    static bool Keeps(size_t level) { return level < Bound || level % Bound == 0; }
    int Descriptor(size_t level);
    void CloseFrom(size_t level);
    std::vector<Level> FLevels;
    std::vector<const Entry*> FWay; // the folders from the root to the one asked for
};

class PosixHost : public Host {
public:
    PosixHost(std::string input, OwnFiles leaveOut);
    bool Scan(Entry& root, Sink& sink) override;
    std::unique_ptr<Reader> Open(const Entry& file, std::string& error) override;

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
