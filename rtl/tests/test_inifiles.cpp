#include "rtl/IniFiles.h"
#include "rtl/Platform.h"
#include "rtl/TempName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

AnsiString TempIni(const char* leaf)
{
    return WideToAnsi(Platform::GetTempDir()) + leaf + std::to_string(Platform::GetTickCount()) + ".ini";
}

void WriteRaw(const AnsiString& name, const std::string& bytes)
{
    Platform::THandle h = Platform::FileCreate(name);
    ASSERT_NE(h, Platform::InvalidHandle);
    Platform::FileWrite(h, bytes.data(), static_cast<int32_t>(bytes.size()));
    Platform::FileClose(h);
}

std::string ReadRaw(const AnsiString& name)
{
    std::string out;
    Platform::THandle h = Platform::FileOpen(name, Platform::fmOpenRead);
    if (h == Platform::InvalidHandle)
        return "<missing>";
    char buf[4096];
    for (int32_t n; (n = Platform::FileRead(h, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    Platform::FileClose(h);
    return out;
}

// A text as a file in this encoding, with its byte-order mark.
std::string Encoded(TIniEncoding encoding, const WideString& text)
{
    if (encoding == TIniEncoding::Utf8)
        return "\xEF\xBB\xBF" + WideToUtf8(text);
    const bool little = encoding == TIniEncoding::Utf16LE;
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        out += little ? low : high;
        out += little ? high : low;
    }
    return out;
}

struct IniFileTest : ::testing::Test {
    AnsiString name = TempIni("initest");
    void TearDown() override { Platform::FileDelete(name); }
};

} // namespace

TEST(IniStrToIntDef, FollowsTheRunTimeLibraryRule)
{
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"0", 0}, {"1", 1}, {"2", 2}, {"-1", -1}, {"+7", 7}, {"  12", 12}, {"0x0", 0}, {"0X1F", 31},
        {"$10", 16}, {"0xFFFFFFFF", -1}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
        // no integer: the default
        {"", 99}, {"yes", 99}, {"true", 99}, {"0x", 99}, {"12 ", 99}, {"1.5", 99}, {"0x-1", 99},
        {"2147483648", 99}, {"99999999999999999999", 99}, {"0x100000000", 99}, {"-", 99}, {"$", 99},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IniStrToIntDef(c.text, 99), c.expected) << '"' << c.text << '"';
}

TEST(IniText, ParsesSectionsKeysAndKeepsWhatItDoesNotUnderstand)
{
    TIniText ini;
    ini.Parse("; comment\r\nstray=1\r\n[General]\r\n  ShowQNTMessage = 0 \r\nnot a key\n[DriveList]\nE=C:\\Work\r\nf=\"D:\\A B\"\n[general]\nX=1");
    EXPECT_EQ(ini.Sections(), (std::vector<AnsiString>{"General", "DriveList", "general"}));
    EXPECT_EQ(ini.Keys("drivelist"), (std::vector<AnsiString>{"E", "f"}));
    AnsiString v;
    ASSERT_TRUE(ini.Find("GENERAL", "showqntmessage", v));
    EXPECT_EQ(v, "0");
    ASSERT_TRUE(ini.Find("DriveList", "F", v));
    EXPECT_EQ(v, "D:\\A B"); // enclosing quotes dropped
    EXPECT_FALSE(ini.Find("Missing", "E", v));
    EXPECT_FALSE(ini.Find("General", "stray", v));

    ini.Set("DriveList", "G", "C:\\G");
    ini.Set("General", "ShowQNTMessage", "1");
    ini.Set("New", "K", "line\r\nbreak=injected"); // a value can't add lines
    for (const char* key : {"[\n\n", ";x", "a=b", "", " "})
        ini.Set("New", key, "1"); // a key that would read back as a section, comment or other key
    ini.Set("Odd]", "K", "1");
    EXPECT_TRUE(ini.EraseSection("general"));         // both sections of that name
    // Each line keeps its own line end; new ones take the file's first ("\r\n"). What follows the
    // last key of an erased section stays.
    EXPECT_EQ(ini.Text(), "; comment\r\nstray=1\r\nnot a key\n[DriveList]\nE=C:\\Work\r\nf=\"D:\\A B\"\n"
                          "G=C:\\G\r\n\r\n[New]\r\nK=line\r\n");
}

