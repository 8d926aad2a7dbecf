// The zip component's exception: what each constructor puts into text, Display and number.
#include "zip/ZMXcpt.h"

#include "rtl/Platform.h"

#include <gtest/gtest.h>

TEST(EZipMaster, Constructors)
{
    // The wording behind a system error code depends on the system, so the expected text of the
    // last row is built from the same function instead of being spelled out.
    const AnsiString suffix5 = SystemErrorSuffix(5);
    // Text passed in is never treated as a format: "100% %s" and the argument "50%d.dll" come out
    // as they went in. CreateNumber does not format either, so 10124 keeps its %d, while the
    // variants with arguments fill it in. A number without a text yields a message that names the
    // number. The -128 row shows that a negative int keeps its sign. A system error of 0 or below
    // adds no suffix.
    struct Case {
        const char* What;
        EZipMaster E;
        AnsiString Text;
        bool Display;
        int32_t Number;
    } cases[] = {
        {"text", EZipMaster::CreateText("Could not delete x", false), "Could not delete x", false, 0},
        {"text shown", EZipMaster::CreateText("100% %s", true), "100% %s", true, 0},
        {"number with args", EZipMaster::CreateNumberArgs(10124, {-7}), "critical DLL Error -7", true, 10124},
        {"number with a text arg", EZipMaster::CreateNumberArgs(10802, {"DZSFXUS.bin"}),
         "Error: SFX stub 'DZSFXUS.bin' not found!", true, 10802},
        {"number", EZipMaster::CreateNumber(10102, true), "Error - no zip file specified!", true, 10102},
        {"number not shown", EZipMaster::CreateNumber(10118, false), "DLL Error - Aborting", false, 10118},
        {"number unformatted", EZipMaster::CreateNumber(10124, true), "critical DLL Error %d", true, 10124},
        {"number missing", EZipMaster::CreateNumber(12000, true), "Resource missing for 12000", true, 12000},
        {"int", EZipMaster::CreateNumberInt(10304, -1), "Error -1 occurred during Auto SFX creation.", true, 10304},
        {"int widened with sign", EZipMaster::CreateNumberInt(11038, -128),
         "This is the -128th disk in a backup set,\r\nplease insert the last disk of this set", true, 11038},
        {"int positive", EZipMaster::CreateNumberInt(10304, 127), "Error 127 occurred during Auto SFX creation.", true,
         10304},
        {"str", EZipMaster::CreateNumberStr(11051, "C:\\out.zip"), "Cannot write to C:\\out.zip", true, 11051},
        {"str with percent", EZipMaster::CreateNumberStr(10650, "50%d.dll"), "Failed to load 50%d.dll", true, 10650},
        {"sys err 0", EZipMaster::CreateNumberSysErr(11051, "a.zip", 0), "Cannot write to a.zip", true, 11051},
        {"sys err negative", EZipMaster::CreateNumberSysErr(11051, "a.zip", -3), "Cannot write to a.zip", true, 11051},
        {"sys err 5", EZipMaster::CreateNumberSysErr(11051, "a%s.zip", 5), "Cannot write to a%s.zip" + suffix5, true,
         11051},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(c.E.Message(), c.Text);
        EXPECT_STREQ(c.E.what(), c.Text.c_str());
        EXPECT_EQ(c.E.Display(), c.Display);
        EXPECT_EQ(c.E.MessageNumber(), c.Number);
    }
}

TEST(EZipMaster, IsCaughtAsThePlatformException)
{
    try {
        throw EZipMaster::CreateNumber(11036, true);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "This archive is not a valid Zip archive");
        // The exception is caught by reference, so the object keeps its real type and the cast can
        // reach the message number; catching by value would cut it down to the base part.
        auto* z = dynamic_cast<const EZipMaster*>(&e);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(z->MessageNumber(), 11036);
    }
}

TEST(EZipMaster, MismatchedArgumentsPropagate)
{
    // The text of 10124 wants a number and that of 10650 wants a string. The conversion error
    // leaves the factory function as it is, so no EZipMaster is made in these three calls.
    EXPECT_THROW(EZipMaster::CreateNumberArgs(10124, {"x"}), EConvertError);
    EXPECT_THROW(EZipMaster::CreateNumberStr(10124, "x"), EConvertError);
    EXPECT_THROW(EZipMaster::CreateNumberInt(10650, 1), EConvertError);
}

TEST(SystemErrorSuffix, Shape)
{
    EXPECT_EQ(SystemErrorSuffix(0), "");
    EXPECT_EQ(SystemErrorSuffix(-1), "");
    EXPECT_EQ(SystemErrorSuffix(INT32_MIN), "");
    // The code is written in upper case hex without padding: 0xB7 starts with " <B7:". A code may
    // have no system text, so the checks on the text's end are skipped when it is empty.
    for (int32_t code : {2, 5, 0x80, 0xB7, 0x7FFFFFFF}) {
        SCOPED_TRACE(code);
        AnsiString s = SystemErrorSuffix(code);
        AnsiString head = Format(" <%X:", {code});
        // These two stop the test on failure, because the substr below counts on both the head and
        // the closing bracket being there.
        ASSERT_EQ(s.substr(0, head.size()), head);
        ASSERT_EQ(s.back(), '>');
        // For " <5:Access is denied>" the size is 21 and the head takes 4, so 21 - 4 - 1 = 16
        // characters of text remain.
        AnsiString text = s.substr(head.size(), s.size() - head.size() - 1);
        EXPECT_LE(text.size(), 255u);
        if (!text.empty()) {
            // Localized texts can end in a byte above 0x7F. As a signed char it would be negative
            // and fail the comparison with the blank, which is meant to catch trailing spaces and
            // line breaks.
            unsigned char last = static_cast<unsigned char>(text.back());
            EXPECT_GT(last, ' ');
            EXPECT_NE(last, '.');
        }
    }
#ifndef _WIN32
    // The native stand-in texts, trimmed of their dot and line break.
    EXPECT_EQ(SystemErrorSuffix(5), " <5:Access is denied>");
    EXPECT_EQ(SystemErrorSuffix(0xB7), " <B7:Cannot create a file when that file already exists>");
#endif
}
