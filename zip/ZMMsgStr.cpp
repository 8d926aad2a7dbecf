/*
 * Finds message texts by number in string tables that are unpacked from LZ77 blocks into 16-bit
 * words. MessageText looks in the selected language first, then in the built-in table, which is
 * unpacked on first need, and lets a hook replace the result. Selecting a language searches the
 * packed tables for a name or id and unpacks the match. The tables and the current language are
 * shared by the whole process without locking, so selection and lookup must not overlap on
 * different threads.
 */
#include "zip/ZMMsgStr.h"

#include "rtl/Platform.h"
#include "zip/ZMDefMsgs.h"
#include "zip/ZMExtrLZ77.h"
#include "zip/ZMLangRes.h"
#include "zipformat/Bytes.h"

#include <cstring>

TMessageTextHook MessageTextHook;

namespace {

// Empty means not loaded; if loading fails it stays empty, and the next lookup that needs it tries
// again.
TMessageTableWords DefaultTableWords;
TMessageTableWords CurrentLanguageTable;
int32_t CurrentLanguageId = 0;
AnsiString CurrentLanguageName;

constexpr int32_t MaxExpandedTable = 50000;
constexpr uint16_t BuiltInLanguage = 0x0409;
constexpr const char* BuiltInLanguageInfo = "US: default";

using zipformat::Get16;

bool IsIdentChar(char c, bool first)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (!first && c >= '0' && c <= '9');
}

// Leading identifier characters of a table name, as they are (no blank skipping).
AnsiString LeadingIdentifier(std::string_view name)
{
    size_t i = 0;
    // Passes false even for the first character, so a table name may begin with a digit here,
    // unlike a token from LanguageToken.
    while (i < name.size() && IsIdentChar(name[i], false))
        ++i;
    return AnsiString(name.substr(0, i));
}

void LoadDefaultTable()
{
    if (DefaultMessageTableSize < 6 || Get16(DefaultMessageTable) != BuiltInLanguage)
        return;
    // The head holds language, packed size and name length, two bytes each. A name of 11 bytes and
    // 2000 packed bytes make 6 + 11 + 2000 = 2017, which must fit in the array before a stream is
    // laid over it.
    size_t whole = 6 + static_cast<size_t>(Get16(DefaultMessageTable + 4)) + Get16(DefaultMessageTable + 2);
    if (whole > DefaultMessageTableSize)
        return;
    TCustomMemoryStream source(DefaultMessageTable, static_cast<int64_t>(whole));
    try {
        LoadPackedTable(DefaultTableWords, source);
    } catch (const Exception&) {
        DefaultTableWords.clear();
    }
}

} // namespace

// Reads one table from the source's current position. Target is cleared first and filled only
// after a full expansion, so a return of 0 leaves it empty.
int32_t LoadPackedTable(TMessageTableWords& target, TStream& source)
{
    target.clear();
    uint8_t head[6];
    int64_t start = source.Position();
    if (source.Read(head, 6) != 6)
        return 0;
    int32_t language = Get16(head);
    int32_t packed = Get16(head + 2);
    int32_t nameLength = Get16(head + 4);
    if (source.Size() - start < 6 + nameLength + packed)
        return 0;
    if (packed < 4) // a block holds at least its size field
        return 0;
    source.Seek(nameLength, soCurrent);
    TMemoryStream expanded;
    if (ExpandLZ77(expanded, source, packed) != 0)
        return 0;
    int64_t size = expanded.Size();
    if (size >= MaxExpandedTable)
        return 0;
    // Rounds up to whole words and adds one for the terminator: 101 bytes need 51 + 1 = 52 words,
    // with the odd last byte padded by zero.
    target.assign(static_cast<size_t>((size + 1) / 2 + 1), 0);
    if (size > 0)
        std::memcpy(target.data(), expanded.Memory(), static_cast<size_t>(size));
    target.back() = 0xFFFF;
    return language;
}

// Strings are stored in blocks of 16. Number 10652 is in block 665 at index 12, and that block's
// resource id is 666, one higher.
AnsiString FindTableString(const TMessageTableWords& words, int32_t number)
{
    if (words.empty())
        return {};
    const int64_t last = static_cast<int64_t>(words.size()) - 1; // the 0xFFFF terminator
    const int32_t block = number / 16;
    const int32_t index = number - 16 * block;
    if (index < 0) // negative numbers have no block
        return {};
    int64_t p = 0;
    // Leaves room for the alignment step below and the header words up to p + 7 before the
    // terminator.
    while (last > p + 9) {
        // Entries start on 4-byte boundaries, so an odd word index moves up by one, 33 to 34.
        p = (p + 1) & ~int64_t{1};
        int64_t dataSize = words[p] | (static_cast<int64_t>(words[p + 1]) << 16);
        int64_t headerSize = words[p + 2] | (static_cast<int64_t>(words[p + 3]) << 16);
        // Also guarantees progress, since each accepted entry moves p on by at least 4 words.
        if (dataSize + headerSize < 8)
            return {};
        int64_t entryEnd = p + (dataSize + headerSize + 1) / 2;
        if (entryEnd > last) // header or data would run past the image
            return {};
        int64_t next = p + (dataSize + headerSize) / 2;
        // 0xFFFF marks a numeric type or name, and type 6 is a string table.
        if (words[p + 4] == 0xFFFF && words[p + 5] == 6 && words[p + 6] == 0xFFFF &&
            static_cast<int32_t>(words[p + 7]) - 1 == block) {
            int64_t d = p + headerSize / 2;
            for (int32_t k = 0; k < index; ++k) {
                if (d >= entryEnd)
                    return {};
                // Each string is a length word followed by that many units; an unused slot is a
                // single zero word and moves d by one.
                d += 1 + words[d];
            }
            if (d >= entryEnd)
                return {};
            int64_t n = words[d];
            // An empty slot counts as not found, which lets MessageText fall back to the built-in
            // table.
            if (n == 0 || d + 1 + n > entryEnd)
                return {};
            try {
                std::u16string units(static_cast<size_t>(n), u'\0');
                for (int64_t k = 0; k < n; ++k)
                    units[static_cast<size_t>(k)] = static_cast<char16_t>(words[static_cast<size_t>(d + 1 + k)]);
                AnsiString ansi = WideToAnsi(units);
                AnsiString text;
                text.reserve(ansi.size() + 8);
                for (char c : ansi) {
                    if (c == '\n')
                        text += '\r';
                    text += c;
                }
                return text;
            } catch (const std::exception&) {
                return {};
            }
        }
        p = next;
    }
    return {};
}