TEST_F(IniFileTest, WritesReachTheFileAtOnceAndReadBack)
{
    TIniFile ini(name);
    EXPECT_EQ(ini.ReadString("General", "ShowQNTMessage", "dflt"), "dflt");
    EXPECT_TRUE(ini.ReadSections().empty()); // missing file
    ini.WriteBool("General", "ShowQNTMessage", false);
    EXPECT_EQ(ReadRaw(name), "[General]\r\nShowQNTMessage=0\r\n");
    ini.WriteString("DriveList", "E", "C:\\Work");
    ini.WriteString("DriveList", "D", "C:\\Data");
    ini.WriteString("DriveList", "e", "C:\\Other");
    EXPECT_EQ(ini.ReadSection("DriveList"), (std::vector<AnsiString>{"E", "D"}));
    EXPECT_EQ(ini.ReadString("DriveList", "E", ""), "C:\\Other");
    EXPECT_FALSE(ini.ReadBool("General", "ShowQNTMessage", true));
    ini.WriteInteger("General", "N", -5);
    EXPECT_EQ(ini.ReadInteger("General", "N", 0), -5);
    ini.DeleteKey("General", "N");
    EXPECT_FALSE(ini.ValueExists("General", "N"));
    ini.EraseSection("DriveList");
    EXPECT_FALSE(ini.SectionExists("DriveList"));
    EXPECT_EQ(ReadRaw(name), "[General]\r\nShowQNTMessage=0\r\n");
}

TEST_F(IniFileTest, GarbageGivesDefaultsNeverACrash)
{
    using namespace std::string_literals;
    std::string garbage = "\0\x01\xff[\r\n[Gen\n=novalue\n[]\n]x=y\n\xfe\xfe=\x80\x81\nShowQNTMessage\n"s;
    garbage += "[General]\nShowQNTMessage=" + std::string(100000, '9') + "\n";
    garbage += "[DriveList]\nE=" + std::string(5000, 'A') + "\n";
    WriteRaw(name, garbage);
    TIniFile ini(name);
    EXPECT_TRUE(ini.ReadBool("General", "ShowQNTMessage", true)); // huge number: default
    EXPECT_EQ(ini.ReadString("DriveList", "E", "").size(), TIniFile::MaxValueLength);
    EXPECT_EQ(ini.ReadString("Nothing", "E", "d"), "d");
    ini.WriteString("DriveList", "F", "C:\\F"); // still writable, the rest kept
    EXPECT_EQ(ini.ReadString("DriveList", "F", ""), "C:\\F");
    std::string after = ReadRaw(name);
    // The last line keeps its own line end; the new one takes the file's first (CRLF).
    EXPECT_EQ(after.substr(after.size() - 10), "A\nF=C:\\F\r\n");
    EXPECT_EQ(after.substr(0, 5), "\0\x01\xff[\r"s);
}

TEST(IniFile, AWriteThatCannotBeStoredRaises)
{
    TIniFile ini(WideToAnsi(Platform::GetTempDir()) + "no-such-folder-kav/x/settings.ini");
    EXPECT_THROW(ini.WriteString("S", "K", "V"), EIniFileException);
    try {
        ini.WriteBool("S", "K", true);
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message().rfind("Unable to write to ", 0), 0u);
        EXPECT_EQ(e.FileName(), ini.FileName());
    }
    // A name the code page lacks is named exactly.
    const WideString exotic = Platform::GetTempDir() + u"no-such-\u0141\u00f3d\u017a/settings.ini";
    try {
        TIniFile(exotic).WriteString("S", "K", "V");
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.WideMessage(), u"Unable to write to " + exotic);
    }
}

