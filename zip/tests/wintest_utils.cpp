// Windows side of the zip utilities: real folders with backslashes and drives,
// SetFilePointer at the 4 GB edges, handles.
#include "zip/ZMUtils.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

std::string TempRoot(const char* what)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "zipmsg_" + what + "_" + std::to_string(GetTickCount());
}

} // namespace

TEST(WinFolders, ExistsAndCreate)
{
    EXPECT_TRUE(FolderExists("C:\\"));
    EXPECT_TRUE(FolderExists("C:\\windows"));
    EXPECT_FALSE(FolderExists("C:\\windows\\notepad.exe"));
    EXPECT_FALSE(FolderExists("C:\\no such folder here"));
    EXPECT_TRUE(CreateFolderPath("C:"));   // a bare drive
    EXPECT_TRUE(CreateFolderPath("C:\\")); // its root

    const std::string root = TempRoot("folders");
    const std::string deep = root + "\\a b\\c\\d";
    EXPECT_TRUE(CreateFolderPath(deep + "\\"));
    EXPECT_TRUE(FolderExists(deep));
    DWORD attr = GetFileAttributesA(deep.c_str());
    EXPECT_NE(attr, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attr & FILE_ATTRIBUTE_DIRECTORY);
    // Forward slashes as Windows accepts them.
    EXPECT_TRUE(CreateFolderPath(root + "/e/f"));
    EXPECT_TRUE(FolderExists(root + "\\e\\f"));

    // A file in the way.
    const std::string file = root + "\\file.txt";
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_FALSE(FolderExists(file));
    EXPECT_FALSE(CreateFolderPath(file + "\\sub"));

    DeleteFileA(file.c_str());
    for (const char* sub : {"\\a b\\c\\d", "\\a b\\c", "\\a b", "\\e\\f", "\\e", ""})
        RemoveDirectoryA((root + sub).c_str());
    EXPECT_FALSE(FolderExists(root));
}

TEST(WinSeekFile64, FourGigabyteEdges)
{
    const std::string root = TempRoot("seek");
    ASSERT_TRUE(CreateFolderPath(root));
    const std::string file = root + "\\seek.bin";
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    auto handle = reinterpret_cast<Platform::THandle>(h);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &written, nullptr));

    // A low half of 0xFFFFFFFF is a real position, not a failure.
    EXPECT_EQ(SeekFile64(handle, 0xFFFFFFFFll, 0), 0xFFFFFFFFll);
    SetLastError(ERROR_ACCESS_DENIED); // a stale error code must not turn it into one
    EXPECT_EQ(SeekFile64(handle, 0xFFFFFFFFll, 0), 0xFFFFFFFFll);
    EXPECT_EQ(SeekFile64(handle, 1, 1), 0x100000000ll);
    EXPECT_EQ(SeekFile64(handle, int64_t{5} << 32 | 7, 0), int64_t{5} << 32 | 7);
    EXPECT_EQ(SeekFile64(handle, -3, 2), 7);
    char c = 0;
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(h, &c, 1, &got, nullptr));
    EXPECT_EQ(c, '7');
    EXPECT_EQ(SeekFile64(handle, -100, 1), -1);
    EXPECT_EQ(SeekFile64(handle, 0, 1), 8); // a failed move leaves the position
    EXPECT_EQ(SeekFile64(reinterpret_cast<Platform::THandle>(INVALID_HANDLE_VALUE), 0, 0), -1);

    Platform::THandle var = handle;
    CloseFileHandle(var);
    EXPECT_EQ(var, Platform::InvalidHandle);
    EXPECT_FALSE(GetHandleInformation(h, &written)); // really closed
    CloseFileHandle(var);

    EXPECT_TRUE(DeleteFileA(file.c_str()));
    RemoveDirectoryA(root.c_str());
}

TEST(WinProbe, ExclusivelyOpenedAndWrittenFiles)
{
    const std::string root = TempRoot("probe");
    ASSERT_TRUE(CreateFolderPath(root));
    const std::string file = root + "\\locked.zip";
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, "PK\x03\x04", 4, &written, nullptr);
    // Held without sharing: the probe cannot open it.
    EXPECT_EQ(ProbeArchiveFile(file), -7);
    CloseHandle(h);
    EXPECT_EQ(ProbeArchiveFile(file), 0x02);
    // Held by a writer that lets others read: the probe does not allow writers, so it fails too.
    h = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ProbeArchiveFile(file), -7);
    CloseHandle(h);
    // A folder is no file.
    EXPECT_EQ(ProbeArchiveFile(root), -7);
    DeleteFileA(file.c_str());
    RemoveDirectoryA(root.c_str());
}

TEST(WinVersion, XPOrLater)
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ASSERT_TRUE(GetVersionExA(&info));
#pragma GCC diagnostic pop
    EXPECT_EQ(sizeof info, 148u);
    EXPECT_EQ(IsXPOrLater(), info.dwMajorVersion > 5 || (info.dwMajorVersion == 5 && info.dwMinorVersion >= 1));
    EXPECT_TRUE(IsXPOrLater());
}
