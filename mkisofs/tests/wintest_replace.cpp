// The image replacing an old one on Windows when the system's replace stops half-way, as
// ReplaceFileW may (ERROR_UNABLE_TO_MOVE_REPLACEMENT): the old image removed, the new one still
// under its temporary name. That file is then the only image there is and is never removed.
#include "mkisofs/win/WinHost.h"

#include "rtl/tests/FileFaults.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

std::string ReadAll(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "(missing)";
    std::string bytes(1 << 16, '\0');
    DWORD got = 0;
    ReadFile(h, bytes.data(), DWORD(bytes.size()), &got, nullptr);
    CloseHandle(h);
    bytes.resize(got);
    return bytes;
}

void WriteAll(const std::wstring& path, const std::string& bytes)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    CloseHandle(h);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(MkisofsReplace, ReplaceStoppedHalfWayNeverLosesTheNewImage)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = temp + (L"mkisofs-replace-" + std::to_wstring(GetCurrentProcessId()));
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring image = folder + L"\\image.iso";
    const std::string content = "the whole new image";
    struct Case {
        const char* name;
        int held;   // moves that meet the file held
        bool moved; // the image takes its name in the end
    } cases[] = {
        {"moved at once", 0, true},
        {"moved on a later try", 2, true},
        {"never moved", 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(image, "the old image");
        std::wstring temporary;
        std::string error;
        bool committed = false;
        {
            // The new image is held until the move numbered c.held.
            TFileFaults calls;
            calls.HalfWayReplace(c.held);
            iso::WinTarget target;
            ASSERT_TRUE(target.Create(image, error)) << error;
            temporary = target.Paths()[2];
            ASSERT_TRUE(target.Write(content.data(), content.size(), error)) << error;
            committed = target.Commit(error);
            EXPECT_EQ(calls.Moves(), c.moved ? c.held + 1 : 5);
            calls.Release();
        } // the target is gone as the program ends
        EXPECT_EQ(committed, c.moved) << error;
        if (c.moved) {
            EXPECT_EQ(ReadAll(image), content);
            EXPECT_FALSE(Exists(temporary));
        } else {
            EXPECT_EQ(ReadAll(temporary), content);
            EXPECT_FALSE(Exists(image));
            // The message says where the image is.
            EXPECT_NE(error.find("the old image is gone, the new one is whole under " + iso::DisplayPath(temporary)),
                      std::string::npos)
                << error;
            DeleteFileW(temporary.c_str());
        }
        DeleteFileW(image.c_str());
    }
    RemoveDirectoryW(folder.c_str());
}

} // namespace
