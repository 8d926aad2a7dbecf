// Claims of our temporary files under Windows: exclusive, held against deletion, told apart from
// leftovers, each deleted by its own job only.
#include "rtl/TempLeftovers.h"
#include "rtl/tests/WinFiles.h"
#include "zipformat/tests/StubBytes.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

class TempClaims : public ::testing::Test {
protected:
    void SetUp() override
    {
        Folder = NewTestFolder(L"tempclaim-");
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
    // Held, nobody deletes it; let go (as while the engine's archive is moved over it), the file can go
    // and the name is still a's.
    EXPECT_FALSE(DeleteFileW(W(a.FileName())));
    a.LetGo();
    ASSERT_TRUE(DeleteFileW(W(a.FileName())));
    TTempClaim c;
    ASSERT_TRUE(c.Claim(Target));
    EXPECT_EQ(c.FileName(), Folder + u"\\" + TempFileName(3));
    // A file of the name that no claim holds (a user's, or a killed job's) is not taken either, nor a
    // folder of the name.
    Write(Folder + u"\\" + TempFileName(4), "a user's");
    ASSERT_TRUE(CreateDirectoryW(W(Folder + u"\\" + TempFileName(5)), nullptr));
    TTempClaim d;
    ASSERT_TRUE(d.Claim(Target));
    EXPECT_EQ(d.FileName(), Folder + u"\\" + TempFileName(6));
    RemoveDirectoryW(W(Folder + u"\\" + TempFileName(5)));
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

// A job in another logon session, or on another machine sharing the folder, sees none of this one's
// locks: the open file alone keeps it from deleting or taking what this job holds.
TEST_F(TempClaims, AClaimerThatSeesNoneOfTheLocksCanDeleteNothingHeld)
{
    TTempClaim first, engine;
    ASSERT_TRUE(first.Claim(Target));
    ASSERT_TRUE(engine.Claim(first.FileName(), TTempUse::Private));
    SetTempLockSpace(u"Local\\Quentara.AnotherSession.");
    for (const TTempClaim* held : {&first, &engine}) {
        EXPECT_FALSE(TempFileInUse(held->FileName()));
        EXPECT_FALSE(RemoveLeftTempFile(held->FileName()));
        EXPECT_TRUE(LeftOutOfArchives(held->FileName()));
        EXPECT_FALSE(DeleteFileW(W(held->FileName())));
        EXPECT_TRUE(Exists(held->FileName()));
    }
    RemoveLeftTempFiles(Target);
    EXPECT_TRUE(Exists(first.FileName()));
    TTempClaim second;
    ASSERT_TRUE(second.Claim(Target));
    EXPECT_NE(second.FileName(), first.FileName());
    EXPECT_NE(second.FileName(), engine.FileName());
    SetTempLockSpace(u"Local\\Quentara.");
}

// A private claim is written through its own handles; it takes the target's place when moved over
// it, and goes by itself when the job ends without that.
TEST_F(TempClaims, APrivateClaimIsMovedOverItsTargetOrGoesByItself)
{
    const WideString archive = Folder + u"\\archive.zip";
    Write(archive, "old");
    for (bool complete : {false, true}) {
        TTempClaim t;
        ASSERT_TRUE(t.Claim(archive, TTempUse::Private));
        const HANDLE h = reinterpret_cast<HANDLE>(t.NewHandle());
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(h, "new", 3, &done, nullptr));
        CloseHandle(h);
        const WideString name = t.FileName();
        if (complete) {
            ASSERT_TRUE(t.MoveOver(archive));
            EXPECT_EQ(ReadAll(archive), "new");
        } else {
            t.Release();
            EXPECT_EQ(ReadAll(archive), "old");
        }
        EXPECT_FALSE(Exists(name));
    }
    DeleteFileW(W(archive));
}

// What is ours by its name and content: removed when a job left it unfinished, whatever build wrote
// it; kept when it is whole, a user's, held, or reached through another name; never packed but
// when it is no file of ours.
TEST_F(TempClaims, OnlyALeftoverThatIsOursBeyondDoubtIsRemoved)
{
    TTempClaim live;
    ASSERT_TRUE(live.Claim(Target));
    stubmark::TMark otherMark = stubmark::Mark;
    otherMark.Bytes[3] ^= 1;
    struct Case {
        const char* what;
        const char16_t* name;
        std::string content;
        bool removed, leftOut;
    } cases[] = {
        {"empty", u"~qz7", "", true, true},
        {"our stub, no archive", u"~qz8", stubbytes::Stub(0x600), true, true},
        {"another build's stub", u"~QZ9", stubbytes::Stub(0x600, 'x'), true, true},
        {"cut inside the stub", u"~qz10", stubbytes::Stub(0x100), true, true},
        {"a whole self-extractor", u"~qz11", stubbytes::WholeSelfExtractor(), false, true},
        {"a user's notes", u"~qz12", "a user's own notes", false, false},
        {"another program", u"~qz13", stubbytes::Stub(0x600, 0, otherMark), false, false},
        {"not our name", u"notes.exe", stubbytes::Stub(0x600), false, false},
    };
    for (const Case& c : cases) {
        const WideString name = Folder + u"\\" + c.name;
        Write(name, c.content);
        EXPECT_EQ(LeftOutOfArchives(name), c.leftOut) << c.what;
        EXPECT_EQ(RemoveLeftTempFile(name), c.removed) << c.what;
        EXPECT_EQ(Exists(name), !c.removed) << c.what;
        DeleteFileW(W(name));
    }
    // Held by a live job, or a second name of a file elsewhere: left alone.
    EXPECT_FALSE(RemoveLeftTempFile(live.FileName()));
    EXPECT_TRUE(Exists(live.FileName()));
    const WideString elsewhere = Folder + u"\\elsewhere.exe", linked = Folder + u"\\~qz14";
    Write(elsewhere, stubbytes::Stub(0x600));
    ASSERT_TRUE(CreateHardLinkW(W(linked), W(elsewhere), nullptr));
    EXPECT_FALSE(RemoveLeftTempFile(linked));
    EXPECT_TRUE(Exists(linked));
    EXPECT_TRUE(Exists(elsewhere));
    DeleteFileW(W(linked));
    DeleteFileW(W(elsewhere));
}

// A folder the user can't write ends the claim at once with the system's reason; only what is there
// under a name makes the claim pass it. Under Wine the system's own folder refuses new files even
// to root.
TEST_F(TempClaims, AFolderThatCantBeWrittenFailsAtOnce)
{
    if (GetFileAttributesW(L"Z:\\sys") == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "runs under Wine only";
    const HANDLE probe = CreateFileW(L"Z:\\sys\\~qz1", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_EQ(probe, INVALID_HANDLE_VALUE);
    const DWORD reason = GetLastError();
    ASSERT_NE(reason, DWORD(ERROR_FILE_EXISTS));
    TTempClaim t;
    EXPECT_FALSE(t.Claim(u"Z:\\sys\\out.exe"));
    EXPECT_EQ(GetLastError(), reason);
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
