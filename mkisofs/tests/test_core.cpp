// The portable pieces of the image core on both sides: the command line, the names each view
// gives, dates and the UDF checksums.
#include "mkisofs/Calendar.h"
#include "mkisofs/Names.h"
#include "mkisofs/Options.h"
#include "mkisofs/TempName.h"
#include "mkisofs/Tree.h"
#include "mkisofs/Udf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>

using namespace iso;

// Checks pure functions of the image core by comparing their results with literal values, without
// reading or writing a file. Most tests walk a table of inputs and expected results, so a new case
// is usually one more row. The option parser comes first, then the names for the ISO 9660, Joliet
// and UDF views, the timestamp encoders and CRC, and the naming of temporary images. The last test
// builds a folder in memory and runs the numbering of clashing names over it, where results depend
// on the order of the children.
TEST(MkisofsCore, CommandLines)
{
    // The first row shows that a value is taken as it stands: a label containing " -o x" isn't
    // parsed again as an option. The refused rows cover unknown options, a value missing at the
    // end, an empty output name, and a missing or second folder. The last three strings are
    // compared only where ok is true.
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string label, output, input;
    } cases[] = {
        {{"-V", "My \"disc\" -o x", "-o", "C:\\out.iso", "-l", "-J", "-joliet-long", "-R", "-udf", "D:\\"},
         true, "My \"disc\" -o x", "C:\\out.iso", "D:\\"},
        {{"-o", "a.iso", "folder"}, true, "", "a.iso", "folder"},
        {{"-o", "a.iso", "-r", "-quiet", "folder"}, true, "", "a.iso", "folder"},
        {{"-o", "a.iso", "-x", "folder"}, false, "", "", ""},
        {{"-o", "a.iso", "--joliet", "folder"}, false, "", "", ""},
        {{"folder", "-V"}, false, "", "", ""},
        {{"folder", "-o"}, false, "", "", ""},
        {{"-o", "a.iso"}, false, "", "", ""},
        {{"folder"}, false, "", "", ""},
        {{"-o", "a.iso", "one", "two"}, false, "", "", ""},
        {{"-o", "", "folder"}, false, "", "", ""},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        bool ok = ParseArguments(c.args, o, error);
        EXPECT_EQ(ok, c.ok) << c.args.size() << " " << error;
        if (ok) {
            EXPECT_EQ(o.Label, c.label);
            EXPECT_EQ(o.Output, c.output);
            EXPECT_EQ(o.Input, c.input);
        } else {
            // A refusal must come with a message, as the caller has nothing else to show.
            EXPECT_FALSE(error.empty());
        }
    }
}

