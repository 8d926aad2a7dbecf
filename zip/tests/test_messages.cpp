// Message table: the built-in image, every text of the readable table, formatting,
// the hook, language selection from a language resource, and malformed tables.
#include "zip/ZMDefMsgs.h"
#include "zip/ZMExtrLZ77.h"
#include "zip/ZMMsgStr.h"
#include "zipformat/Bytes.h"

#include "msg_test_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <map>

namespace {

const std::string DataDir = ZIP_MSG_DATA;

using zipformat::Get16;
using zipformat::Get32;

// The readable source table, texts with their line feeds as the lookup returns them (CR LF).
std::map<int32_t, std::string> ReadSourceTable()
{
    std::map<int32_t, std::string> table;
    std::ifstream f(QU_SOURCE_DIR "/zip/messages/us.txt");
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#' || line[0] == '@')
            continue;
        size_t blank = line.find(' ');
        // Skips the blank and the opening delimiter, and leaves off the closing one. For a line of
        // 10 characters with the blank at 5, the text starts at 7 and is 10 - 5 - 3 = 2 long.
        std::string body = line.substr(blank + 2, line.size() - blank - 3);
        std::string text;
        for (size_t i = 0; i < body.size(); ++i) {
            // An escaped n becomes CR LF, and any other escaped character stands for itself. A
            // backslash at the very end is kept.
            if (body[i] == '\\' && i + 1 < body.size()) {
                char e = body[++i];
                text += e == 'n' ? std::string("\r\n") : std::string(1, e);
            } else {
                text += body[i];
            }
        }
        table[std::stoi(line.substr(0, blank))] = text;
    }
    return table;
}

TMessageTableWords WordsOf(const std::vector<uint8_t>& image)
{
    // Rounds an odd length up and adds a word for the end mark: 51 bytes give 26 + 1 words, the
    // spare half staying zero.
    TMessageTableWords w((image.size() + 1) / 2 + 1, 0);
    if (!image.empty())
        std::memcpy(w.data(), image.data(), image.size());
    w.back() = 0xFFFF;
    return w;
}

// One .res entry with a 32-byte ordinal header, padded to 4 bytes.
void PutEntry(std::vector<uint8_t>& out, uint16_t type, uint16_t name, const std::vector<uint8_t>& data)
{
    // The size field holds the data without the padding added at the end, so a reader has to round
    // up to find the next entry. The fields written up to the data make up the 32 bytes of the
    // header.
    PutLe32(out, static_cast<uint32_t>(data.size()));
    PutLe32(out, 32);
    PutLe16(out, 0xFFFF);
    PutLe16(out, type);
    PutLe16(out, 0xFFFF);
    PutLe16(out, name);
    PutLe32(out, 0);
    PutLe16(out, 0x1030);
    PutLe16(out, 0x0409);
    PutLe32(out, 0);
    PutLe32(out, 0);
    out.insert(out.end(), data.begin(), data.end());
    // The next entry must start at a multiple of four.
    while (out.size() % 4)
        out.push_back(0);
}

// String-table data: sixteen strings, given ones by index.
std::vector<uint8_t> StringBlock(const std::map<int, std::u16string>& strings)
{
    std::vector<uint8_t> d;
    for (int i = 0; i < 16; ++i) {
        auto it = strings.find(i);
        std::u16string s = it == strings.end() ? u"" : it->second;
        // Each string is its length in UTF-16 units followed by the units, with no terminator. A
        // string not given still writes a zero length, since the position in the block is what
        // numbers the strings.
        PutLe16(d, static_cast<uint32_t>(s.size()));
        for (char16_t c : s)
            PutLe16(d, c);
    }
    return d;
}

// The hook and the selected language are global, so they are put back after each test, even one
// that failed halfway. Otherwise the result of a test would depend on which ones ran before it.
class MessageTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        MessageTextHook = nullptr;
        // An empty request needs no stream and returns to the built-in table.
        SelectMessageLanguageFrom("", nullptr);
    }
};

} // namespace