TEST_F(IniFileTest, SeveralChangesGoInOneWriteOrNone)
{
    WriteRaw(name, "[General]\r\nShowQNTMessage=0\r\n[DriveList]\r\nE=C:\\Old\r\n");
    TIniFile ini(name);
    ini.Update([](TIniText& text) {
        text.EraseSection("DriveList");
        text.Set("DriveList", "F", "C:\\One");
        text.Set("DriveList", "G", "C:\\Two");
    });
    EXPECT_EQ(ReadRaw(name), "[General]\r\nShowQNTMessage=0\r\n\r\n[DriveList]\r\nF=C:\\One\r\nG=C:\\Two\r\n");
    EXPECT_EQ(ReadRaw(name + ".~1.tmp"), "<missing>");

    const AnsiString missing = TempIni("initest-none");
    TIniFile(missing).Update([](TIniText& text) { text.EraseSection("DriveList"); });
    EXPECT_EQ(ReadRaw(missing), "<missing>"); // nothing changed, nothing written
}

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST_F(IniFileTest, WriteThatFailsHalfWayLeavesTheOldFile)
{
    std::string old = "[General]\r\nShowQNTMessage=0\r\n[DriveList]\r\n";
    for (char d = 'E'; d <= 'P'; ++d)
        old += std::string(1, d) + "=C:\\" + std::string(200, d) + "\r\n";
    WriteRaw(name, old);
    ASSERT_GT(old.size(), 2048u);
    // A child whose files can't grow past 2 KB: every write beyond fails (EFBIG), as on a full disk.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{2048, 2048};
        setrlimit(RLIMIT_FSIZE, &limit);
        int code = 1;
        try {
            TIniFile(name).WriteString("DriveList", "Q", "C:\\New");
        } catch (const EIniFileException&) {
            code = 0;
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write is reported";
    EXPECT_EQ(ReadRaw(name), old);
    EXPECT_EQ(ReadRaw(name + ".~1.tmp"), "<missing>");
}

// A settings file that is a link is written where the link leads, and the link stays; the file
// keeps its mode; one marked read-only is left as it is and the write is refused as such.
TEST_F(IniFileTest, LinksModesAndReadOnlyFilesAreKept)
{
    const AnsiString real = TempIni("initest-real");
    WriteRaw(real, "[General]\nShowQNTMessage=1\n");
    ASSERT_EQ(::symlink(real.c_str(), name.c_str()), 0);
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    TIniFile(name).WriteString("General", "ShowQNTMessage", "0");
    struct stat st;
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadRaw(real), "[General]\nShowQNTMessage=0\n");
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadRaw(real + ".~1.tmp"), "<missing>");

    ASSERT_EQ(::chmod(real.c_str(), 0444), 0);
    EXPECT_THROW(TIniFile(name).WriteString("General", "ShowQNTMessage", "1"), EIniFileReadOnly);
    EXPECT_EQ(ReadRaw(real), "[General]\nShowQNTMessage=0\n");
    EXPECT_EQ(ReadRaw(real + ".~1.tmp"), "<missing>");
    // Nothing to change: nothing written, nothing refused.
    EXPECT_NO_THROW(TIniFile(name).Update([](TIniText& ini) { ini.Set("General", "ShowQNTMessage", "0"); }));

    // A link that leads nowhere is not replaced by a plain file.
    Platform::FileDelete(real);
    EXPECT_THROW(TIniFile(name).WriteString("General", "ShowQNTMessage", "0"), EIniFileException);
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}
#endif

