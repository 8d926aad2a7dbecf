// The suggested menu data file names.
#include "halvorn/TargetName.h"

#include <gtest/gtest.h>

namespace {

// Checks the names derived from a source path, and which paths count as executables. Only a dot in
// the last path component starts an extension; without one, ".qnt" is appended.
TEST(TargetName, ExtensionIsReplacedOrAppended)
{
    struct TCase {
        const char16_t* Source;
        const char16_t* Target;
        const char16_t* SaveName;
    };
    // In "C:.\Demo." the closing dot counts as an empty extension and is replaced, so the result
    // has one dot, not two. In "C:Demo.exe" the colon ends the folder part, which leaves
    // "Demo.qnt" as the save name.
    const TCase cases[] = {
        {u"C:\\Menus\\Demo.exe", u"C:\\Menus\\Demo.qnt", u"Demo.qnt"},
        {u"C:\\Menus\\Demo.EXE", u"C:\\Menus\\Demo.qnt", u"Demo.qnt"},
        {u"C:\\Menus\\Demo.tar.exe", u"C:\\Menus\\Demo.tar.qnt", u"Demo.tar.qnt"},
        {u"C:\\My.Menus\\Demo", u"C:\\My.Menus\\Demo.qnt", u"Demo.qnt"}, // a dot in the folder is no extension
        {u"C:Demo.exe", u"C:Demo.qnt", u"Demo.qnt"},
        {u"C:.\\Demo.", u"C:.\\Demo.qnt", u"Demo.qnt"},
        {u"\\\\server\\share\\Demo.exe", u"\\\\server\\share\\Demo.qnt", u"Demo.qnt"},
        {u"Demo", u"Demo.qnt", u"Demo.qnt"},
        {u"", u".qnt", u".qnt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SuggestedTarget(c.Source), c.Target);
        EXPECT_EQ(SuggestedSaveName(c.Source), c.SaveName);
    }
}

TEST(TargetName, OnlyExecutablesAreTakenFromADrop)
{
    for (const char16_t* yes : {u"C:\\a\\Demo.exe", u"C:\\a\\Demo.EXE", u"C:\\a\\Demo.ExE", u"x.exe"})
        EXPECT_TRUE(HasExeExt(yes));
    // ".exe" in a folder name doesn't count, nor does a file called "exe" without a dot.
    for (const char16_t* no : {u"C:\\a\\Demo.qnt", u"C:\\a.exe\\Demo", u"C:\\a\\Demo.exe2", u"C:\\a\\Demo.ex",
                               u"C:\\a\\exe", u""})
        EXPECT_FALSE(HasExeExt(no));
}

} // namespace
