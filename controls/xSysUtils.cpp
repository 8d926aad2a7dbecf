/*
 * Shortens a path for display by dropping folders from the left. FitFileNameToWidth splits off
 * drive and name, then lets RemoveFirstFolder shrink the folder part until the text fits.
 */
#include "controls/xSysUtils.h"

AnsiString AppRegistryKey;

void RemoveFirstFolder(WideString& path)
{
    if (path == u"\\") {
        path.clear();
        return;
    }
    bool rooted = !path.empty() && path[0] == u'\\';
    if (rooted)
        path.erase(0, 1);
    // Removes the mark of an earlier call so that the next real folder goes: "\...\b\c\" becomes
    // "\...\c\".
    if (!path.empty() && path[0] == u'.')
        path.erase(0, std::min<size_t>(4, path.size())); // an earlier "...\"
    size_t p = path.find(u'\\');
    if (p != WideString::npos)
        path = u"...\\" + path.substr(p + 1);
    else
        path.clear();
    if (rooted)
        path.insert(path.begin(), u'\\');
}

void FitFileNameToWidth(const WideString& fileName, const std::function<int(const WideString&)>& measure,
                        int maxWidth, WideString& result)
{
    result = fileName;
    size_t p = fileName.find_last_of(u"\\:");
    WideString folder = p == WideString::npos ? WideString() : fileName.substr(0, p + 1);
    WideString name = p == WideString::npos ? fileName : fileName.substr(p + 1);
    WideString drive;
    if (folder.size() >= 2 && folder[1] == u':') {
        drive = folder.substr(0, 2);
        folder.erase(0, 2);
    }
    while (!folder.empty() || !drive.empty()) {
        if (measure(result) <= maxWidth)
            return;
        // Once no real folder is left, the drive and the root go together. "C:\a\b\f.txt" passes
        // through "C:\...\b\f.txt", "C:\...\f.txt" and "...\f.txt" to "f.txt".
        if (folder == u"\\...\\") {
            drive.clear();
            folder = u"...\\";
        } else if (folder.empty()) {
            drive.clear();
        } else {
            RemoveFirstFolder(folder);
        }
        result = drive + folder + name;
    }
}
