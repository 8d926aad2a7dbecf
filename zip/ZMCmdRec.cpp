// The engine call protocol: the command record and file-spec records of one add.
#include "zip/ZMCmdRec.h"

#if __has_include("zip/ZMWrkr.h")
#include "zip/ZMWrkr.h"
// Switches on the second half of the file, which needs the full worker type. The record, date and
// file-spec functions build without it.
#define ZM_HAVE_WORKER 1
#endif

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The engine's true is DZ_TRUE, so a bool is mapped here and not simply converted.
constexpr int32_t Flag(bool value) { return value ? DZ_TRUE : 0; }

// The index is the bit number in the suffix set, so the order must not change. Slot 18 is blank
// because that bit stands for the worker's own suffix list.
const char* const StoreSuffixNames[27] = {"gif", "png", "z",   "zip", "zoo", "arc",  "lzh", "arj", "taz",
                                          "tgz", "lha", "rar", "ace", "cab", "gz",   "gzip", "jar", "exe",
                                          "",    "jpg", "jpeg", "7zp", "mp3", "wmv", "wma",  "dvr-ms", "avi"};
constexpr int AssExtBit = 18;

} // namespace

char* NewText(const AnsiString& text)
{
    // The extra byte from calloc is already zero and serves as the terminator. The block must go
    // back through free, not delete.
    char* p = static_cast<char*>(std::calloc(text.size() + 1, 1));
    if (!p)
        throw EOutOfMemory("Out of memory");
    std::memcpy(p, text.data(), text.size());
    return p;
}

// Takes the pointer by reference and clears it, so a second call finds null and does nothing.
void FreeText(char*& text)
{
    std::free(text);
    text = nullptr;
}

// The zero fill matters for clean-up: pointers not yet set are null, so FreeCommandRecord can take
// a record whose filling stopped halfway.
TZipCommandRecord* NewCommandRecord()
{
    auto* r = static_cast<TZipCommandRecord*>(std::calloc(1, sizeof(TZipCommandRecord)));
    if (!r)
        throw EOutOfMemory("Out of memory");
    return r;
}

// Packs the year from 1980 (7 bits), month and day into the high word, and hours, minutes and half
// seconds into the low word. For example 36526.5 is noon on 1 January 2000: the date is 20, 1, 1
// or 0x2821, the time 0x6000, and the result 0x28216000.
uint32_t DateTimeToDosDateTime(double value)
{
    // Written as a negated test so that NaN is refused as well. The upper limit keeps the
    // conversion to long in range.
    if (!(value >= 0) || value > 3000000)
        return 0;
    double whole = std::floor(value);
    long days = static_cast<long>(whole);
    long ms = std::lround((value - whole) * 86400000.0);
    // Rounding to milliseconds can reach a full day, which must carry into the date or the hour
    // would become 24.
    if (ms >= 86400000) {
        ms -= 86400000;
        ++days;
    }
    // Civil date from days since 1899-12-30 (days from 1970-01-01 shifted by 25569).
    long z = days - 25569 + 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    // Counts in 400-year blocks of 146097 days with years starting in March, so the leap day falls
    // last. Day 36526 gives doe 146037, yoe 399, doy 306 and mp 10, which is January 1; months 1
    // and 2 then move the year from 1999 to 2000.
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = yoe + era * 400;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    long d = doy - (153 * mp + 2) / 5 + 1;
    long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
    if (y < 1980 || y > 2107)
        return 0;
    long secs = ms / 1000;
    // Seconds are stored halved, so an odd second is rounded down: 59 becomes 29 and reads back as
    // 58.
    uint32_t time = static_cast<uint32_t>((secs / 3600) << 11 | ((secs / 60) % 60) << 5 | (secs % 60) / 2);
    uint32_t date = static_cast<uint32_t>((y - 1980) << 9 | m << 5 | d);
    return date << 16 | time;
}

