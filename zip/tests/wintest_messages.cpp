// Windows side of the messages: the language resource this test program carries
// (RCDATA 11610: the DE_CH and fr-test tables) and the system's error texts.
#include "zip/ZMMsgStr.h"
#include "zip/ZMXcpt.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

class WinMessageTest : public ::testing::Test {
protected:
    void TearDown() override { SelectMessageLanguage(""); }
};

// The system's own text for a code, as FormatMessageA gives it.
std::string SystemText(DWORD code)
{
    char buffer[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                             sizeof buffer, nullptr);
    return std::string(buffer, n);
}

} // namespace

TEST_F(WinMessageTest, SelectionFromTheProgramsResource)
{
    struct Case {
        const char* Request;
        const char* Name;
        int32_t Id = 0;
    } cases[] = {
        {"de_ch", "DE_CH", 0x0807}, {"2055", "DE_CH", 0x0807}, {"7", "DE_CH", 0x0807}, {"fr", "fr-test", 0x040C},
        {"12", "fr-test", 0x040C},  {"US", ""},                {"1033", ""},           {"", ""},
        {"it", ""},                 {"de", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Request);
        EXPECT_EQ(SelectMessageLanguage(c.Request), c.Name);
        EXPECT_EQ(CurrentMessageLanguageId(), c.Id);
        EXPECT_EQ(LanguageInfo(0), *c.Name ? c.Name : "US: default");
    }
    ASSERT_EQ(SelectMessageLanguage("fr"), "fr-test");
    // French text in the ANSI code page; what the table lacks comes from the built-in table.
    EXPECT_EQ(MessageText(10102), "Erreur - aucun fichier zip indiqu\xE9 !");
    EXPECT_EQ(MessageTextFmt(11051, {"x.zip"}), "Impossible d'\xE9" "crire dans x.zip");
    EXPECT_EQ(MessageText(10104), "Error - passwords do NOT match\r\nPassword ignored");
    EXPECT_EQ(SelectMessageLanguage(""), "");
    EXPECT_EQ(MessageText(10102), "Error - no zip file specified!");
}

TEST_F(WinMessageTest, UserDefaultLocale)
{
    // "*" asks for the user's locale: a table for it is taken when the resource has one.
    const LANGID user = LANGIDFROMLCID(GetUserDefaultLCID());
    const std::string name = SelectMessageLanguage("*");
    if (user == 0x0807)
        EXPECT_EQ(name, "DE_CH");
    else if ((user & 0x3FF) == 0x0C || user == 0x040C)
        EXPECT_EQ(name, user == 0x040C ? "fr-test" : "");
    else
        EXPECT_EQ(name, "");
}

TEST(WinSystemErrorSuffix, SystemTexts)
{
    for (int32_t code : {2, 5, 0x80, 32, 183}) {
        SCOPED_TRACE(code);
        std::string text = SystemText(static_cast<DWORD>(code));
        while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
            text.pop_back();
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(SystemErrorSuffix(code), Format(" <%X:%s>", {code, text}));
    }
    // The exception built from a failed write, with the last system error.
    SetLastError(ERROR_ACCESS_DENIED);
    EZipMaster e = EZipMaster::CreateNumberSysErr(11051, "C:\\x.zip", static_cast<int32_t>(GetLastError()));
    EXPECT_EQ(e.Message().substr(0, 28), "Cannot write to C:\\x.zip <5:");
    EXPECT_EQ(e.Message().back(), '>');
    EXPECT_EQ(e.Message().find('\r'), std::string::npos);
    // A code the system has no text for still gives the number.
    EXPECT_EQ(SystemErrorSuffix(0x7FFFFFF0).substr(0, 11), " <7FFFFFF0:");
}
