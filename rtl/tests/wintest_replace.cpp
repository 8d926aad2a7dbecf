// A complete new file taking an old one's place under Windows, as the system's calls may fail on
// the way: a replace that stops half-way never costs the new file, a volume that can't flush still
// gets its file, a file whose final path can't be asked is written by its own name (a link isn't),
// and under Wine the file's mode after a rewrite is the mode before.
#include "rtl/IniFiles.h"
#include "rtl/Platform.h"
#include "rtl/TempName.h"
#include "rtl/tests/FileFaults.h"
#include "rtl/tests/WinFiles.h"
#include "rtl/win/WineFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

using Platform::RunUnix;
using Platform::UnixNameOf;

// The file's mode as stat(1) tells it, compared in the shell: true when it is `mode`.
bool ModeIs(const WideString& name, const std::string& mode)
{
    return RunUnix({"/bin/sh", "-c", "test \"$(stat -c %a \"$1\")\" = \"$2\"", "sh", UnixNameOf(name), mode}) == 0;
}

class Replace : public ::testing::Test {
protected:
    void SetUp() override
    {
        Folder = NewTestFolder(L"replace-");
        Target = Folder + u"\\target.ini";
        New = Folder + u"\\new.tmp";
    }
    void TearDown() override
    {
        for (const char16_t* leaf : {u"target.ini", u"new.tmp", u"real.ini", u"target.ini.~1.tmp", u"~qz1"})
            DeleteFileW(W(Folder + u"\\" + leaf));
        RemoveDirectoryW(W(Folder));
    }
    WideString Folder, Target, New;
};

} // namespace