// A file an editor saved as Unicode reads as the profile calls read it; written, it keeps its
// encoding and every line not changed, and never takes a name or value as a look-alike.
TEST_F(IniFileTest, UnicodeFilesReadAndWriteInTheirOwnEncoding)
{
    // U+0141 and U+017C are not in the code page; U+00F3 is. A lone surrogate and the rest of
    // the comment line are kept as they are.
    const WideString before = u"[General]\r\nShowQNTMessage=0\r\n[DriveList]\r\nE=C:\\L\u00f3dz\r\n"
                              u"F=C:\\\u0141\u00f3d\u017a\r\n\u017c=C:\\Zero\r\n; \u017c \xD800 kept\r\n";
    const WideString after = u"[General]\r\nShowQNTMessage=0\r\n[DriveList]\r\nE=C:\\L\u00f3dz\r\n"
                             u"F=C:\\\u0141\u00f3d\u017a\r\n\u017c=C:\\Zero\r\nG=C:\\\u00d3\r\n"
                             u"; \u017c \xD800 kept\r\n";
    for (TIniEncoding encoding : {TIniEncoding::Utf16LE, TIniEncoding::Utf16BE, TIniEncoding::Utf8}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        const WideString text = encoding == TIniEncoding::Utf8 ? Utf8ToWide(WideToUtf8(before)) : before;
        WriteRaw(name, Encoded(encoding, text));
        TIniFile ini(name);
        EXPECT_EQ(ini.ReadSections(), (std::vector<AnsiString>{"General", "DriveList"}));
        EXPECT_FALSE(ini.ReadBool("General", "ShowQNTMessage", true));
        EXPECT_EQ(ini.ReadSection("DriveList"), (std::vector<AnsiString>{"E", "F"})); // no look-alike key
        EXPECT_EQ(ini.ReadString("DriveList", "E", ""), "C:\\L\363dz");
        EXPECT_EQ(ini.ReadString("DriveList", "F", "none"), "none"); // no look-alike value either
        EXPECT_FALSE(ini.ValueExists("DriveList", "F"));

        ini.WriteString("DriveList", "G", "C:\\\xD3");
        const WideString expected = encoding == TIniEncoding::Utf8 ? Utf8ToWide(WideToUtf8(after)) : after;
        EXPECT_EQ(ReadRaw(name), Encoded(encoding, expected));
        // The comment after the list's last entry is not the list's: it stays.
        ini.EraseSection("DriveList");
        const WideString left = u"[General]\r\nShowQNTMessage=0\r\n; \u017c \xD800 kept\r\n";
        EXPECT_EQ(ReadRaw(name), Encoded(encoding, encoding == TIniEncoding::Utf8 ? Utf8ToWide(WideToUtf8(left)) : left));
        EXPECT_FALSE(ini.IsBlank());
    }

    // An odd last byte of a UTF-16 file stays too.
    WriteRaw(name, Encoded(TIniEncoding::Utf16LE, u"[General]\r\n") + "\x41");
    TIniFile(name).WriteString("General", "ShowQNTMessage", "0");
    EXPECT_EQ(ReadRaw(name), Encoded(TIniEncoding::Utf16LE, u"[General]\r\nShowQNTMessage=0\r\n") + "\x41");
}

TEST_F(IniFileTest, BlankMeansNothingButBlankLines)
{
    EXPECT_FALSE(TIniFile(name).IsBlank()); // missing
    struct Case {
        std::string bytes;
        bool blank;
    } cases[] = {
        {"", true},
        {"\r\n  \r\n\t\n", true},
        {Encoded(TIniEncoding::Utf16LE, u""), true},
        {Encoded(TIniEncoding::Utf16BE, u"\r\n \r\n"), true},
        {Encoded(TIniEncoding::Utf8, u""), true},
        {"; only a comment\r\n", false},
        {"stray=1", false},
        {Encoded(TIniEncoding::Utf16LE, u"[General]\r\n"), false},
        {Encoded(TIniEncoding::Utf16LE, u"") + "x", false},
    };
    for (const Case& c : cases) {
        WriteRaw(name, c.bytes);
        EXPECT_EQ(TIniFile(name).IsBlank(), c.blank) << c.bytes;
    }
}

TEST(IniFile, ValuesThatReadBackAsWritten)
{
    for (const std::string& value : {std::string(""), std::string("C:\\Work"), std::string("\"C:\\x"),
                                     std::string("a \"b\""), std::string(TIniFile::MaxValueLength, 'x')})
        EXPECT_TRUE(TIniFile::ValueReadsBack(value)) << value;
    for (const std::string& value :
         {std::string(" C:\\Work"), std::string("C:\\Work "), std::string("\"C:\\x\""), std::string("'x'"),
          std::string("a\r\nb"), std::string("a\0b", 3), std::string(TIniFile::MaxValueLength + 1, 'x')})
        EXPECT_FALSE(TIniFile::ValueReadsBack(value)) << value;
}

