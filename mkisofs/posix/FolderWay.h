// The walk to a folder of the scanned tree and the folders kept open on the way.
#pragma once

#include "mkisofs/Tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace iso {

// Whether 'st' is what the scan found as 'e' (device and inode).
bool SameFile(const struct stat& st, const Entry& e);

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

} // namespace iso
