/*
 * Translates between the dialogs' option sets and strings and the forms the Windows common dialogs
 * expect, without calling the system itself. On the way in it builds flag words, the filter list
 * and the name buffer; on the way out it reads back two options and splits the returned buffer
 * into paths.
 */
#include "controls/xDialogsCore.h"

#include <algorithm>

namespace {
// Indexed by the bit number of TOpenOption, so the order must follow that enum; kBrowseFlags and
// kRootCSIDL follow theirs in the same way.
constexpr uint32_t kOptionFlags[22] = {
    0x1,      0x2,      0x4,       0x8,       0x10,      0x100,     0x200,     0x400,
    0x800,    0x1000,   0x2000,    0x4000,    0x8000,    0x10000,   0x20000,   0x40000,
    0x80000,  0x100000, 0x400000,  0x800000,  0x2000000, 0x10000000,
};
constexpr uint32_t kBrowseFlags[14] = {
    0x1000, 0x2000, 0x2, 0x8, 0x1, 0x4, 0x10, 0x4000, 0x80, 0x40, 0x100, 0x200, 0x8000, 0x20,
};
constexpr int kRootCSIDL[18] = {0, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 20, 21};
} // namespace

// Members 2 and 19, for example, give 0x4 | 0x800000, which with the Explorer bit makes 0x880004.
uint32_t OpenOptionsToFlags(TOpenOptions options)
{
    uint32_t flags = 0;
    for (unsigned n = 0; n < 22; ++n)
        if (options & (1u << n))
            flags |= kOptionFlags[n];
    return flags | kOfnExplorer;
}

TOpenOptions OptionsFromReturnedFlags(TOpenOptions options, uint32_t flags)
{
    // Both bits are cleared first, so an earlier value does not linger when the dialog returns
    // without it.
    options &= ~(OpenOption(ofReadOnly) | OpenOption(ofExtensionDifferent));
    if (flags & kOfnReadOnly)
        options |= OpenOption(ofReadOnly);
    if (flags & kOfnExtensionDifferent)
        options |= OpenOption(ofExtensionDifferent);
    return options;
}

WideString FilterToDialogString(const WideString& filter)
{
    if (filter.empty())
        return {};
    WideString s = filter;
    std::replace(s.begin(), s.end(), u'|', u'\0');
    // The first zero ends the last pattern; the second is the empty string that closes the list.
    s.push_back(u'\0');
    s.push_back(u'\0');
    return s;
}

int FileBufferChars(bool multiSelect) { return multiSelect ? kMultiFileChars : kSingleFileChars; }

std::vector<char16_t> MakeFileBuffer(const WideString& fileName, bool multiSelect)
{
    size_t max = size_t(FileBufferChars(multiSelect));
    std::vector<char16_t> buffer(max + 2, u'\0');
    // The dialog reads at most nMaxFile characters, its terminator included.
    size_t n = std::min(fileName.size(), max - 1);
    // With single selection a 300-character name is cut to 259, so the last of the 260 characters
    // stays zero.
    std::copy_n(fileName.begin(), n, buffer.begin());
    return buffer;
}

WideString FolderPartOf(const WideString& fileName)
{
    size_t p = fileName.find_last_of(u"\\:");
    return p == WideString::npos ? WideString() : fileName.substr(0, p + 1);
}

WideString ExtensionOf(const WideString& fileName)
{
    // Separators are searched too, so a dot in a folder name does not count: C:\a.b\file has no
    // extension.
    size_t p = fileName.find_last_of(u".\\:");
    if (p == WideString::npos || fileName[p] != u'.')
        return {};
    return fileName.substr(p);
}

WideString DialogDefaultExt(const WideString& defaultExt, const WideString& fileName)
{
    if (!defaultExt.empty())
        return defaultExt;
    WideString ext = ExtensionOf(fileName);
    return ext.empty() ? ext : ext.substr(1);
}

// With multiple selection, the parts C:\Dir, a.txt and b.txt become C:\Dir\a.txt and C:\Dir\b.txt.
// A lone part is returned as it stands.
std::vector<WideString> SplitDialogNames(const char16_t* buffer, size_t chars, bool multiSelect)
{
    std::vector<WideString> parts;
    size_t i = 0;
    while (i < chars && buffer[i]) {
        size_t start = i;
        while (i < chars && buffer[i])
            ++i;
        parts.emplace_back(buffer + start, i - start);
        ++i;
        if (!multiSelect)
            break;
    }
    if (parts.size() <= 1)
        return parts;
    WideString folder = parts[0];
    if (!folder.empty() && folder.back() != u'\\')
        folder.push_back(u'\\');
    std::vector<WideString> names;
    for (size_t k = 1; k < parts.size(); ++k) {
        const WideString& n = parts[k];
        bool absolute = (n.size() >= 2 && n[1] == u':') || (!n.empty() && n[0] == u'\\');
        names.push_back(absolute ? n : folder + n);
    }
    return names;
}

uint32_t BrowseFlagsToBif(TBrowserInfoFlags flags)
{
    uint32_t bif = 0;
    for (unsigned n = 0; n < 14; ++n)
        if (flags & (1u << n))
            bif |= kBrowseFlags[n];
    return bif;
}

int RootFolderCSIDL(TSHFolders folder) { return unsigned(folder) < 18 ? kRootCSIDL[folder] : -1; }

WideString NewFolderPathFor(const WideString& selectedPath, const WideString& name)
{
    WideString n = name;
    bool rooted = !n.empty() && n[0] == u'\\';
    bool ends = !selectedPath.empty() && selectedPath.back() == u'\\';
    if (!rooted && !ends)
        n.insert(n.begin(), u'\\');
    return selectedPath + n;
}