// A file is stored back as it was: every line not changed keeps its bytes and its line end, and
// new lines take the file's own line end, whichever it is.
TEST_F(IniFileTest, LinesKeepTheirBytesAndNewLinesTakeTheFilesLineEnd)
{
    struct Case {
        const char* eol;
        bool finalEol;
    } cases[] = {{"\r\n", true}, {"\n", true}, {"\r", true}, {"\r\n", false}, {"\n", false}, {"\r", false}};
    for (const Case& c : cases) {
        const std::string eol = c.eol;
        SCOPED_TRACE(testing::PrintToString(eol) + (c.finalEol ? " with a final line end" : " without"));
        auto file = [&](std::initializer_list<std::string> lines, bool last) {
            std::string bytes;
            for (const std::string& line : lines)
                bytes += line + eol;
            if (!last && !bytes.empty())
                bytes.resize(bytes.size() - eol.size());
            return bytes;
        };
        const std::string head = file({"; my settings", "[General]", "  ShowQNTMessage = 0 ", ""}, true);
        WriteRaw(name, head + file({"[DriveList]", "E = C:\\Work"}, c.finalEol));
        TIniFile ini(name);

        // The same value again: the line stays as the user wrote it.
        ini.WriteString("General", "ShowQNTMessage", "0");
        ini.WriteString("DriveList", "E", "C:\\Work");
        EXPECT_EQ(ReadRaw(name), head + file({"[DriveList]", "E = C:\\Work"}, c.finalEol));

        // A new key after a last line without its end: that line gets the file's end, as does the new one.
        ini.WriteString("DriveList", "F", "C:\\Data");
        EXPECT_EQ(ReadRaw(name), head + file({"[DriveList]", "E = C:\\Work", "F=C:\\Data"}, true));
        ini.DeleteKey("DriveList", "F");
        EXPECT_EQ(ReadRaw(name), head + file({"[DriveList]", "E = C:\\Work"}, true));

        // A changed value rewrites its line only.
        ini.WriteString("General", "ShowQNTMessage", "1");
        EXPECT_EQ(ReadRaw(name), file({"; my settings", "[General]", "ShowQNTMessage=1", "", "[DriveList]",
                                       "E = C:\\Work"}, true));

        // A new section, then erased: the file is as before.
        WriteRaw(name, head + file({"[DriveList]", "E = C:\\Work"}, c.finalEol));
        ini.WriteString("Other", "K", "V");
        EXPECT_EQ(ReadRaw(name), head + file({"[DriveList]", "E = C:\\Work", "", "[Other]", "K=V"}, true));
        ini.EraseSection("Other");
        EXPECT_EQ(ReadRaw(name), head + file({"[DriveList]", "E = C:\\Work"}, true));
        WriteRaw(name, head + file({"[DriveList]", "E = C:\\Work"}, c.finalEol));
        ini.EraseSection("DriveList");
        EXPECT_EQ(ReadRaw(name), file({"; my settings", "[General]", "  ShowQNTMessage = 0 "}, c.finalEol));
    }

    // A new file, and a file of one line without an end, take CRLF.
    Platform::FileDelete(name);
    TIniFile(name).WriteString("General", "ShowQNTMessage", "0");
    EXPECT_EQ(ReadRaw(name), "[General]\r\nShowQNTMessage=0\r\n");
    WriteRaw(name, "; only");
    TIniFile(name).WriteString("General", "ShowQNTMessage", "0");
    EXPECT_EQ(ReadRaw(name), "; only\r\n\r\n[General]\r\nShowQNTMessage=0\r\n");

    // Unicode files keep their line ends too.
    WriteRaw(name, Encoded(TIniEncoding::Utf16LE, u"[General]\nShowQNTMessage=1"));
    TIniFile(name).WriteString("General", "ShowQNTMessage", "0");
    EXPECT_EQ(ReadRaw(name), Encoded(TIniEncoding::Utf16LE, u"[General]\nShowQNTMessage=0"));
    TIniFile(name).WriteString("DriveList", "E", "C:\\Work");
    EXPECT_EQ(ReadRaw(name), Encoded(TIniEncoding::Utf16LE, u"[General]\nShowQNTMessage=0\n\n[DriveList]\nE=C:\\Work\n"));
}

