// The stub's extraction folder: the chosen one made with its parents, or a private one in the
// user's temp folder.
#include "Stub.h"

namespace sfx {

std::wstring FullPath(const std::wstring& path)
{
    // Called with no buffer, the function returns the size needed including the terminating null;
    // the second call returns the length without it, so the resize to m drops the terminator.
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (!n)
        return path;
    std::wstring full(n, L'\0');
    const DWORD m = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(m);
    // Stopping at three characters keeps the slash of a drive root: "C:\out\" becomes "C:\out",
    // but "C:\" stays.
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    return full;
}

std::wstring Expand(const std::wstring& text)
{
    if (!(settings.Options & SFXOpt(soExpandVariables)))
        return text;
    std::wstring out(32768, L'\0');
    const DWORD n = ExpandEnvironmentStringsW(text.c_str(), out.data(), static_cast<DWORD>(out.size()));
    // A result too long for the buffer gives back the text unexpanded rather than cut off.
    if (!n || n > out.size())
        return text;
    // n counts the terminating null, which the string must not hold.
    out.resize(n - 1);
    return out;
}

bool CreateFolderPath(const std::wstring& folder)
{
    const DWORD attr = GetFileAttributesW(folder.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES)
        return (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const size_t cut = folder.find_last_of(L"\\/");
    // Parents are made first, down to the drive: "C:\a\b" cuts at 4 and recurses into "C:\a",
    // which cuts at 2 and stops there.
    if (cut != std::wstring::npos && cut > 2 && !CreateFolderPath(folder.substr(0, cut)))
        return false;
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// A new folder under the user's temp folder that nobody else can have prepared.
std::wstring CreatePrivateTempFolder()
{
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (!n || n > MAX_PATH)
        return {};
    LARGE_INTEGER counter;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QueryPerformanceCounter(&counter);
        const unsigned long long tag = (static_cast<unsigned long long>(counter.QuadPart) * 2654435761ull) ^
                                       (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) ^ attempt;
        wchar_t name[40];
        // Folding the upper half into the lower gives the 32 bits that eight hex digits show.
        wsprintfW(name, L"qsfx%08lx", static_cast<unsigned long>(tag ^ (tag >> 32)));
        const std::wstring folder = FullPath(std::wstring(temp) + name);
        // Creation fails on a name already present, so success means this call made the folder; a
        // taken name leads to another attempt.
        if (CreateDirectoryW(folder.c_str(), nullptr))
            return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
    return {};
}

} // namespace sfx
