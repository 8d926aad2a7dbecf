// The extraction folder and the self-extracting file on Windows.
#pragma once

#include "../core/SfxCore.h"

#include "rtl/LongPath.h"

#include <windows.h>

namespace sfx {

std::wstring Utf8ToW(const std::string& s);
std::string WToUtf8(const std::wstring& s);
std::wstring AnsiToW(const std::string& s);
std::string OemToUtf8(const std::string& s);
std::string SystemErrorText(DWORD code);
std::wstring DecimalW(unsigned long long n);

class WinTarget : public ITargetFolder {
public:
    explicit WinTarget(const std::wstring& root); // an existing folder, full path
    Made MakeDir(const std::string& path) override;
    bool FileExists(const std::string& path) override;
    std::unique_ptr<IOutFile> CreateNew(const std::string& path, bool& exists) override;
    std::unique_ptr<IOutFile> CreateReplacing(const std::string& path) override;
    bool RemoveFile(const std::string& path) override;
    bool RemoveDir(const std::string& path) override;
    std::string LastError() override;
    std::wstring Full(const std::string& path) const;

private:
    std::wstring FRoot; // with the long-path prefix and a trailing backslash
};

class WinFileSource : public IByteSource {
public:
    explicit WinFileSource(const std::wstring& name);
    ~WinFileSource() override;
    bool IsOpen() const { return FHandle != INVALID_HANDLE_VALUE; }
    uint64_t Size() const override { return FSize; }
    bool ReadAt(uint64_t offset, void* buffer, size_t count) override;

private:
    HANDLE FHandle;
    uint64_t FSize = 0;
};

// Shows the text as an error and ends the program with the failure exit code.
[[noreturn]] void FatalError(const wchar_t* text);

// Removes a folder with everything in it, however deep; true when it is gone.
bool RemoveTree(const std::wstring& folder);

} // namespace sfx