// Starts from the record's recursion, encryption and password, then lets the marks in the text
// override them. For ">*.txt<abc", F is 2, the password is "abc" and L is 6, which leaves "*.txt".
// The out record must be zero-filled or hold texts from NewText, because its old texts are freed.
void ParseFileSpec(const TZipCommandRecord& record, const AnsiString& s, TFileSpecRecord& out)
{
    // 1-based positions as the rules are written: F first, L last character of the pattern.
    size_t L = s.size(), F = 1;
    out.Recurse = record.Recurse & 0xFFFF;
    if (!s.empty() && s[0] == '>') {
        out.Recurse = DZ_SPEC_TRUE;
        F = 2;
    } else if (!s.empty() && s[0] == '|') {
        out.Recurse = 0;
        F = F + 1;
    }
    out.Encrypt = record.Encrypt;
    FreeText(out.Password);
    if (record.Password && *record.Password)
        out.Password = NewText(record.Password);
    size_t lt = s.find('<');
    if (lt != AnsiString::npos) {
        size_t P = lt + 1;
        out.Encrypt = DZ_SPEC_TRUE;
        FreeText(out.Password);
        bool hasC = P < s.size();
        char C = hasC ? s[P] : 0;
        if (hasC && C != ' ') {
            out.Password = NewText(s.substr(P));
            L = P - 1;
        } else {
            // Nothing after "<" switches encryption off for this spec even when the record asks
            // for it: "a.txt<" has L reduced from 6 to 5 and loses the inherited password.
            out.Encrypt = 0;
            L = L - 1 - (hasC ? 1 : 0);
        }
    }
    out.Extra36 = nullptr;
    // The L >= F test guards the unsigned subtraction: a lone ">" has L 1 and F 2 and yields no
    // text, so FileSpec stays null.
    AnsiString text = (L >= F) ? Trim(s.substr(F - 1, L - F + 1)) : AnsiString();
    FreeText(out.FileSpec);
    if (!text.empty())
        out.FileSpec = NewText(text);
}

// Call this after FillCommandRecord, since ParseFileSpec copies Recurse, Encrypt and Password from
// the record.
void FillFileSpecs(TZipCommandRecord& record, const std::vector<AnsiString>& specs)
{
    record.SpecCount = static_cast<int32_t>(specs.size());
    if (specs.empty())
        return;
    auto* block = static_cast<TFileSpecRecord*>(std::calloc(specs.size(), sizeof(TFileSpecRecord)));
    if (!block)
        throw EOutOfMemory("Out of memory");
    // The block is attached before parsing, so if a spec throws, FreeCommandRecord still finds the
    // texts made so far.
    record.Specs = block;
    for (size_t i = 0; i < specs.size(); ++i)
        ParseFileSpec(record, specs[i], block[i]);
}

void FreeCommandRecord(TZipCommandRecord* r)
{
    if (!r)
        return;
    FreeText(r->ArchiveName);
    FreeText(r->Password);
    FreeText(r->StoreSuffixes);
    FreeText(r->TempDir);
    FreeText(r->ArchiveComment);
    FreeText(r->RootDir);
    if (r->Specs) {
        for (int32_t i = r->SpecCount - 1; i >= 0; --i) {
            FreeText(r->Specs[i].FileSpec);
            FreeText(r->Specs[i].Password);
            FreeText(r->Specs[i].Extra36);
        }
        std::free(r->Specs);
        r->Specs = nullptr;
    }
    // Slots that were not reached before a failed copy are still null from calloc, and FreeText
    // accepts them.
    if (r->Excludes) {
        for (int32_t i = 0; i < r->ExcludeCount; ++i)
            FreeText(r->Excludes[i]);
        std::free(r->Excludes);
        r->Excludes = nullptr;
    }
    std::free(r);
}

#ifdef ZM_HAVE_WORKER

// Bits 0 and 1 append ".gif:.png:". The worker's own suffixes come last whatever their bit
// position, and already end in ":".
void BuildStoreSuffixList(const TZMWorker& worker, uint32_t set, AnsiString& list)
{
    for (int bit = 0; bit < 27; ++bit)
        if (bit != AssExtBit && (set & (1u << bit)))
            list += AnsiString(".") + StoreSuffixNames[bit] + ":";
    if (set & (1u << AssExtBit))
        list += worker.FExtStoreSuffixes;
}

// Keeps the suffix text and its bit in step: empty input clears both, other input sets both.
// Commas, colons and semicolons all separate, so "exe;DLL" is stored as ".exe:.dll:".
void SetExtAddStoreSuffixes(TZMWorker& worker, const AnsiString& text)
{
    if (text.empty()) {
        worker.AddStoreSuffixes &= ~(1u << AssExtBit);
        worker.FExtStoreSuffixes.clear();
        return;
    }
    AnsiString out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find_first_of(",:;", i);
        AnsiString item = text.substr(i, j == AnsiString::npos ? AnsiString::npos : j - i);
        if (item.empty() || item[0] != '.')
            out += '.';
        out += item;
        if (j == AnsiString::npos)
            break;
        out += ':';
        i = j + 1;
        if (i == text.size()) { // a trailing separator ends an empty item
            break;
        }
    }
    if (out.empty() || out.back() != ':')
        out += ':';
    worker.FExtStoreSuffixes = LowerCase(out);
    worker.AddStoreSuffixes |= 1u << AssExtBit;
}

