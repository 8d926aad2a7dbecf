// Claims of our temporary files under Windows: exclusive, told apart from leftovers, each deleted by
// its own job only.
#include "rtl/TempName.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

bool Exists(const WideString& name) { return GetFileAttributesW(W(name)) != INVALID_FILE_ATTRIBUTES; }

void Write(const WideString& name, const std::string& bytes)
{
    HANDLE h = CreateFileW(W(name), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    if (!bytes.empty())
        WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    CloseHandle(h);
}

class TempClaims : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        const std::wstring folder = temp + (L"tempclaim-" + std::to_wstring(GetCurrentProcessId()));
        Folder.assign(folder.begin(), folder.end());
        CreateDirectoryW(W(Folder), nullptr);
        Target = Folder + u"\\out.exe";
    }
    void TearDown() override
    {
        for (uint32_t n = 1; n < 20; ++n)
            DeleteFileW(W(Folder + u"\\" + TempFileName(n)));
        RemoveDirectoryW(W(Folder));
    }
    WideString Folder, Target;
};

TEST_F(TempClaims, EachClaimTakesANameOfItsOwnAndDeletesOnlyItsOwn)
{
    TTempClaim a, b;
    ASSERT_TRUE(a.Claim(Target));
    ASSERT_TRUE(b.Claim(Target));
    EXPECT_EQ(a.FileName(), Folder + u"\\" + TempFileName(1));
    EXPECT_EQ(b.FileName(), Folder + u"\\" + TempFileName(2));
    EXPECT_TRUE(TempFileInUse(a.FileName()));
    // The file gone (as when the engine's archive is moved over it), the name is still a's.
    ASSERT_TRUE(DeleteFileW(W(a.FileName())));
    TTempClaim c;
    ASSERT_TRUE(c.Claim(Target));
    EXPECT_EQ(c.FileName(), Folder + u"\\" + TempFileName(3));
    // A file of the name that no claim holds (a user's, or a killed job's) is not taken either.
    Write(Folder + u"\\" + TempFileName(4), "a user's");
    TTempClaim d;
    ASSERT_TRUE(d.Claim(Target));
    EXPECT_EQ(d.FileName(), Folder + u"\\" + TempFileName(5));
    EXPECT_TRUE(b.DeleteAndRelease());
    EXPECT_FALSE(Exists(b.FileName()));
    EXPECT_TRUE(Exists(c.FileName()));
    EXPECT_TRUE(Exists(d.FileName()));
    EXPECT_FALSE(TempFileInUse(b.FileName()));
    // Released, the file stays and the name is free for the one who removes leftovers.
    c.Release();
    EXPECT_TRUE(Exists(c.FileName()));
    EXPECT_FALSE(TempFileInUse(c.FileName()));
}

TEST_F(TempClaims, OnlyALeftoverThatIsOursBeyondDoubtIsRemoved)
{
    TTempClaim live;
    ASSERT_TRUE(live.Claim(Target));
    const WideString left = Folder + u"\\" + TempFileName(7), users = Folder + u"\\" + TempFileName(8),
                     other = Folder + u"\\notes.txt";
    Write(left, "ours");
    Write(users, "not ours");
    Write(other, "ours");
    auto ours = [](const WideString& name) {
        HANDLE h = CreateFileW(W(name), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        char buf[8] = {};
        DWORD got = 0;
        ReadFile(h, buf, sizeof buf, &got, nullptr);
        CloseHandle(h);
        return std::string(buf, got) == "ours";
    };
    EXPECT_FALSE(RemoveLeftTempFile(live.FileName(), [](const WideString&) { return true; })); // in use
    EXPECT_TRUE(Exists(live.FileName()));
    EXPECT_FALSE(RemoveLeftTempFile(users, ours));
    EXPECT_TRUE(Exists(users));
    EXPECT_FALSE(RemoveLeftTempFile(other, ours)); // not our name
    EXPECT_TRUE(Exists(other));
    EXPECT_TRUE(RemoveLeftTempFile(left, ours));
    EXPECT_FALSE(Exists(left));
    DeleteFileW(W(other));
}

TEST_F(TempClaims, TheNameFitsWhereverTheTargetFits)
{
    // A target of exactly the path limit, with the shortest name an output can have.
    const WideString deep = Folder + u"\\" + WideString(MAX_PATH - 1 - Folder.size() - 6, u'f');
    ASSERT_TRUE(CreateDirectoryW(W(deep), nullptr));
    const WideString target = deep + u"\\.exe";
    ASSERT_EQ(target.size(), size_t(MAX_PATH - 1));
    TTempClaim t;
    ASSERT_TRUE(t.Claim(target));
    EXPECT_LE(t.FileName().size(), target.size());
    EXPECT_TRUE(t.DeleteAndRelease());
    RemoveDirectoryW(W(deep));
}

} // namespace
