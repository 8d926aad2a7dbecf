/*
 * Builds and takes apart the texts that carry a drive mapping between the dialog, the settings
 * file and the logon start. Some helpers share a format, so a change to one needs the same change
 * in its partner. Path handling is written once as templates, and thin overloads pass char or
 * UTF-16 text to it. PlanRestore joins the pieces: it filters keys through IsDriveKey, then
 * folders by length, form and two callbacks. No state is kept between calls.
 */
#include "kaveli/KaveliLogic.h"

#include "rtl/IniFiles.h"
#include "rtl/Platform.h"

namespace {
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
} // namespace

bool IsDriveKey(std::string_view key, char& drive)
{
    // The drive argument is written only on success: "e" gives 'E', while "C" and "DE" return
    // false and leave it alone.
    if (key.size() != 1 || !IsLetter(key[0]))
        return false;
    char c = Upper(key[0]);
    if (c < FirstDriveLetter || c > LastDriveLetter)
        return false;
    drive = c;
    return true;
}

WideString MakeRunValue(std::u16string_view exeName) { return u"\"" + WideString(exeName) + u"\" -restore"; }

// Must match the switch MakeRunValue writes after the quoted path. The comparison is
// case-sensitive, so "-Restore" doesn't count.
bool IsRestoreSwitch(std::string_view arg) { return arg == "-restore"; }

AnsiString DriveItemText(std::string_view driveColon, std::string_view folder)
{
    // ParseDriveItem looks for this exact ": -> " after the letter, so the two change together. An
    // empty folder gives just the prefix, to which RefreshDrives adds the wide name.
    return AnsiString(driveColon) + " -> " + AnsiString(folder);
}

bool ParseDriveItem(std::u16string_view item, char& drive, WideString& folder)
{
    // Six units are the bare prefix "E: -> ", so an empty folder is accepted. The ASCII test keeps
    // the cast to char below from changing the unit; whether it is a letter isn't checked here.
    if (item.size() < 6 || item[0] > 0x7F || item.substr(1, 5) != u": -> ")
        return false;
    drive = static_cast<char>(item[0]);
    folder = WideString(item.substr(6));
    return true;
}

std::optional<AnsiString> SavableFolder(std::u16string_view folder)
{
    std::optional<AnsiString> exact = WideToAnsiExact(folder);
    // The size is taken after conversion, so the limit counts code page bytes, the same measure
    // PlanRestore applies on reading.
    if (!exact || exact->empty() || exact->size() > MaxFolderLength || !TIniFile::ValueReadsBack(*exact))
        return std::nullopt;
    return exact;
}


namespace {

// The path routines work on names as the system holds them, a code page's bytes or UTF-16 units
// alike: they look only at ASCII separators, dots and drive letters, and keep every other unit as
// it is (an unpaired surrogate, legal in a file name, included).
template <class C>
bool IsLetterT(C c)
{
    return (c >= C('A') && c <= C('Z')) || (c >= C('a') && c <= C('z'));
}
template <class C>
C UpperT(C c)
{
    return c >= C('a') && c <= C('z') ? C(c - 32) : c;
}
template <class C>
bool IsSlashT(C c)
{
    return c == C('\\') || c == C('/');
}
template <class C>
bool SameAscii(std::basic_string_view<C> a, std::basic_string_view<C> b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperT(a[i]) != UpperT(b[i]))
            return false;
    return true;
}

template <class C>
bool IsFullyQualifiedT(std::basic_string_view<C> path)
{
    // The slash after the colon is required: "C:work" depends on the current folder and fails.
    if (path.size() >= 3 && IsLetterT(path[0]) && path[1] == C(':') && IsSlashT(path[2]))
        return true;
    // \\server\share: a server name must follow the two slashes.
    return path.size() >= 3 && IsSlashT(path[0]) && IsSlashT(path[1]) && !IsSlashT(path[2]);
}