TEST_F(MessageTest, BuiltInTableHeaderAndImage)
{
    ASSERT_GE(DefaultMessageTableSize, 8u);
    EXPECT_EQ(Get16(DefaultMessageTable), 0x0409);
    // The header is the language, the packed length and the name length, two bytes each. The name
    // follows at 6, and the packed block directly after it, up to the end of the table.
    const uint16_t packed = Get16(DefaultMessageTable + 2);
    const uint16_t nameLength = Get16(DefaultMessageTable + 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(DefaultMessageTable + 6), nameLength), "US");
    EXPECT_EQ(DefaultMessageTableSize, 6u + nameLength + packed);

    TCustomMemoryStream src(DefaultMessageTable + 6 + nameLength, packed);
    TMemoryStream image;
    EXPECT_EQ(ExpandLZ77(image, src, packed), 0);
    // Fatal, because the memcmp below reads this many bytes from both buffers.
    ASSERT_EQ(image.Size(), 13588);
    // The generator's unpacked image, byte for byte.
    auto res = ReadBinary(DataDir + "/us.res");
    ASSERT_EQ(res.size(), 13588u);
    EXPECT_EQ(std::memcmp(image.Memory(), res.data(), res.size()), 0);
}

TEST_F(MessageTest, BuiltInImageIsAResourceFileOfStringTables)
{
    auto res = ReadBinary(DataDir + "/us.res");
    ASSERT_EQ(res.size(), 13588u);
    // The customary empty first entry.
    EXPECT_EQ(Get32(&res[0]), 0u);
    EXPECT_EQ(Get32(&res[4]), 32u);
    size_t p = 32;
    std::vector<int> names;
    int strings = 0;
    while (p < res.size()) {
        ASSERT_EQ(p % 4, 0u);
        uint32_t dataSize = Get32(&res[p]), headerSize = Get32(&res[p + 4]);
        ASSERT_EQ(headerSize, 32u);
        EXPECT_EQ(Get16(&res[p + 8]), 0xFFFF);
        EXPECT_EQ(Get16(&res[p + 10]), 6);
        EXPECT_EQ(Get16(&res[p + 12]), 0xFFFF);
        names.push_back(Get16(&res[p + 14]));
        EXPECT_EQ(Get16(&res[p + 20]), 0x1030); // memory flags
        EXPECT_EQ(Get16(&res[p + 22]), 0x0409); // language
        size_t d = p + headerSize;
        // Walks the sixteen strings by their lengths: two bytes for the length, then two for each
        // unit. An unused number takes only its zero length.
        for (int i = 0; i < 16; ++i) {
            uint16_t n = Get16(&res[d]);
            strings += n ? 1 : 0;
            d += 2 + 2u * n;
        }
        // The strings must fill the data exactly, neither ending early nor running into the
        // padding.
        EXPECT_EQ(d, p + headerSize + dataSize);
        // Rounds up to a multiple of four: a header of 32 and 50 bytes of data move on by 84.
        p += (headerSize + dataSize + 3) & ~3u;
    }
    EXPECT_EQ(p, res.size());
    EXPECT_EQ(names.size(), 31u);
    // An entry named n holds the numbers from (n - 1) * 16 on. 632 therefore starts at 10096, the
    // first text, and 726 covers 11600 to 11615 with the last text, 11603.
    EXPECT_EQ(names.front(), 632);
    EXPECT_EQ(names.back(), 726);
    EXPECT_EQ(strings, 189);
}

TEST_F(MessageTest, EveryTextOfTheSourceTable)
{
    auto table = ReadSourceTable();
    ASSERT_EQ(table.size(), 189u);
    // The first and last key confirm the range, and the count above would fall short if a number
    // appeared twice, since the map keeps one text for each.
    EXPECT_EQ(table.begin()->first, 10096);
    EXPECT_EQ(table.rbegin()->first, 11603);
    for (const auto& [number, text] : table)
        EXPECT_EQ(MessageText(number), text) << number;
}

