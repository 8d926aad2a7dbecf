// The Windows side: wide names, long paths (\\?\), reparse points left alone, and the image
// written under a temporary name that the system removes if the process dies before the end.
#pragma once

#include "mkisofs/Host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace iso {

// The path made full, in its extended-length form ("\\?\C:\a\b", "\\?\UNC\server\share\a"); one in that
// form already, or a device path ("\\.\..."), as given.
std::wstring ExtendedPath(const std::wstring& path);
// The path as a user reads it (without the \\?\ prefix), in UTF-8.
std::string DisplayPath(const std::wstring& extended);

class WinHost : public Host {
public:
    // Entries whose extended path equals one of 'leaveOut' (the image being written) are left out,
    // and so is every temporary file of ours beside 'target' for it.
    WinHost(std::wstring input, std::vector<std::wstring> leaveOut, const std::wstring& target);
    bool Scan(Entry& root, Sink& sink) override;
    std::unique_ptr<Reader> Open(const Entry& file, std::string& error) override;

private:
    struct FolderId {
        uint32_t Volume = 0;
        uint64_t Index = 0;
        bool operator==(const FolderId&) const = default;
    };
    static bool Identify(const std::wstring& path, FolderId& id);
    bool ScanDir(Entry& dir, const std::wstring& path, Sink& sink);
    bool LeftOut(const std::wstring& name, const std::wstring& full, Sink& sink) const;
    std::wstring FInput;
    std::vector<std::wstring> FLeaveOut;
    const Entry* FRoot = nullptr;
    std::vector<FolderId> FAncestors; // the folders from the input folder down to the one being read
    FolderId FTargetFolder;
    std::wstring FTargetName; // empty when its folder can't be told
};

class WinTarget : public Target {
public:
    ~WinTarget() override;
    // The image replaces the file that 'path' names once links are followed; anything but a file
    // on a disk there is refused.
    bool Create(const std::wstring& path, std::string& error);
    // The output as given and as followed, and the temporary file: what the scan leaves out.
    std::vector<std::wstring> Paths() const { return {FGiven, FPath, FTemp}; }
    const std::wstring& Path() const { return FPath; }
    bool Write(const void* data, size_t count, std::string& error) override;
    // When the old image is gone but the new one can't take its name, the new one is kept under its
    // temporary name, which the error names.
    bool Commit(std::string& error) override;
    void Abort() override;

private:
    std::wstring FGiven, FPath, FTemp; // as given, the file it names, the temporary file beside that
    void* FHandle = nullptr;
};

} // namespace iso
