#include "rtl/TempName.h"

#include <gtest/gtest.h>

TEST(TempFileName, TheNameThatMakesOurTemporaryFilesIsTheOneThatRecognisesThem)
{
    for (uint32_t n : {1u, 9u, 10u, 4294967295u})
        EXPECT_TRUE(IsTempFileName(TempFileName(n))) << n;
    EXPECT_EQ(TempFileName(1), u"~qz1"); // no longer than the shortest output name, ".exe"
}

TEST(TempFileName, OnlyOurFormIsRecognised)
{
    struct Case {
        std::u16string_view name;
        bool ours;
    };
    const Case cases[] = {
        {u"~qz7", true},
        {u"~QZ12", true},
        {u"~Qz3", true},
        {u"~qz", false},
        {u"~qz0", false},
        {u"~qz07", false},
        {u"~qz1.exe", false},
        {u"~qz1a", false},
        {u"qz1", false},
        {u"x~qz1", false},
        {u"~qz12345678901", false},
        {u"o.exe.~1.exe", false},
        {u"~qz-1", false},
        {u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsTempFileName(c.name), c.ours) << std::string(c.name.begin(), c.name.end());
}

#ifndef _WIN32
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Natively a file made beside one it will replace has that file's mode from its creation, before
// anything is in it; beside nothing, what any new file gets (the umask). (Under Wine: wintest_replace.)
TEST(CreateTempBeside, AReplacementHasTheOldFilesModeFromItsCreation)
{
    char folder[] = "/tmp/tempbeside-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string target = std::string(folder) + "/target.ini";
    const mode_t mask = umask(022);
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0604), mode_t(0)}) {
        SCOPED_TRACE(mode);
        unlink(target.c_str());
        if (mode) {
            close(open(target.c_str(), O_CREAT | O_WRONLY, 0600));
            ASSERT_EQ(chmod(target.c_str(), mode), 0);
        }
        WideString name;
        const Platform::THandle h = CreateTempBeside(Utf8ToWide(target), name);
        ASSERT_NE(h, Platform::InvalidHandle);
        struct stat st;
        ASSERT_EQ(stat(WideToUtf8(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode ? mode : 0644u);
        Platform::FileClose(h);
        unlink(WideToUtf8(name).c_str());
    }
    umask(mask);
    unlink(target.c_str());
    rmdir(folder);
}
#endif
