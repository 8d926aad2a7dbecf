#include "kaveli/KaveliLogic.h"

#include "rtl/IniFiles.h"
#include "rtl/Platform.h"

namespace {
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool IsSlash(char c) { return c == '\\' || c == '/'; }
} // namespace

bool IsDriveKey(std::string_view key, char& drive)
{
    if (key.size() != 1 || !IsLetter(key[0]))
        return false;
    char c = Upper(key[0]);
    if (c < FirstDriveLetter || c > LastDriveLetter)
        return false;
    drive = c;
    return true;
}

WideString MakeRunValue(std::u16string_view exeName) { return u"\"" + WideString(exeName) + u"\" -restore"; }

bool IsRestoreSwitch(std::string_view arg) { return arg == "-restore"; }

AnsiString DriveItemText(std::string_view driveColon, std::string_view folder)
{
    return AnsiString(driveColon) + " -> " + AnsiString(folder);
}

bool ParseDriveItem(std::u16string_view item, char& drive, WideString& folder)
{
    if (item.size() < 6 || item[0] > 0x7F || item.substr(1, 5) != u": -> ")
        return false;
    drive = static_cast<char>(item[0]);
    folder = WideString(item.substr(6));
    return true;
}

std::optional<AnsiString> SavableFolder(std::u16string_view folder)
{
    std::optional<AnsiString> exact = WideToAnsiExact(folder);
    if (!exact || exact->empty() || !TIniFile::ValueReadsBack(*exact))
        return std::nullopt;
    return exact;
}

bool IsFullyQualified(std::string_view path)
{
    if (path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && IsSlash(path[2]))
        return true;
    // \\server\share: a server name must follow the two slashes.
    return path.size() >= 3 && IsSlash(path[0]) && IsSlash(path[1]) && !IsSlash(path[2]);
}

AnsiString ExpandPath(std::string_view path, std::string_view currentDir)
{
    if (path.empty())
        return {};
    AnsiString p(path);
    for (char& c : p)
        if (c == '/')
            c = '\\';
    AnsiString cur(currentDir);
    for (char& c : cur)
        if (c == '/')
            c = '\\';

    // Split into a root that ".." never climbs over and the rest.
    AnsiString root, rest;
    auto rootOf = [](const AnsiString& full, AnsiString& r, AnsiString& tail) {
        if (full.size() >= 2 && full[0] == '\\' && full[1] == '\\') {
            // \\server\share
            size_t server = full.find('\\', 2);
            size_t share = server == AnsiString::npos ? AnsiString::npos : full.find('\\', server + 1);
            r = full.substr(0, share);
            tail = share == AnsiString::npos ? AnsiString() : full.substr(share);
        } else {
            r = full.substr(0, 2); // "X:"
            tail = full.size() > 2 ? full.substr(2) : AnsiString();
        }
    };
    if (IsFullyQualified(p) || (p.size() >= 2 && p[0] == '\\' && p[1] == '\\')) {
        rootOf(p, root, rest);
    } else {
        AnsiString curRoot, curRest;
        rootOf(cur, curRoot, curRest);
        if (p.size() >= 2 && IsLetter(p[0]) && p[1] == ':') {
            // "X:name": relative to the current folder when it is on that drive, else to its root.
            root = AnsiString(1, Upper(p[0])) + ":";
            rest = (!curRoot.empty() && SameText(curRoot, root) ? curRest : AnsiString());
            rest.append("\\").append(p, 2);
            if (!curRoot.empty() && SameText(curRoot, root))
                root = curRoot;
        } else if (p[0] == '\\') {
            root = curRoot; // root of the current drive
            rest = p;
        } else {
            root = curRoot;
            rest = curRest;
            rest.append("\\").append(p);
        }
    }

    bool trailing = !rest.empty() && rest.back() == '\\' && rest.size() > 1;
    std::vector<AnsiString> parts;
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t end = rest.find('\\', pos);
        if (end == AnsiString::npos)
            end = rest.size();
        AnsiString part = rest.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    AnsiString out = root;
    for (const AnsiString& part : parts)
        out.append("\\").append(part);
    if (parts.empty() || trailing)
        out += "\\";
    return out;
}

// UTF-8 carries every name through whole: the expansion looks only at ASCII separators and dots.
WideString ExpandPath(std::u16string_view path, std::u16string_view currentDir)
{
    return Utf8ToWide(ExpandPath(WideToUtf8(path), WideToUtf8(currentDir)));
}

AnsiString MakeIniFileName(std::string_view appDataFolder, std::string_view exeName)
{
    AnsiString exe(exeName);
    size_t slash = exe.find_last_of("\\/:");
    size_t nameStart = slash == AnsiString::npos ? 0 : slash + 1;
    size_t dot = exe.rfind('.');
    AnsiString iniPath = (dot == AnsiString::npos || dot < nameStart) ? exe + ".ini" : exe.substr(0, dot) + ".ini";
    if (appDataFolder.empty())
        return iniPath;
    return AnsiString(appDataFolder) + iniPath.substr(nameStart);
}

// Through UTF-8, which keeps every name whole; the separators looked for are ASCII.
WideString MakeIniFileName(std::u16string_view appDataFolder, std::u16string_view exeName)
{
    return Utf8ToWide(MakeIniFileName(WideToUtf8(appDataFolder), WideToUtf8(exeName)));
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
        for (const TRestoreItem& item : plan)
            taken = taken || item.Drive == drive;
        if (taken)
            continue;
        AnsiString folder = ini.ReadString("DriveList", key, "");
        if (!IsFullyQualified(folder) || !isFolder(folder) || !isDriveFree(drive))
            continue;
        plan.push_back({drive, folder});
    }
    return plan;
}