TEST_F(MessageTest, TextsAsTheComponentUsesThem)
{
    struct Case {
        int32_t Number;
        const char* Text;
    } cases[] = {
        {10124, "critical DLL Error %d"},
        {10104, "Error - passwords do NOT match\r\nPassword ignored"},
        {10125, " Unknown error %d"},          // leading blank kept
        {10106, "Exception in Event handler "}, // trailing blank kept
        {10202, "Unknown error in List() function\r\n"},
        {11035, "\r\nin drive: %s"},
        {11051, "Cannot write to %s"},
        {11401, "*Resetting Archive bit"},
        {11411, "*Splitting zip file"},
        {10096, "US: default"},
        {11603, "System error: %d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageText(c.Number), c.Text) << c.Number;
}

TEST_F(MessageTest, MissingNumbersGiveTheFallbackText)
{
    // 10100: its block is there, the string is empty; 12000: no block at all.
    for (int32_t n : {10100, 12000, 10099, 11604, 0, 15, -1, -5, -10100, INT_MAX, INT_MIN})
        EXPECT_EQ(MessageText(n), "Resource missing for " + std::to_string(n)) << n;
}

TEST_F(MessageTest, FormattingTakesTypedArgumentsOnce)
{
    // Arguments carry their type, which is what lets a text for %d be refused further down.
    EXPECT_EQ(MessageTextFmt(10124, {-7}), "critical DLL Error -7");
    EXPECT_EQ(MessageTextFmt(10304, {-1}), "Error -1 occurred during Auto SFX creation.");
    EXPECT_EQ(MessageTextFmt(10304, {0}), "Error 0 occurred during Auto SFX creation.");
    EXPECT_EQ(MessageTextFmt(11034, {2, 5}), "Please insert disk volume 2 of 5");
    EXPECT_EQ(MessageTextFmt(10126, {"a.txt", 3}), "Skipped a.txt 3");
    EXPECT_EQ(MessageTextFmt(10181, {"x", "y.zip"}), "Overwrite file 'x' in 'y.zip' ?");
    // A text argument is inserted as it is, never formatted again.
    EXPECT_EQ(MessageTextFmt(10650, {"100%s %d.dll"}), "Failed to load 100%s %d.dll");
    // Arguments that do not match the placeholders are refused, not read blindly.
    EXPECT_THROW(MessageTextFmt(10124, {"text"}), EConvertError);
    EXPECT_THROW(MessageTextFmt(10650, {5}), EConvertError);
    EXPECT_THROW(MessageTextFmt(11034, {2}), EConvertError);
    EXPECT_THROW(MessageTextFmt(10124, {}), EConvertError);
    // The fallback text has no placeholders.
    EXPECT_EQ(MessageTextFmt(12000, {1}), "Resource missing for 12000");
}

TEST_F(MessageTest, HookMayReplaceOrSupplyTexts)
{
    std::vector<std::pair<int32_t, std::string>> seen;
    // The lambda refers to the local vector, so no message may be looked up between the end of
    // this test and TearDown, which removes the hook.
    MessageTextHook = [&](int32_t number, AnsiString& text) {
        seen.push_back({number, text});
        if (number == 10102)
            text = "hooked";
        else if (number == 12001)
            text = "supplied";
        else if (number == 10103)
            text.clear(); // an emptied text is ignored
    };
    // The hook runs after the lookup and before the fallback: it can replace a text that was
    // found, or supply one for a number without any.
    EXPECT_EQ(MessageText(10102), "hooked");
    EXPECT_EQ(MessageText(12001), "supplied");
    EXPECT_EQ(MessageText(10103), "Requested memory not available");
    EXPECT_EQ(MessageText(12002), "Resource missing for 12002");
    EXPECT_EQ(MessageTextFmt(10102, {}), "hooked");
    // Four plain lookups and one through MessageTextFmt, so the hook is called once for each.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], (std::pair<int32_t, std::string>{10102, "Error - no zip file specified!"}));
    // A missing number reaches the hook as empty text, not as the fallback sentence, so a hook can
    // tell that nothing was found.
    EXPECT_EQ(seen[1], (std::pair<int32_t, std::string>{12001, ""}));
}

TEST(LanguageToken, LeadingIdentifierUpperCased)
{
    // Leading blanks are skipped, but not a tab. The token must begin with a letter or underscore
    // and runs on through letters, digits and underscores: "de-CH" stops at the dash, while "1ab"
    // gives nothing.
    struct Case {
        const char* Request;
        const char* Token;
    } cases[] = {
        {"de-CH", "DE"}, {" us", "US"},   {"1033", ""},       {"", ""},      {"  fr_be x", "FR_BE"},
        {"a1b2", "A1B2"}, {"1ab", ""},    {"_x", "_X"},       {"*", ""},     {"\tde", ""},
        {"de ch", "DE"},  {" 7de", ""},   {"Deutsch", "DEUTSCH"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageToken(c.Request), c.Token) << '"' << c.Request << '"';
}

TEST_F(MessageTest, BuiltInTableStaysWithoutLanguageResource)
{
    // Numbers, hexadecimal forms, names and out-of-range values alike must leave the built-in
    // table in use, with language id 0.
    for (const char* request : {"US", "1033", "", "*", "de", "0x0407", "7", "Deutsch", "-1", "70000"}) {
        EXPECT_EQ(SelectMessageLanguage(request), "") << request;
        // 0 asks for the table in use and -1 for the built-in one. They agree here because no
        // other table is loaded.
        EXPECT_EQ(LanguageInfo(0), "US: default");
        EXPECT_EQ(LanguageInfo(-1), "US: default");
        EXPECT_EQ(CurrentMessageLanguageId(), 0);
        EXPECT_EQ(MessageText(10102), "Error - no zip file specified!");
    }
}

TEST_F(MessageTest, SelectionFromALanguageResource)
{
    // de.txt (0x0807 "DE_CH") and fr.txt (0x040C "fr-test"), back to back.
    auto resource = ReadBinary(DataDir + "/languages.bin");
    ASSERT_FALSE(resource.empty());
    struct Case {
        const char* Request;
        const char* Name;
        // Rows that match nothing leave this out and expect 0.
        int32_t Id = 0;
    } cases[] = {
        {"de", ""},        // the entry's leading identifier is DE_CH, not DE
        {"de_ch", "DE_CH", 0x0807},
        {" DE_CH-x", "DE_CH", 0x0807},
        {"2055", "DE_CH", 0x0807},   // 0x0807 in decimal
        {"$807", "DE_CH", 0x0807},   // hexadecimal request
        {"7", "DE_CH", 0x0807},      // a primary language alone
        {"12", "fr-test", 0x040C},
        {"fr", "fr-test", 0x040C},
        {"FR", "fr-test", 0x040C},
        {"1036", "fr-test", 0x040C},
        {"it", ""},
        {"1040", ""},
        {"US", ""},
        {"1033", ""},
        {"", ""},
        {"0", ""},
        {"65536", ""},
    };
    // The rows run on the same global state. "it" comes right after a French selection and still
    // expects the built-in table, so a request without a match also drops the earlier language.
    // "7" fits 0x0807 and "12" fits 0x040C because the low ten bits of an id are its primary
    // language.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Request);
        // A new stream for each row, so that the search starts at the first entry again.
        TCustomMemoryStream stream(resource.data(), static_cast<int64_t>(resource.size()));
        EXPECT_EQ(SelectMessageLanguageFrom(c.Request, &stream), c.Name);
        EXPECT_EQ(CurrentMessageLanguageId(), c.Id);
        // An empty name means no table was loaded, and then the built-in one is reported.
        EXPECT_EQ(LanguageInfo(0), *c.Name ? c.Name : "US: default");
        EXPECT_EQ(LanguageInfo(-1), "US: default");
    }
}

TEST_F(MessageTest, LanguageTableFirstThenBuiltIn)
{
    auto resource = ReadBinary(DataDir + "/languages.bin");
    TCustomMemoryStream stream(resource.data(), static_cast<int64_t>(resource.size()));
    ASSERT_EQ(SelectMessageLanguageFrom("de_ch", &stream), "DE_CH");
    // A number is looked up in the selected table first. 10101 below is absent there and comes
    // from the built-in table instead.
    EXPECT_EQ(MessageText(10102), "Fehler - keine Zip-Datei angegeben!");
    // Non-ASCII characters come back in the ANSI code page; line feeds as CR LF.
    EXPECT_EQ(MessageText(10104), "Fehler - Passw\xF6rter stimmen NICHT \xFC"
                                  "berein\r\nPasswort ignoriert");
    EXPECT_EQ(MessageTextFmt(10124, {-7}), "Kritischer DLL-Fehler -7");
    EXPECT_EQ(MessageText(10101), "Fatal Error in DLL: abort exception"); // not in the language table
    EXPECT_EQ(MessageText(12000), "Resource missing for 12000");
    // An empty request returns to the built-in table.
    EXPECT_EQ(SelectMessageLanguageFrom("", &stream), "");
    EXPECT_EQ(MessageText(10102), "Error - no zip file specified!");
}

TEST_F(MessageTest, CutLanguageResource)
{
    auto resource = ReadBinary(DataDir + "/languages.bin");
    // Six bytes of header, then the name and the packed block, which is also where the second
    // entry starts.
    const size_t firstLength = 6 + Get16(&resource[4]) + Get16(&resource[2]);
    ASSERT_LT(firstLength, resource.size());
    // The second entry's name cut short: the stream's read error reaches the caller.
    std::vector<uint8_t> cut(resource.begin(), resource.begin() + static_cast<long>(firstLength) + 9);
    TCustomMemoryStream cutStream(cut.data(), static_cast<int64_t>(cut.size()));
    EXPECT_THROW(SelectMessageLanguageFrom("fr", &cutStream), EReadError);
    EXPECT_EQ(LanguageInfo(0), "US: default");
    // The second entry's block cut short: found, but not loaded.
    std::vector<uint8_t> shortBlock(resource.begin(), resource.end() - 10);
    TCustomMemoryStream shortStream(shortBlock.data(), static_cast<int64_t>(shortBlock.size()));
    // The entry matches by name, but its block is incomplete. The caller gets an empty name
    // instead of an exception, and the built-in texts stay in use.
    EXPECT_EQ(SelectMessageLanguageFrom("fr", &shortStream), "");
    EXPECT_EQ(CurrentMessageLanguageId(), 0);
    EXPECT_EQ(MessageText(10102), "Error - no zip file specified!");
}

TEST(LoadPackedTable, Refusals)
{
    // A tiny valid image: one byte, "x".
    TTokenWriter small;
    small.Lit('x');
    // 50,000 bytes of zeros: one literal, then references repeating it.
    TTokenWriter big;
    big.Lit(0);
    // The first literal makes one byte and each reference 18 more, so the loop passes 50,000
    // instead of meeting it.
    for (int produced = 1; produced < 50000; produced += 18)
        big.Ref(0xFF0, 18);
    // The same count without the loop: 2778 references give 1 + 50,004 = 50,005 bytes. The size
    // field is then right, and only the length can be the reason for the refusal.
    const uint32_t bigSize = 1 + 18 * ((50000 - 1 + 17) / 18);

    // Words is the expected table length with its end mark: one byte of image takes one word plus
    // the mark, an empty image the mark alone. A refusal expects 0 for both numbers.
    struct Case {
        const char* What;
        std::vector<uint8_t> Table;
        int32_t Language;
        size_t Words;
    };
    auto table = PackedTable(0x0407, "DE", small.Block(1));
    auto shortened = table;
    // One byte less than the header promises.
    shortened.pop_back();
    std::vector<Case> cases = {
        {"valid", table, 0x0407, 2},
        {"header cut", std::vector<uint8_t>(table.begin(), table.begin() + 5), 0, 0},
        {"block cut", shortened, 0, 0},
        {"size field wrong", PackedTable(0x0407, "DE", small.Block(2)), 0, 0},
        {"packed size below the size field", PackedTable(0x0407, "DE", {0, 0}), 0, 0},
        {"expanded 50,000 bytes or more", PackedTable(0x0407, "DE", big.Block(bigSize)), 0, 0},
        {"empty image", PackedTable(0x0407, "", TTokenWriter().Block(0)), 0x0407, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TCustomMemoryStream src(c.Table.data(), static_cast<int64_t>(c.Table.size()));
        // Filled beforehand, so that a refusal has to empty the table and a success has to replace
        // what was there.
        TMessageTableWords words{1, 2, 3};
        EXPECT_EQ(LoadPackedTable(words, src), c.Language);
        EXPECT_EQ(words.size(), c.Words);
        // A refused table has no last word to look at.
        if (!words.empty()) {
            EXPECT_EQ(words.back(), 0xFFFF);
        }
    }
}

TEST(FindTableString, HandMadeImages)
{
    std::vector<uint8_t> image;
    PutEntry(image, 0, 0, {});                                                  // empty first entry
    // It has the same name as the string block after it, so the search must check the type as well
    // and step over the data unread.
    PutEntry(image, 5, 2, std::vector<uint8_t>(10, 0xAA));                      // a dialog: skipped
    // Block 2 comes before block 1, so the search cannot rely on ascending names.
    PutEntry(image, 6, 2, StringBlock({{0, u"sixteen"}, {15, u"a\nb"}}));       // 16..31
    PutEntry(image, 6, 1, StringBlock({{3, u"three"}, {4, u"\u00E9t\u00E9"}})); // 0..15
    // A second block 2 that has text for 17. The lookup of 17 still expects nothing, because the
    // first block with the name decides.
    PutEntry(image, 6, 2, StringBlock({{1, u"later block ignored"}}));
    auto words = WordsOf(image);
    // -13 has the same low four bits as 3, and dividing it by 16 gives 0 just as for 3. Without a
    // check of the sign it would find "three".
    struct Case {
        int32_t Number;
        const char* Text;
    } cases[] = {
        {16, "sixteen"}, {31, "a\r\nb"}, {3, "three"}, {4, "\xE9t\xE9"}, {17, ""}, {2, ""},
        {32, ""},        {-13, ""},      {-16, ""},    {0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindTableString(words, c.Number), c.Text) << c.Number;
    // Neither a table without words nor one with only the end mark may be read past its end.
    EXPECT_EQ(FindTableString({}, 16), "");
    EXPECT_EQ(FindTableString({0xFFFF}, 16), "");
}

TEST(FindTableString, MalformedImagesFindNothingAndStayInBounds)
{
    std::vector<uint8_t> good;
    PutEntry(good, 0, 0, {});
    PutEntry(good, 6, 2, StringBlock({{0, u"sixteen"}}));
    // Shows that the untouched image works, so the empty results below come from the change made
    // in each row.
    ASSERT_EQ(FindTableString(WordsOf(good), 16), "sixteen");

    // Works on a copy and writes the low byte first, so the good image can be used again for the
    // next row.
    auto patch32 = [](std::vector<uint8_t> img, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            img[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        return img;
    };
    auto patch16 = [](std::vector<uint8_t> img, size_t at, uint16_t v) {
        img[at] = static_cast<uint8_t>(v);
        img[at + 1] = static_cast<uint8_t>(v >> 8);
        return img;
    };
    struct Case {
        const char* What;
        std::vector<uint8_t> Image;
    };
    // The second entry starts at 32: data size at 32, header size at 36, first string length at
    // 64. A data size of 0xFFFFFFF0 plus the header of 32 wraps to 16 in 32 bits and would look
    // small. Cutting 20 bytes leaves "sixteen" itself intact, but the entry now reaches past the
    // end and must be refused as a whole.
    std::vector<Case> cases = {
        {"sizes below 8 stop the walk", patch32(patch32(good, 0, 0), 4, 4)},
        {"data size past the end", patch32(good, 32, 0xFFFFFFF0)},
        {"header size past the end", patch32(good, 36, 0x7FFFFFFF)},
        {"string length past the entry", patch16(good, 64, 0xFFFF)},
        {"image cut inside the entry", std::vector<uint8_t>(good.begin(), good.end() - 20)},
        {"image cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 50)},
        {"odd image length", std::vector<uint8_t>(good.begin(), good.begin() + 51)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(FindTableString(WordsOf(c.Image), 16), "");
    }
}