// Erasing a section takes its header and entries; comments and blank lines that set the next
// section apart stay with it.
TEST(IniText, ErasingASectionLeavesWhatBelongsToTheNext)
{
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {
        // The user's comment above the next section, with blank lines around the erased one.
        {"[General]\r\nShowQNTMessage=0\r\n\r\n[DriveList]\r\nE=C:\\Work\r\n\r\n"
         "; --- settings of my backup script ---\r\n[Backup]\r\nDest=D:\\\r\n",
         "[General]\r\nShowQNTMessage=0\r\n\r\n; --- settings of my backup script ---\r\n[Backup]\r\nDest=D:\\\r\n"},
        // The comment right below the erased section's last entry.
        {"[DriveList]\r\nE=C:\\Work\r\n; --- backup ---\r\n[Backup]\r\nDest=D:\\\r\n",
         "; --- backup ---\r\n[Backup]\r\nDest=D:\\\r\n"},
        // A blank line before, none after: the separator stays.
        {"[General]\r\nA=1\r\n\r\n[DriveList]\r\nE=C:\\Work\r\n[Backup]\r\n",
         "[General]\r\nA=1\r\n\r\n[Backup]\r\n"},
        // Comments among the entries are the section's own.
        {"[DriveList]\r\n; mine\r\nE=C:\\Work\r\n\r\nF=C:\\Data\r\n\r\n[Backup]\r\n", "\r\n[Backup]\r\n"},
        // At the end of the file the blank line before goes with it.
        {"[General]\r\nA=1\r\n\r\n[DriveList]\r\nE=C:\\Work\r\n", "[General]\r\nA=1\r\n"},
        {"[General]\nA=1\n\n[DriveList]\nE=C:\\Work", "[General]\nA=1"},
        // An empty section: its header alone.
        {"[General]\r\nA=1\r\n[DriveList]\r\n; kept\r\n", "[General]\r\nA=1\r\n; kept\r\n"},
        // A code-page file never comes to start with what reads as a Unicode mark.
        {"[DriveList]\r\nE=x\r\n\xFF\xFE junk\r\n", "\r\n\xFF\xFE junk\r\n"},
        // Both sections of the name.
        {"[DriveList]\r\nE=x\r\n\r\n[B]\r\n\r\n[drivelist]\r\nF=y\r\n", "\r\n[B]\r\n"},
    };
    for (const Case& c : cases) {
        TIniText ini;
        ini.Parse(c.before);
        EXPECT_TRUE(ini.EraseSection("DriveList"));
        EXPECT_EQ(ini.Text(), c.after) << c.before;
    }
}

// Close writes the whole list in place: the same list leaves the file as it is; another list changes
// the entries only, around everything else the user wrote.
TEST(IniText, ReplacingASectionKeepsItInPlace)
{
    using Entries = std::vector<std::pair<AnsiString, AnsiString>>;
    const std::string head = "; mine\n[General]\nShowQNTMessage=0\n\n";
    const std::string tail = "\n; --- backup ---\n[Backup]\nDest=D:\\\n";
    struct Case {
        std::string before;
        Entries entries;
        std::string after;
    } cases[] = {
        {head + "[DriveList]\nE = C:\\Work\nF=C:\\Data\n" + tail, {{"E", "C:\\Work"}, {"F", "C:\\Data"}},
         head + "[DriveList]\nE = C:\\Work\nF=C:\\Data\n" + tail},
        {head + "[DriveList]\nE=C:\\Work\nF=C:\\Data\n" + tail, {{"F", "C:\\Other"}, {"G", "C:\\G"}},
         head + "[DriveList]\nF=C:\\Other\nG=C:\\G\n" + tail},
        {head + "[DriveList]\nE=C:\\Work\ne=C:\\Twice\nJunk\n" + tail, {{"E", "C:\\Work"}},
         head + "[DriveList]\nE=C:\\Work\nJunk\n" + tail},
        {head + "[DriveList]\nE=C:\\Work\n" + tail, {}, head + tail.substr(1)},
        {head + tail, {{"E", "C:\\Work"}}, head + tail + "\n[DriveList]\nE=C:\\Work\n"},
        {head + "[DriveList]\nE=x\n\n[Other]\n\n[DRIVELIST]\nF=y\n", {{"F", "y"}}, head + "[DriveList]\nF=y\n\n[Other]\n"},
    };
    for (const Case& c : cases) {
        TIniText ini;
        ini.Parse(c.before);
        ini.ReplaceSection("DriveList", c.entries);
        EXPECT_EQ(ini.Text(), c.after) << c.before;
    }
}

// The new file is claimed under a name nobody holds: another's file beside it is left alone.
TEST_F(IniFileTest, TheNewFileIsOursAlone)
{
    const WideString wide = AnsiToWide(name), taken = wide + u".~1.tmp";
    WriteRaw(WideToAnsi(taken), "someone else's");
    TIniFile(wide).WriteString("General", "ShowQNTMessage", "0");
    EXPECT_EQ(ReadRaw(name), "[General]\r\nShowQNTMessage=0\r\n");
    EXPECT_EQ(ReadRaw(WideToAnsi(taken)), "someone else's");
    EXPECT_EQ(ReadRaw(name + ".~2.tmp"), "<missing>");
    EXPECT_EQ(TempPatternBeside(wide), wide + u".~*.tmp");
    Platform::FileDelete(taken);
}