// The replace stops half-way: the new file takes the old one's name as soon as nothing holds it;
// held for good, it stays whole under its own name and the caller is told so.
TEST_F(Replace, AReplaceStoppedHalfWayNeverCostsTheNewFile)
{
    struct Case {
        const char* name;
        int held; // moves that meet the new file held
        Platform::TReplaced result;
        int moves;
    } cases[] = {
        {"moved at once", 0, Platform::TReplaced::Done, 1},
        {"moved on a later try", 2, Platform::TReplaced::Done, 3},
        {"never moved", 1000, Platform::TReplaced::OldGone, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(Target, "old");
        Write(New, "new");
        TFileFaults faults;
        faults.HalfWayReplace(c.held);
        EXPECT_EQ(Platform::FileReplaceKeeping(New, Target), c.result);
        EXPECT_EQ(faults.Moves(), c.moves);
        faults.Release();
        if (c.result == Platform::TReplaced::Done) {
            EXPECT_EQ(ReadAll(Target), "new");
            EXPECT_FALSE(Exists(New));
        } else {
            EXPECT_FALSE(Exists(Target));
            EXPECT_EQ(ReadAll(New), "new");
            DeleteFileW(W(New));
        }
    }
}

// The old file held a moment by someone else: the replace is tried again until it lets go; held for
// good, the old file stays as it was and the new one is still the caller's.
TEST_F(Replace, AnOldFileHeldAMomentIsReplacedOnceLetGo)
{
    struct Case {
        const char* name;
        DWORD answer;
        int held;
        Platform::TReplaced result;
        int replaces;
    } cases[] = {
        {"refused as Wine does", ERROR_ACCESS_DENIED, 2, Platform::TReplaced::Done, 3},
        {"refused as Windows does", ERROR_UNABLE_TO_REMOVE_REPLACED, 1, Platform::TReplaced::Done, 2},
        {"shared with nobody", ERROR_SHARING_VIOLATION, 3, Platform::TReplaced::Done, 4},
        {"held for good", ERROR_ACCESS_DENIED, 1000, Platform::TReplaced::NotReplaced, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(Target, "old");
        Write(New, "new");
        TFileFaults faults;
        faults.TargetHeld(c.held, c.answer);
        EXPECT_EQ(Platform::FileReplaceKeeping(New, Target), c.result);
        EXPECT_EQ(faults.Replaces(), c.replaces);
        if (c.result == Platform::TReplaced::Done) {
            EXPECT_EQ(ReadAll(Target), "new");
            EXPECT_FALSE(Exists(New));
        } else {
            EXPECT_EQ(ReadAll(Target), "old");
            EXPECT_EQ(ReadAll(New), "new");
            DeleteFileW(W(New));
        }
    }
}

// A volume that can't flush answers ERROR_INVALID_FUNCTION: nothing is left to write there, so the
// file is complete; any other answer fails the flush with its reason, and the claim's move with it.
TEST_F(Replace, AVolumeThatCantFlushStillGetsItsFile)
{
    struct Case {
        DWORD answer;
        bool flushed;
    } cases[] = {{0, true}, {ERROR_INVALID_FUNCTION, true}, {ERROR_DISK_FULL, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TFileFaults faults;
        faults.FlushAnswers(c.answer);
        Write(Target, "old");
        const Platform::THandle h = Platform::FileOpen(Target, Platform::fmOpenReadWrite);
        ASSERT_NE(h, Platform::InvalidHandle);
        EXPECT_EQ(Platform::FileFlush(h), c.flushed);
        if (!c.flushed) {
            EXPECT_EQ(Platform::GetLastError(), c.answer);
        }
        Platform::FileClose(h);
        for (TTempUse use : {TTempUse::Private, TTempUse::Shared}) {
            TTempClaim claim;
            ASSERT_TRUE(claim.Claim(Target, use));
            const WideString name = claim.FileName();
            if (use == TTempUse::Private) {
                const HANDLE w = reinterpret_cast<HANDLE>(claim.NewHandle());
                DWORD done = 0;
                WriteFile(w, "new", 3, &done, nullptr);
                CloseHandle(w);
            } else {
                claim.LetGo();
                Write(name, "new");
            }
            EXPECT_EQ(claim.MoveOver(Target), c.flushed);
            EXPECT_EQ(ReadAll(Target), c.flushed ? "new" : "old");
            claim.DeleteAndRelease();
            EXPECT_FALSE(Exists(name));
        }
        TIniFile ini(Target);
        if (c.flushed)
            EXPECT_NO_THROW(ini.WriteString("General", "Key", "1"));
        else
            EXPECT_THROW(ini.WriteString("General", "Key", "1"), EIniFileException);
        EXPECT_FALSE(Exists(Target + u".~1.tmp"));
    }
}

// The settings file's old copy gone and the new one unable to take its name: the settings stay
// whole under the new file's name, which the error names; nothing is deleted.
TEST_F(Replace, SettingsWhoseOldFileIsGoneAreKeptAndNamed)
{
    Write(Target, "[General]\r\nKey=0\r\n");
    TFileFaults faults;
    faults.HalfWayReplace(1000);
    const WideString kept = Target + u".~1.tmp";
    try {
        TIniFile(Target).WriteString("General", "Key", "1");
        ADD_FAILURE() << "no error";
    } catch (const EIniFileKept& e) {
        EXPECT_EQ(e.KeptName(), kept);
        EXPECT_NE(e.WideMessage().find(kept), WideString::npos);
        EXPECT_EQ(e.FileName(), Target);
    }
    faults.Release();
    EXPECT_FALSE(Exists(Target));
    EXPECT_EQ(ReadAll(kept), "[General]\r\nKey=1\r\n");
}

// Where the final path can't be asked, a file that is no link is written by its own name; a link
// is not replaced by a file.
TEST_F(Replace, AFileWhoseFinalPathCantBeAskedIsWrittenByItsOwnName)
{
    TFileFaults faults;
    faults.NoFinalPath();
    Write(Target, "[General]\r\nKey=0\r\n");
    WideString final;
    ASSERT_TRUE(Platform::FinalFileName(Target, final));
    EXPECT_EQ(final, Target);
    EXPECT_NO_THROW(TIniFile(Target).WriteString("General", "Key", "1"));
    EXPECT_EQ(ReadAll(Target), "[General]\r\nKey=1\r\n");
    DeleteFileW(W(Target));
    if (!Platform::UnderWine())
        GTEST_SKIP() << "the link is made by ln(1) under Wine";
    const WideString real = Folder + u"\\real.ini";
    Write(real, "[General]\r\nKey=0\r\n");
    ASSERT_EQ(RunUnix({"/bin/ln", "-s", UnixNameOf(real), UnixNameOf(Folder) + "/target.ini"}), 0);
    EXPECT_FALSE(Platform::FinalFileName(Target, final));
    EXPECT_THROW(TIniFile(Target).WriteString("General", "Key", "1"), EIniFileException);
    EXPECT_EQ(ReadAll(real), "[General]\r\nKey=0\r\n");
    EXPECT_EQ(RunUnix({"/usr/bin/test", "-L", UnixNameOf(Folder) + "/target.ini"}), 0);
    EXPECT_FALSE(Platform::IsPlainFile(Target));
}

// Under Wine the mode after a rewrite is the mode before, private ones included.
TEST_F(Replace, TheModeAfterARewriteIsTheModeBefore)
{
    if (!Platform::UnderWine())
        GTEST_SKIP() << "the access list is the mode under Wine only";
    for (const char* mode : {"600", "640", "604", "664", "755"}) {
        SCOPED_TRACE(mode);
        Write(Target, "old");
        ASSERT_EQ(RunUnix({"/bin/chmod", mode, UnixNameOf(Target)}), 0);
        Write(New, "new");
        EXPECT_EQ(Platform::FileReplaceKeeping(New, Target), Platform::TReplaced::Done);
        EXPECT_EQ(ReadAll(Target), "new");
        EXPECT_TRUE(ModeIs(Target, mode));
    }
}

// A file made to replace another is, from its creation and before anything is in it, no more open to
// others than that file: under Wine it has the old file's mode. One with nothing to replace gets what
// any new file gets. So for the settings file's temporary and for both kinds of claimed temporary,
// which the engine and the zip component still open by name to write.
TEST_F(Replace, AReplacementIsNeverMoreOpenThanTheFileItReplaces)
{
    if (!Platform::UnderWine())
        GTEST_SKIP() << "the access list is the mode under Wine only";
    const WideString plain = Folder + u"\\plain.tmp";
    Write(plain, "");
    enum class TMaker { Beside, Shared, Private };
    for (const char* mode : {"600", "640", "604", "660", "644", "none"}) {
        for (TMaker maker : {TMaker::Beside, TMaker::Shared, TMaker::Private}) {
            SCOPED_TRACE(std::string(mode) + ", made by " +
                         (maker == TMaker::Beside   ? "CreateTempBeside"
                          : maker == TMaker::Shared ? "a shared claim"
                                                    : "a private claim"));
            const bool replacing = std::string(mode) != "none";
            DeleteFileW(W(Target));
            if (replacing) {
                Write(Target, "old");
                ASSERT_EQ(RunUnix({"/bin/chmod", mode, UnixNameOf(Target)}), 0);
            }
            // The mode as it is made, before a byte is written: the old file's, or a plain new file's.
            const std::string want = replacing ? mode : "";
            const auto madeRight = [&](const WideString& name) {
                return replacing ? ModeIs(name, want)
                                 : RunUnix({"/bin/sh", "-c", "test \"$(stat -c %a \"$1\")\" = \"$(stat -c %a \"$2\")\"",
                                            "sh", UnixNameOf(name), UnixNameOf(plain)}) == 0;
            };
            if (maker == TMaker::Beside) {
                WideString name;
                const Platform::THandle h = CreateTempBeside(Target, name);
                ASSERT_NE(h, Platform::InvalidHandle);
                EXPECT_TRUE(madeRight(name));
                EXPECT_EQ(Platform::FileWrite(h, "new", 3), 3);
                Platform::FileClose(h);
                EXPECT_EQ(Platform::FileReplaceKeeping(name, Target), Platform::TReplaced::Done);
            } else {
                TTempClaim claim;
                ASSERT_TRUE(claim.Claim(Target, maker == TMaker::Shared ? TTempUse::Shared : TTempUse::Private));
                EXPECT_TRUE(madeRight(claim.FileName()));
                HANDLE w = maker == TMaker::Shared ? CreateFileW(W(claim.FileName()), GENERIC_WRITE,
                                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                                 nullptr, OPEN_EXISTING, 0, nullptr)
                                                   : reinterpret_cast<HANDLE>(claim.NewHandle());
                ASSERT_NE(w, INVALID_HANDLE_VALUE) << GetLastError();
                DWORD done = 0;
                EXPECT_TRUE(WriteFile(w, "new", 3, &done, nullptr));
                CloseHandle(w);
                EXPECT_TRUE(claim.MoveOver(Target));
            }
            EXPECT_EQ(ReadAll(Target), "new");
            EXPECT_TRUE(madeRight(Target));
        }
    }
    DeleteFileW(W(plain));
}

// Beside a read-only file, the new one may still be written by its owner, by name too, while others
// get no more than they had.
TEST_F(Replace, AReplacementOfAReadOnlyFileStaysItsOwnersToWrite)
{
    if (!Platform::UnderWine())
        GTEST_SKIP() << "the access list is the mode under Wine only";
    for (const auto& [old, made] : {std::pair{"400", "600"}, std::pair{"440", "640"}, std::pair{"444", "644"}}) {
        SCOPED_TRACE(old);
        DeleteFileW(W(Target));
        Write(Target, "old");
        ASSERT_EQ(RunUnix({"/bin/chmod", old, UnixNameOf(Target)}), 0);
        TTempClaim claim;
        ASSERT_TRUE(claim.Claim(Target));
        EXPECT_TRUE(ModeIs(claim.FileName(), made));
        claim.DeleteAndRelease();
    }
    RunUnix({"/bin/chmod", "600", UnixNameOf(Target)});
}

// The old file's name spelled in another case: the new file takes the old one's spelling, as a move
// over it would, and no second file appears where case counts.
TEST_F(Replace, TheNewFileKeepsTheOldOnesSpelling)
{
    Write(Target, "old");
    Write(New, "new");
    EXPECT_EQ(Platform::FileReplaceKeeping(New, Folder + u"\\TARGET.Ini"), Platform::TReplaced::Done);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W(Folder + u"\\*.ini"), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::wstring(fd.cFileName), L"target.ini");
    EXPECT_FALSE(FindNextFileW(h, &fd)) << "a second file";
    FindClose(h);
    EXPECT_EQ(ReadAll(Target), "new");
}

// Files in folders past the short path limit, at every length around it: each replace is whole, and
// nothing else is left in the folder (no old file moved aside, no half-made name in a parent).
TEST_F(Replace, FilesPastTheShortPathLimitAreReplacedWhole)
{
    const WideString root = u"\\\\?\\" + Folder;
    for (size_t length = MAX_PATH - 20; length <= MAX_PATH + 60; length += 3) {
        const size_t leaf = length - root.size() + 4 - 1 - 11; // "\\?\" adds 4; "\" and "target.ini"
        WideString deep = root + u"\\";
        for (size_t left = leaf; left > 0;) {
            const size_t part = std::min<size_t>(left, 60);
            deep += WideString(part, u'd');
            left -= part;
            if (left > 0) {
                ASSERT_TRUE(CreateDirectoryW(W(deep), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
                deep += u"\\";
                --left;
            }
        }
        ASSERT_TRUE(CreateDirectoryW(W(deep), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        const WideString target = deep + u"\\target.ini", next = deep + u"\\new.tmp";
        SCOPED_TRACE(length);
        Write(target, "old");
        Write(next, "new " + std::to_string(length));
        EXPECT_EQ(Platform::FileReplaceKeeping(next, target), Platform::TReplaced::Done);
        EXPECT_EQ(ReadAll(target), "new " + std::to_string(length));
        EXPECT_FALSE(Exists(next));
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW(W(deep + u"\\*"), &fd);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        int files = 0;
        do
            files += !(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        while (FindNextFileW(h, &fd));
        FindClose(h);
        EXPECT_EQ(files, 1);
        DeleteFileW(W(target));
    }
    RunUnix({"/bin/rm", "-rf", "--", UnixNameOf(Folder + u"\\" + WideString(60, u'd'))});
}
