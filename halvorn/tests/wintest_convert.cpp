// Windows names for one file, and files other programs hold open.
#include "halvorn/Convert.h"
#include "halvorn/FileIdentity.h"
#include "TestFiles.h"
#include "rtl/tests/FileFaults.h"

#include <windows.h>

#include <cwctype>

namespace {

using WinConvert = ScratchFolder;

const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

WideString Upper(WideString s)
{
    for (auto& c : s)
        c = static_cast<char16_t>(std::towupper(c));
    return s;
}

WideString Slashed(WideString s)
{
    for (auto& c : s)
        if (c == u'\\')
            c = u'/';
    return s;
}

// The same file reached through Wine's Z: drive (the host's root), where there is one.
WideString HostDriveName(const WideString& name)
{
    using TUnixName = char*(__cdecl*)(const wchar_t*);
    auto unixName = reinterpret_cast<TUnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName)
        return {};
    char* path = unixName(W(name));
    if (!path)
        return {};
    WideString out = u"Z:" + Utf8ToWide(path);
    HeapFree(GetProcessHeap(), 0, path);
    for (auto& c : out)
        if (c == u'/')
            c = u'\\';
    return out;
}

WideString ShortName(const WideString& name)
{
    wchar_t buf[MAX_PATH];
    DWORD n = GetShortPathNameW(W(name), buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return {};
    return WideString(reinterpret_cast<const char16_t*>(buf), n);
}

TEST_F(WinConvert, SameFileUnderOtherWindowsNames)
{
    TStandalone s = MakeStandalone(500000, 99986, 0, true, 11);
    WideString source = Path("Same Menu.exe");
    WriteFile(source, s.Image);
    SubDir("sub");
    std::vector<WideString> names = {
        source,
        Upper(source),
        Slashed(source),
        FDir + u"\\.\\Same Menu.exe",
        FDir + u"\\sub\\..\\Same Menu.exe",
        u"\\\\?\\" + source,
    };
    if (WideString host = HostDriveName(source); !host.empty())
        names.push_back(host);
    if (WideString shortName = ShortName(source); !shortName.empty())
        names.push_back(shortName);
    WideString hard = Path("hard link.qnt");
    if (CreateHardLinkW(W(hard), W(source), nullptr))
        names.push_back(hard);
    else
        ADD_FAILURE() << "no hard link: " << GetLastError();

    for (const auto& name : names) {
        SCOPED_TRACE(WideToUtf8(name));
        EXPECT_EQ(RestoreMenuData(source, name), TConvertResult::crSameFile);
        EXPECT_TRUE(ReadFile(source) == s.Image);
    }
}

TEST_F(WinConvert, IdentityWhileTheSourceIsHeldWithoutSharing)
{
    WideString a = Path("held.exe");
    WriteFile(a, "x");
    Platform::THandle h = Platform::FileOpen(a, fmOpenRead | fmShareExclusive);
    ASSERT_NE(h, Platform::InvalidHandle);
    EXPECT_TRUE(IsSameFile(h, a));
    if (WideString host = HostDriveName(a); !host.empty()) {
        EXPECT_TRUE(IsSameFile(h, host));
    }
    Platform::FileClose(h);
}

TEST_F(WinConvert, WindowsPathsRoundTrip)
{
    TStandalone s = MakeStandalone(700000, 2 * ConvertBlockSize + 7, 333, false, 12);
    WideString source = Path(u"Men\u00fc \u65e5\u672c.exe"), target = Path(u"Men\u00fc \u65e5\u672c.qnt");
    WriteFile(source, s.Image);
    ASSERT_EQ(RestoreMenuData(source, target), TConvertResult::crConverted);
    EXPECT_TRUE(ReadFile(target) == s.Data);
    // Forward slashes and the long-path prefix are ordinary Windows names.
    WideString other = Path("other.qnt");
    ASSERT_EQ(RestoreMenuData(Slashed(source), u"\\\\?\\" + other), TConvertResult::crConverted);
    EXPECT_TRUE(ReadFile(other) == s.Data);
}

TEST_F(WinConvert, FilesHeldByOtherPrograms)
{
    TStandalone s = MakeStandalone(500000, 99986, 0, true, 13);
    WideString source = Path("locked.exe"), target = Path("locked.qnt");
    WriteFile(source, s.Image);
    WriteFile(target, "keep me");

    // Someone writing the source: it can't be held without sharing.
    HANDLE other = CreateFileW(W(source), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(RestoreMenuData(source, target), TConvertResult::crCannotOpenSource);
    CloseHandle(other);

    // Someone holding the target: it can't be created, and it keeps its contents.
    other = CreateFileW(W(target), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(RestoreMenuData(source, target), TConvertResult::crCannotCreateTarget);
    CloseHandle(other);
    EXPECT_EQ(ReadFile(target), "keep me");

    EXPECT_EQ(RestoreMenuData(source, target), TConvertResult::crConverted);
}

// The replace of an old target stopped on its way. Held for good, the old file stays as it was and
// nothing else is left; removed with the new file unable to take its name, the new file stays whole
// under its temporary name beside it. Either way the user is told that the target can't be written.
TEST_F(WinConvert, AReplaceStoppedOnItsWayKeepsTheOldFileOrTheNewOne)
{
    TStandalone s = MakeStandalone(500000, 99986, 0, true, 14);
    const WideString source = Path("stopped.exe"), target = Path("stopped.qnt"), temp = Path("stopped.qnt.~1.tmp");
    WriteFile(source, s.Image);
    struct Case {
        const char* name;
        bool oldGone;
    } cases[] = {{"the old file held for good", false}, {"the old file removed, the new one held", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(target, "keep me");
        {
            TFileFaults faults;
            if (c.oldGone)
                faults.HalfWayReplace(1000);
            else
                faults.TargetHeld(1000, ERROR_ACCESS_DENIED);
            const TConvertResult result = RestoreMenuData(source, target);
            EXPECT_EQ(result, TConvertResult::crCannotCreateTarget);
            EXPECT_EQ(WideToUtf8(ConvertResultText(result, source, target)),
                      WideToUtf8(u"Unable to write to '" + target +
                                 u"', make sure you have write permission of this location."));
        }
        if (c.oldGone) {
            EXPECT_FALSE(Exists(target));
            EXPECT_TRUE(ReadFile(temp) == s.Data) << "the new file is not whole";
        } else {
            EXPECT_EQ(ReadFile(target), "keep me");
            EXPECT_FALSE(Exists(temp));
        }
        Platform::FileDelete(temp);
    }
}

} // namespace