// Letters are upper-cased and each character outside A-Z, 0-9 and underscore becomes one
// underscore; a surrogate pair counts as one character, so the emoji row gives two underscores,
// one of them for the space.
TEST(MkisofsCore, IsoNames)
{
    // Only a file's last dot separates an extension, and a leading dot doesn't. A file without one
    // still ends in a dot, while a folder's dots are replaced. With longNames the whole name is
    // held to 31 characters and the stem gives way: 26 + ".TEXT" is 31. Without it, files are cut
    // to 8.3 and folders to 8.
    struct Case {
        std::u16string name;
        bool dir, longNames;
        std::string want;
    } cases[] = {
        {u"readme.txt", false, true, "README.TXT"},
        {u"a b+c.tar.gz", false, true, "A_B_C_TAR.GZ"},
        {u"no extension", false, true, "NO_EXTENSION."},
        {u".hidden", false, true, "_HIDDEN."},
        {u"Ünïcödé 日本", true, true, "_N_C_D____"},
        {u"a folder.with.dots", true, true, "A_FOLDER_WITH_DOTS"},
        {u"a very long file name that passes thirty-one.text", false, true, "A_VERY_LONG_FILE_NAME_THAT.TEXT"},
        {u"a very long folder name that passes thirty-one", true, true, "A_VERY_LONG_FOLDER_NAME_THAT_PA"},
        {u"long name.html", false, false, "LONG_NAM.HTM"},
        {u"folder name", true, false, "FOLDER_N"},
        {u"emoji \U0001F600.txt", false, true, "EMOJI__.TXT"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsoBaseName(c.name, c.dir, c.longNames), c.want);
}

TEST(MkisofsCore, JolietAndUdfNames)
{
    EXPECT_EQ(JolietBaseName(u"a:b*c?d;e\\f", 103), u"a_b_c_d_e_f");
    std::u16string longName(120, u'x');
    // The limit counts the extension, which is kept whole: 99 + 4 is 103, and below 60 + 4 is 64.
    EXPECT_EQ(JolietBaseName(longName + u".txt", 103), std::u16string(99, u'x') + u".txt");
    EXPECT_EQ(JolietBaseName(longName + u".txt", 64), std::u16string(60, u'x') + u".txt");
    // A surrogate pair is never split.
    std::u16string pairs;
    // Forty pairs are 80 UTF-16 units, so a cut at 64 falls exactly between two pairs.
    for (int i = 0; i < 40; ++i)
        pairs += u"\U0001F600";
    std::u16string cut = JolietBaseName(pairs, 64);
    EXPECT_EQ(cut.size(), 64u);
    // The leading x shifts the pairs by one unit, so a cut at 64 would halve one. The result stops
    // at 1 + 31 * 2 = 63.
    cut = JolietBaseName(u"x" + pairs, 64);
    EXPECT_EQ(cut.size(), 63u);
    // UDF: 254 bytes of 8-bit names, 127 characters of 16-bit ones.
    EXPECT_EQ(UdfBaseName(std::u16string(300, u'a')).size(), 254u);
    // One character above 0xFF puts the whole name in 16-bit form, where 127 characters fill the
    // same 254 bytes.
    EXPECT_EQ(UdfBaseName(std::u16string(300, u'\u65E5')).size(), 127u);
    // The first byte gives the bits per character, 8 or 16. The literal is split because a and b
    // are hex digits and would be read as part of the escape.
    EXPECT_EQ(udf::Compress(u"ab"), std::string("\x08" "ab", 3));
    // Sixteen-bit characters are stored high byte first. The explicit length is needed because the
    // string holds a zero byte.
    EXPECT_EQ(udf::Compress(u"a\u65E5"), std::string("\x10\x00" "a" "\x65\xE5", 5));
}

TEST(MkisofsCore, DatesAndChecksums)
{
    Civil c = ToCivil(1781695272); // 2026-06-17 11:21:12 UTC
    EXPECT_EQ(c.Year, 2026);
    EXPECT_EQ(c.Month, 6);
    EXPECT_EQ(c.Day, 17);
    EXPECT_EQ(c.Hour, 11);
    EXPECT_EQ(c.Minute, 21);
    EXPECT_EQ(c.Second, 12);
    // Times before 1970 must round down to the earlier day; division that truncates toward zero
    // would put -1 in 1970.
    c = ToCivil(-1);
    EXPECT_EQ(c.Year, 1969);
    EXPECT_EQ(c.Second, 59);
    uint8_t t[7];
    PutIsoTime7(t, Time{951782400, 0}); // 2000-02-29
    // The year byte counts from 1900, so 2000 is stored as 100.
    EXPECT_EQ(t[0], 100);
    EXPECT_EQ(t[1], 2);
    EXPECT_EQ(t[2], 29);
    uint8_t u[12];
    // The second field of Time is in nanoseconds: 123456000 ns is 123456 microseconds, stored as
    // 12 hundredths of a second, 34 hundreds of microseconds and 56 microseconds.
    PutUdfTime(u, Time{0, 123456000});
    // The UDF year is 16 bits, low byte first.
    EXPECT_EQ(u[2] | u[3] << 8, 1970);
    EXPECT_EQ(u[9], 12);
    EXPECT_EQ(u[10], 34);
    EXPECT_EQ(u[11], 56);
    // CRC-ITU-T (start 0) of "123456789".
    EXPECT_EQ(udf::Crc(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x31C3);
}

TEST(MkisofsCore, TimesAtTheEndsOfEachFormAreHeldOrClampedExactly)
{
    // The 7-byte form has one byte for the year since 1900, hence 1900 + 255 = 2155 as its last
    // year.
    const int64_t iso7Max = 5869583999, iso7Min = -2208988800;      // 2155-12-31 23:59:59, 1900-01-01 00:00:00
    const int64_t iso17Max = 253402300799, iso17Min = -62135596800; // 9999-12-31 23:59:59, 0001-01-01 00:00:00
    // Values just past an end and far past it give the same clamped date, so a year that wrapped
    // around in its byte would show. The rows just inside the ends must stay exact: iso7Min + 61
    // is 00:01:01.
    struct Case7 {
        int64_t seconds;
        uint8_t want[6];
    } cases7[] = {
        {iso7Max, {255, 12, 31, 23, 59, 59}},     {iso7Max + 1, {255, 12, 31, 23, 59, 59}},
        {iso7Max * 20, {255, 12, 31, 23, 59, 59}}, {iso7Max - 86400, {255, 12, 30, 23, 59, 59}},
        {iso7Min, {0, 1, 1, 0, 0, 0}},             {iso7Min - 1, {0, 1, 1, 0, 0, 0}},
        {iso7Min * 20, {0, 1, 1, 0, 0, 0}},        {iso7Min + 61, {0, 1, 1, 0, 1, 1}},
    };
    for (const Case7& c : cases7) {
        SCOPED_TRACE(c.seconds);
        uint8_t t[7];
        PutIsoTime7(t, Time{c.seconds, 0});
        // Only the six date and time bytes are compared; the seventh isn't checked here.
        EXPECT_EQ(std::vector<uint8_t>(t, t + 6), std::vector<uint8_t>(c.want, c.want + 6));
    }
    struct Case17 {
        int64_t seconds;
        const char* want;
    } cases17[] = {
        {iso17Max, "9999123123595900"}, {iso17Max + 1, "9999123123595900"}, {INT64_MAX / 2, "9999123123595900"},
        {iso17Min, "0001010100000000"}, {iso17Min - 1, "0001010100000000"}, {INT64_MIN / 2, "0001010100000000"},
    };
    for (const Case17& c : cases17) {
        SCOPED_TRACE(c.seconds);
        uint8_t t[17];
        PutIsoTime17(t, Time{c.seconds, 0});
        // The first 16 bytes are digits: year, month, day, hour, minute, second and hundredths.
        // The last byte isn't part of that text.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(t), 16), c.want);
        uint8_t u[12];
        PutUdfTime(u, Time{c.seconds, 0});
        char udf[32];
        // The UDF stamp is spelt out in the same digits, so one expected string serves both forms
        // and holds them to the same range. The closing "00" is a literal: the stamp's own
        // fractions aren't compared.
        std::snprintf(udf, sizeof udf, "%04d%02d%02d%02d%02d%02d00", u[2] | u[3] << 8, u[4], u[5], u[6], u[7], u[8]);
        EXPECT_STREQ(udf, c.want);
    }
}

TEST(MkisofsCore, TemporaryNamesAndTheirTargets)
{
    EXPECT_EQ(TemporaryName<char>("x.iso", 4242), ".x.iso.4242.tmp");
    EXPECT_EQ(TemporaryName<wchar_t>(L"x.iso", 7), L".x.iso.7.tmp");
    // A later attempt of the same process takes a number no process id has, of the same pattern.
    EXPECT_EQ(TemporaryName<char>("x.iso", TemporaryNumber(4242, 0)), ".x.iso.4242.tmp");
    // Attempt 1 adds 2^32 to the process id: 4294967296 + 4242 = 4294971538.
    EXPECT_EQ(TemporaryName<char>("x.iso", TemporaryNumber(4242, 1)), ".x.iso.4294971538.tmp");
    EXPECT_EQ(TemporaryTarget(std::string_view(".x.iso.4294971538.tmp")), "x.iso");
    // An empty target means the name isn't a temporary one. The pattern is a dot, a non-empty
    // target, a dot, digits only and ".tmp" at the very end. The target may itself look like a
    // suffix: "..tmp.1.tmp" belongs to ".tmp".
    struct Case {
        std::string_view name, target;
    } cases[] = {
        {".x.iso.4242.tmp", "x.iso"},
        {"..tmp.1.tmp", ".tmp"},
        {".a.0.tmp", "a"},
        {".x.iso.tmp", ""},
        {"x.iso.1.tmp", ""},
        {".x.iso.1a.tmp", ""},
        {"..1.tmp", ""},
        {".x.iso.1.tmp~", ""},
        {".tmp", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TemporaryTarget(c.name), c.target) << c.name;
}

// Targets up to the longest name a folder holds get temporary names that fit beside them, cut where a
// character ends, and each is recognised as its own target's only.
TEST(MkisofsCore, TemporaryNamesOfLongTargetsFit)
{
    // The highest process id with the last attempt gives the largest number a name must have room
    // for.
    const unsigned long long largest = TemporaryNumber(0xFFFFFFFFu, TemporaryAttempts - 1);
    for (size_t length : {1u, 200u, 236u, 237u, 245u, 250u, 255u}) {
        SCOPED_TRACE(length);
        std::string target(length - 1, 'n');
        target += 'x';
        for (unsigned long long number : {0ull, 4242ull, largest}) {
            std::string name = TemporaryName<char>(target, number);
            EXPECT_LE(name.size(), NameLimit);
            EXPECT_TRUE(IsTemporaryOf(std::string_view(name), std::string_view(target)));
            // Index 1 is just after the leading dot. The bound of 236 is the same for number 0 as
            // for the largest, so whether a target is cut doesn't depend on the number.
            EXPECT_EQ(name.find(target) == 1, length <= 236) << name; // the whole target while it fits
        }
        std::string other = target;
        // The other target has the same length and differs only in its first character.
        other[0] = 'o';
        EXPECT_FALSE(IsTemporaryOf(std::string_view(TemporaryName<char>(target, 1)), std::string_view(other)));
    }
    // Two-byte and four-byte characters: the cut keeps whole ones.
    for (std::string_view character : {std::string_view("\xC3\xA9"), std::string_view("\xF0\x9F\x98\x80")}) {
        std::string target;
        while (target.size() + character.size() <= NameLimit)
            target += character;
        std::string name = TemporaryName<char>(target, largest);
        EXPECT_LE(name.size(), NameLimit);
        std::string_view carried = TemporaryTarget(std::string_view(name));
        EXPECT_EQ(carried.size() % character.size(), 0u);
        // What the name carries must be an unchanged beginning of the target.
        EXPECT_EQ(target.compare(0, carried.size(), carried), 0);
        EXPECT_TRUE(IsTemporaryOf(std::string_view(name), std::string_view(target)));
    }
    std::wstring wide;
    // Each half of the pair is its own wchar_t, even where wchar_t has 32 bits, so an even length
    // below means that no pair was halved.
    for (int i = 0; i < 127; ++i)
        wide += L"\xD83D\xDE00"; // U+1F600 as UTF-16
    std::wstring name = TemporaryName<wchar_t>(wide, largest);
    EXPECT_LE(name.size(), NameLimit);
    EXPECT_EQ(TemporaryTarget(std::wstring_view(name)).size() % 2, 0u);
    EXPECT_TRUE(IsTemporaryOf(std::wstring_view(name), std::wstring_view(wide)));
}

// Clashing names take the smallest free counter, the name cut further as the counter grows.
TEST(MkisofsCore, ClashingNamesAreNumberedInOrder)
{
    Entry dir;
    dir.IsDir = true;
    const std::string longStem(70, 'x');
    for (int i = 0; i < 120; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, "photo export number %03d.jpeg", i);
        // The fixed text before the number is 20 characters long. Photo i lands at index 2 * i and
        // its long-stemmed partner at 2 * i + 1, which the indexes below rely on.
        for (std::string n : {std::string(name), longStem + (name + 20)}) { // "NNN.jpeg" after the stem
            auto e = std::make_unique<Entry>();
            e->Name = n;
            e->Wide.assign(n.begin(), n.end());
            dir.Children.push_back(std::move(e));
        }
    }
    // The default limits give 8.3 ISO names and 64-character Joliet names, as the expected values
    // show.
    NameChildren(dir, NameLimits{}, {});
    std::set<std::string> iso;
    std::set<std::u16string> joliet;
    for (size_t i = 0; i < dir.Children.size(); i += 2) {
        iso.insert(dir.Children[i]->IsoName);
        iso.insert(dir.Children[i + 1]->IsoName);
        joliet.insert(dir.Children[i]->JolietName);
        joliet.insert(dir.Children[i + 1]->JolietName);
    }
    // A set drops duplicates, so equal sizes mean that no two children share a name in that view.
    EXPECT_EQ(iso.size(), dir.Children.size());
    EXPECT_EQ(joliet.size(), dir.Children.size());
    // The counter replaces the end of the stem, so the length stays at its limit: PHOTO_EX,
    // PHOTO_E1, PHOTO_10, PHOTO100. In Joliet a tilde goes before it: 57 + "~1" + ".jpeg" is 64,
    // and 55 + "~100" + ".jpeg" is 64 too. The photo names have 28 characters, fit as they are and
    // take no counter there.
    struct Case {
        size_t index;
        std::string iso;
        std::u16string joliet;
    } cases[] = {
        {0, "PHOTO_EX.JPE", u"photo export number 000.jpeg"},
        {2, "PHOTO_E1.JPE", u"photo export number 001.jpeg"},
        {18, "PHOTO_E9.JPE", u"photo export number 009.jpeg"},
        {20, "PHOTO_10.JPE", u"photo export number 010.jpeg"},
        {198, "PHOTO_99.JPE", u"photo export number 099.jpeg"},
        {200, "PHOTO100.JPE", u"photo export number 100.jpeg"},
        // The long names: cut to 64 characters they all meet; the stems' ISO names meet the photos'.
        {1, "XXXXXXXX.JPE", std::u16string(59, u'x') + u".jpeg"},
        {3, "XXXXXXX1.JPE", std::u16string(57, u'x') + u"~1.jpeg"},
        {19, "XXXXXXX9.JPE", std::u16string(57, u'x') + u"~9.jpeg"},
        {21, "XXXXXX10.JPE", std::u16string(56, u'x') + u"~10.jpeg"},
        {201, "XXXXX100.JPE", std::u16string(55, u'x') + u"~100.jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(dir.Children[c.index]->IsoName, c.iso);
        EXPECT_EQ(dir.Children[c.index]->JolietName, c.joliet);
    }
}
