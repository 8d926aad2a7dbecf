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