AnsiString MessageText(int32_t number)
{
    AnsiString text;
    if (!CurrentLanguageTable.empty())
        text = FindTableString(CurrentLanguageTable, number);
    if (text.empty()) {
        if (DefaultTableWords.empty())
            LoadDefaultTable();
        text = FindTableString(DefaultTableWords, number);
    }
    // The hook works on a copy, so leaving it empty keeps the text found so far.
    if (MessageTextHook) {
        AnsiString copy = text;
        MessageTextHook(number, copy);
        if (!copy.empty())
            text = std::move(copy);
    }
    if (text.empty())
        text = "Resource missing for " + IntToStr(number);
    return text;
}

AnsiString MessageTextFmt(int32_t number, std::initializer_list<TVarRec> args)
{
    return Format(MessageText(number), args);
}

// " de_at;x" gives "DE_AT". "1031" and "*" give an empty token, which sends the caller to its
// numeric branch.
AnsiString LanguageToken(std::string_view request)
{
    size_t i = 0;
    while (i < request.size() && request[i] == ' ')
        ++i;
    size_t b = i;
    while (i < request.size() && IsIdentChar(request[i], i == b))
        ++i;
    return UpperCase(request.substr(b, i - b));
}

// On a match, name and id receive the entry's own values and the stream is left at the entry's
// start, where LoadPackedTable expects it.
bool FindLanguageEntry(TStream& stream, AnsiString& name, int32_t& id)
{
    const int64_t size = stream.Size();
    int64_t pos = 0;
    stream.SetPosition(0);
    while (pos < size - 8) {
        uint8_t head[6];
        stream.ReadBuffer(head, 6);
        int32_t language = Get16(head);
        int32_t nameLength = Get16(head + 4);
        AnsiString entryName(static_cast<size_t>(nameLength), '\0');
        if (nameLength)
            stream.ReadBuffer(entryName.data(), nameLength);
        bool match;
        // An id below 0x400 names a primary language without its region: 7 matches 0x0407, because
        // 0x0407 & 0x3FF is 7.
        if (id != 0)
            match = language == id || (id < 0x400 && (language & 0x3FF) == id);
        else
            match = SameText(LeadingIdentifier(entryName), name);
        if (match) {
            name = entryName;
            id = language;
            stream.SetPosition(pos);
            return true;
        }
        pos += 6 + nameLength + Get16(head + 2);
        stream.SetPosition(pos);
    }
    return false;
}

AnsiString SelectMessageLanguageFrom(const AnsiString& request, TStream* languages)
{
    // Cleared before anything is checked, so each early return leaves the built-in language in
    // force.
    CurrentLanguageTable.clear();
    CurrentLanguageId = 0;
    CurrentLanguageName.clear();
    AnsiString token = LanguageToken(request);
    int32_t wanted = 0;
    if (token.size() < 2) {
        if (request == "*") {
            wanted = static_cast<int32_t>(Platform::GetUserDefaultLCID() & 0xFFFF);
        } else {
            int32_t value = 0;
            if (!TryStrToInt(request, value) || value < 1 || value > 0xFFFF)
                return {};
            wanted = value;
        }
    }
    if (token == "US" || wanted == BuiltInLanguage || !languages)
        return {};
    AnsiString name = token;
    int32_t id = wanted;
    if (!FindLanguageEntry(*languages, name, id))
        return {};
    TMessageTableWords table;
    int32_t loaded = LoadPackedTable(table, *languages);
    if (loaded == 0)
        return {};
    CurrentLanguageTable = std::move(table);
    CurrentLanguageId = loaded;
    CurrentLanguageName = name;
    return name;
}

AnsiString SelectMessageLanguage(const AnsiString& request)
{
    const void* data = nullptr;
    size_t size = 0;
    bool found = FindLanguageResource(data, size);
    if (!found)
        return SelectMessageLanguageFrom(request, nullptr);
    // The stream can be local because the chosen table is unpacked into its own memory.
    TCustomMemoryStream resource(data, static_cast<int64_t>(size));
    return SelectMessageLanguageFrom(request, &resource);
}

AnsiString LanguageInfo(int32_t index)
{
    if (index < 0)
        return BuiltInLanguageInfo;
    if (index == 0)
        return CurrentLanguageTable.empty() ? AnsiString(BuiltInLanguageInfo) : CurrentLanguageName;
    return {};
}

int32_t CurrentMessageLanguageId() { return CurrentLanguageId; }
