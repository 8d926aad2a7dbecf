#include "rtl/LongPath.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace {

struct Case {
    std::u16string full, longForm, objectForm, plain;
};

const std::u16string Deep = u"C:\\" + std::u16string(300, u'd') + u"\\f.txt";

const Case Cases[] = {
    // Drive paths, short and past the path limit: prefixed whatever their length.
    {u"C:\\a\\b", u"\\\\?\\C:\\a\\b", u"\\??\\C:\\a\\b", u"C:\\a\\b"},
    {u"z:\\", u"\\\\?\\z:\\", u"\\??\\z:\\", u"z:\\"},
    {Deep, u"\\\\?\\" + Deep, u"\\??\\" + Deep, Deep},
    // UNC: the server and share follow "UNC".
    {u"\\\\server\\share\\a", u"\\\\?\\UNC\\server\\share\\a", u"\\??\\UNC\\server\\share\\a", u"\\\\server\\share\\a"},
    {u"\\\\s\\sh", u"\\\\?\\UNC\\s\\sh", u"\\??\\UNC\\s\\sh", u"\\\\s\\sh"},
    // Already long: kept; its plain form drops the prefix.
    {u"\\\\?\\C:\\a", u"\\\\?\\C:\\a", u"\\??\\C:\\a", u"C:\\a"},
    {u"\\\\?\\UNC\\server\\s\\a", u"\\\\?\\UNC\\server\\s\\a", u"\\??\\UNC\\server\\s\\a", u"\\\\server\\s\\a"},
    {u"\\\\?\\unc\\server\\s", u"\\\\?\\unc\\server\\s", u"\\??\\unc\\server\\s", u"\\\\server\\s"},
    // A volume name has no plain form to go back to.
    {u"\\\\?\\Volume{0a1b}\\a", u"\\\\?\\Volume{0a1b}\\a", u"\\??\\Volume{0a1b}\\a", u"\\\\?\\Volume{0a1b}\\a"},
    // Device paths: never turned into UNC.
    {u"\\\\.\\COM1", u"\\\\.\\COM1", u"\\??\\COM1", u"\\\\.\\COM1"},
    {u"\\\\.\\C:\\a", u"\\\\.\\C:\\a", u"\\??\\C:\\a", u"\\\\.\\C:\\a"},
    // No full path: a prefix would not make one, so nothing changes.
    {u"a\\b", u"a\\b", u"a\\b", u"a\\b"},
    {u"C:a", u"C:a", u"C:a", u"C:a"},
    {u"C:", u"C:", u"C:", u"C:"},
    {u"\\a", u"\\a", u"\\a", u"\\a"},
    {u"1:\\a", u"1:\\a", u"1:\\a", u"1:\\a"},
    {u"\\\\\\a", u"\\\\\\a", u"\\\\\\a", u"\\\\\\a"},
    {u"\\\\", u"\\\\", u"\\\\", u"\\\\"},
    {u"", u"", u"", u""},
};

template <class S>
S As(const std::u16string& text)
{
    return S(text.begin(), text.end());
}

template <class S>
void CheckEvery()
{
    for (const Case& c : Cases) {
        const S full = As<S>(c.full), longForm = As<S>(c.longForm);
        SCOPED_TRACE(std::string(c.full.begin(), c.full.end()));
        EXPECT_TRUE(longForm == longpath::LongForm(full));
        EXPECT_TRUE(As<S>(c.objectForm) == longpath::ObjectForm(full));
        // The way back, from the long form; a plain path has nothing to take away.
        EXPECT_TRUE(As<S>(c.plain) == longpath::PlainForm(longForm));
        if (!longpath::IsLongForm(full)) {
            EXPECT_TRUE(full == longpath::PlainForm(full));
        }
        // Made once, it stays.
        EXPECT_TRUE(longForm == longpath::LongForm(longForm));
    }
}

} // namespace

TEST(LongPath, FormsOfTheWideText) { CheckEvery<std::u16string>(); }

// The stub's strings.
TEST(LongPath, FormsOfTheSystemsWideString) { CheckEvery<std::wstring>(); }

TEST(LongPath, WhatIsKeptAsGiven)
{
    struct Kept {
        std::u16string path;
        bool kept;
    };
    const Kept cases[] = {
        {u"\\\\?\\C:\\a", true}, {u"\\\\.\\pipe\\x", true}, {u"\\\\server\\s", false},
        {u"C:\\a", false},       {u"\\\\?", false},         {u"//?/C:/a", false},
    };
    for (const Kept& c : cases)
        EXPECT_EQ(longpath::IsKeptAsGiven(c.path), c.kept) << std::string(c.path.begin(), c.path.end());
}

// The full-path step runs first, on every path but one kept as given.
TEST(LongPath, MadeFullFirst)
{
    // What the system's full-path call makes of each path it is asked about.
    const std::map<std::u16string, std::u16string> system = {
        {u"a\\..\\b. ", u"C:\\work\\b"},
        {u"//server/share/x", u"\\\\server\\share\\x"},
        {u"rel", u"rel"}, // it could not expand this one
    };
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"a\\..\\b. ", u"\\\\?\\C:\\work\\b"},
        {u"//server/share/x", u"\\\\?\\UNC\\server\\share\\x"},
        {u"rel", u"rel"},
        {u"\\\\?\\C:\\a\\..\\b", u"\\\\?\\C:\\a\\..\\b"},
        {u"\\\\.\\C:\\a\\..\\b", u"\\\\.\\C:\\a\\..\\b"},
    };
    for (const auto& [given, longForm] : cases) {
        bool asked = false;
        const std::u16string made = longpath::LongFormOf(given, [&](const std::u16string& path) {
            asked = true;
            return system.at(path);
        });
        EXPECT_EQ(made, longForm);
        EXPECT_EQ(asked, system.count(given) == 1);
    }
}