// Expects a fresh zero-filled record: absent texts are left null, and pointers are assigned
// without freeing older ones. It may throw halfway, and the caller then still has to free the
// record.
void FillCommandRecord(TZMWorker& w, const AnsiString& archiveName, TZipCommandRecord& r)
{
    auto has = [&](AddOptsEnum o) { return (w.AddOptions & AddOpt(o)) != 0; };
    if (!w.FZipComment.empty())
        r.ArchiveComment = NewText(w.FZipComment);
    if (has(AddArchiveOnly))
        r.ArchiveOnly = 1;
    if (has(AddResetArchive))
        r.ResetArchive = 1;
    if (!w.FSpecArgsExcl.empty()) {
        r.ExcludeCount = static_cast<int32_t>(w.FSpecArgsExcl.size());
        r.Excludes = static_cast<char**>(std::calloc(w.FSpecArgsExcl.size(), sizeof(char*)));
        if (!r.Excludes)
            throw EOutOfMemory("Out of memory");
        for (size_t i = 0; i < w.FSpecArgsExcl.size(); ++i)
            r.Excludes[i] = NewText(w.FSpecArgsExcl[i]);
    }
    if (w.HowToDelete == htdAllowUndo)
        r.HowToDelete = DZ_TRUE;
    if (w.CodePage == cpOEM)
        r.CodePage = 2;
    if (!w.TempFolder.empty())
        r.TempDir = NewText(w.TempFolder);
    r.Version = DZ_RECORD_VERSION;
    // The engine hands this pointer back to ZipCallback, so the worker must outlive the engine
    // call.
    r.Caller = &w;
    r.Handle = reinterpret_cast<void*>(w.FWindowHandle);
    r.Version2 = DZ_RECORD_VERSION;
    r.Quiet = DZ_TRUE;
    r.Callback = ZipCallback;
    r.Reserved108 = 0;
    AnsiString suffixes;
    BuildStoreSuffixList(w, w.AddStoreSuffixes, suffixes);
    if (!suffixes.empty()) {
        // Removes the last ":", which separates suffixes and must not end the list.
        suffixes.pop_back();
        r.StoreSuffixes = NewText(suffixes);
    }
    r.AddHidden = 0;
    r.Volume = Flag(has(AddVolume));
    r.Reserved40 = 0;
    r.DateFilter = Flag(has(AddFromDate));
    r.FromDate = DateTimeToDosDateTime(w.AddFrom);
    r.Level = w.AddCompLevel;
    r.Reserved64[1] = 0;
    // Grow is the inverse of the option, as are NoDirEntries and JunkDirNames below; setting
    // AddSafe turns it off.
    r.Grow = Flag(!has(AddSafe));
    r.Reserved96 = 0;
    r.Trace = Flag(w.Trace);
    r.Verbose = Flag(w.Verbose);
    // Trace implies verbose output, even if the worker did not ask for it.
    if (r.Trace && !w.Verbose)
        r.Verbose = DZ_TRUE;
    r.ForceDOS = Flag(has(AddForceDOS));
    r.LatestTime = Flag(has(AddZipTime));
    r.Move = Flag(has(AddMove));
    r.Freshen = Flag(has(AddFreshen));
    r.Update = Flag(has(AddUpdate));
    // Freshen and Update are not sent together; when both are chosen, Update wins.
    if (r.Freshen && r.Update)
        r.Freshen = 0;
    r.Encrypt = Flag(has(AddEncrypt));
    r.Recurse = Flag(has(AddRecurseDirs));
    r.AddHidden = Flag(has(AddHiddenFiles));
    r.NoDirEntries = Flag(!has(AddSeparateDirs));
    r.JunkDirNames = Flag(!has(AddDirNames));
    r.ArchiveName = NewText(archiveName);
    if (!w.Password.empty())
        r.Password = NewText(w.Password.substr(0, 81));
}

#endif