template <class C>
std::basic_string<C> ExpandPathT(std::basic_string_view<C> path, std::basic_string_view<C> currentDir)
{
    using Str = std::basic_string<C>;
    constexpr C bs = C('\\');
    // The branches below read p[0], so empty input has to leave here.
    if (path.empty())
        return {};
    Str p(path);
    for (C& c : p)
        if (c == C('/'))
            c = bs;
    Str cur(currentDir);
    for (C& c : cur)
        if (c == C('/'))
            c = bs;

    // Split into a root that ".." never climbs over and the rest.
    Str root, rest;
    // Splits "\\srv\share\x" into "\\srv\share" and "\x", and "C:\x" into "C:" and "\x". A server
    // without a share becomes all root, with an empty tail.
    auto rootOf = [](const Str& full, Str& r, Str& tail) {
        if (full.size() >= 2 && full[0] == bs && full[1] == bs) {
            // \\server\share
            size_t server = full.find(bs, 2);
            size_t share = server == Str::npos ? Str::npos : full.find(bs, server + 1);
            r = full.substr(0, share);
            tail = share == Str::npos ? Str() : full.substr(share);
        } else {
            r = full.substr(0, 2); // "X:"
            tail = full.size() > 2 ? full.substr(2) : Str();
        }
    };
    // Anything starting with two backslashes is taken as it stands, even a form IsFullyQualifiedT
    // rejects, so it is never joined to the current folder.
    if (IsFullyQualifiedT<C>(p) || (p.size() >= 2 && p[0] == bs && p[1] == bs)) {
        rootOf(p, root, rest);
    } else {
        Str curRoot, curRest;
        rootOf(cur, curRoot, curRest);
        if (p.size() >= 2 && IsLetterT(p[0]) && p[1] == C(':')) {
            // "X:name": relative to the current folder when it is on that drive, else to its root.
            root = Str{UpperT(p[0]), C(':')};
            // A network current folder has a root longer than two units, so it never matches a
            // drive. With "C:\work" current, "c:a" becomes "C:\work\a" and "D:a" becomes "D:\a".
            const bool sameDrive = !curRoot.empty() && SameAscii<C>(curRoot, root);
            rest = sameDrive ? curRest : Str();
            rest.append(1, bs).append(p, 2);
            if (sameDrive)
                root = curRoot;
        } else if (p[0] == bs) {
            root = curRoot; // root of the current drive
            rest = p;
        } else {
            root = curRoot;
            rest = curRest;
            rest.append(1, bs).append(p);
        }
    }

    // Noted before the split, which drops empty parts and with them the final backslash.
    bool trailing = !rest.empty() && rest.back() == bs && rest.size() > 1;
    std::vector<Str> parts;
    size_t pos = 0;
    // The end position is visited too; it gives an empty part, which is skipped, and pos then
    // passes the end.
    while (pos <= rest.size()) {
        size_t end = rest.find(bs, pos);
        if (end == Str::npos)
            end = rest.size();
        Str part = rest.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == Str(1, C('.')))
            continue;
        if (part == Str(2, C('.'))) {
            // With no part left ".." is dropped, so "C:\..\x" gives "C:\x".
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    Str out = root;
    for (const Str& part : parts)
        out.append(1, bs).append(part);
    // A bare root needs its backslash, since "C:" alone would mean the current folder on that
    // drive. One test covers both cases, so the backslash isn't doubled.
    if (parts.empty() || trailing)
        out += bs;
    return out;
}

template <class C>
std::basic_string<C> MakeIniFileNameT(std::basic_string_view<C> appDataFolder, std::basic_string_view<C> exeName)
{
    using Str = std::basic_string<C>;
    const Str exe(exeName);
    // The closing zero is needed: find_last_of and the append of ini below take these arrays as
    // zero-terminated strings.
    const C separators[] = {C('\\'), C('/'), C(':'), C(0)};
    const C ini[] = {C('.'), C('i'), C('n'), C('i'), C(0)};
    size_t slash = exe.find_last_of(separators);
    size_t nameStart = slash == Str::npos ? 0 : slash + 1;
    size_t dot = exe.rfind(C('.'));
    // A dot before the name belongs to a folder: "C:\my.dir\tool" becomes "C:\my.dir\tool.ini",
    // not "C:\my.ini".
    Str iniPath = (dot == Str::npos || dot < nameStart) ? exe + ini : exe.substr(0, dot) + ini;
    if (appDataFolder.empty())
        return iniPath;
    // Only text after nameStart was changed, so the index still fits iniPath.
    return Str(appDataFolder) + iniPath.substr(nameStart);
}

} // namespace

bool IsFullyQualified(std::string_view path) { return IsFullyQualifiedT(path); }

AnsiString ExpandPath(std::string_view path, std::string_view currentDir) { return ExpandPathT(path, currentDir); }

WideString ExpandPath(std::u16string_view path, std::u16string_view currentDir)
{
    return ExpandPathT(path, currentDir);
}

AnsiString MakeIniFileName(std::string_view appDataFolder, std::string_view exeName)
{
    return MakeIniFileNameT(appDataFolder, exeName);
}

WideString MakeIniFileName(std::u16string_view appDataFolder, std::u16string_view exeName)
{
    return MakeIniFileNameT(appDataFolder, exeName);
}

std::vector<TRestoreItem> PlanRestore(const TIniFile& ini, const std::function<bool(const AnsiString&)>& isFolder,
                                      const std::function<bool(char)>& isDriveFree)
{
    std::vector<TRestoreItem> plan;
    for (const AnsiString& key : ini.ReadSection("DriveList")) {
        char drive = 0;
        if (!IsDriveKey(key, drive))
            continue;
        bool taken = false;
        // Keys "e" and "E" name the same drive. Only planned items count, so if the first was
        // rejected for its folder, the second can still be used.
        for (const TRestoreItem& item : plan)
            taken = taken || item.Drive == drive;
        if (taken)
            continue;
        AnsiString folder = ini.ReadString("DriveList", key, "");
        // The callbacks run last, on folders that passed the length and form tests.
        if (folder.size() > MaxFolderLength || !IsFullyQualified(folder) || !isFolder(folder) || !isDriveFree(drive))
            continue;
        plan.push_back({drive, folder});
    }
    return plan;
}
