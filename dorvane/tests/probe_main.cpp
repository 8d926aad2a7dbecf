// Stands in for the program a self-extractor starts: writes the folder it was started in, its own
// folder and every file and folder below its own folder (relative name, size, FNV-1a hash) to the file
// named by DORVANE_PROBE_OUT, then exits with 42 so that the caller can see the code passed on.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

static std::string Utf8(const std::wstring& w)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

static void Walk(const std::wstring& root, const std::wstring& rel, std::vector<std::string>& lines)
{
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((root + L"\\" + rel + (rel.empty() ? L"*" : L"\\*")).c_str(), &fd);
    if (f == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = rel.empty() ? name : rel + L"\\" + name;
        std::string shown = Utf8(path);
        for (auto& c : shown)
            if (c == '\\')
                c = '/';
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            lines.push_back("D\t" + shown);
            Walk(root, path, lines);
            continue;
        }
        uint64_t hash = 1469598103934665603ull, size = 0;
        HANDLE h = CreateFileW((root + L"\\" + path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
        std::vector<unsigned char> buf(1 << 16);
        DWORD got = 0;
        while (h != INVALID_HANDLE_VALUE && ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) && got) {
            for (DWORD i = 0; i < got; ++i)
                hash = (hash ^ buf[i]) * 1099511628211ull;
            size += got;
        }
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        char tail[64];
        std::snprintf(tail, sizeof tail, "\t%llu\t%016llx", static_cast<unsigned long long>(size),
                      static_cast<unsigned long long>(hash));
        lines.push_back("F\t" + shown + tail);
    } while (FindNextFileW(f, &fd));
    FindClose(f);
}

int wmain()
{
    wchar_t out[MAX_PATH * 2] = {};
    if (!GetEnvironmentVariableW(L"DORVANE_PROBE_OUT", out, MAX_PATH * 2))
        return 3;
    wchar_t cwd[MAX_PATH * 2] = {}, self[MAX_PATH * 2] = {};
    GetCurrentDirectoryW(MAX_PATH * 2, cwd);
    GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    std::wstring folder = self;
    folder = folder.substr(0, folder.rfind(L'\\'));
    std::vector<std::string> lines{"cwd\t" + Utf8(cwd), "folder\t" + Utf8(folder)};
    Walk(folder, L"", lines);
    FILE* f = _wfopen(out, L"wb");
    if (!f)
        return 4;
    for (auto& l : lines)
        std::fprintf(f, "%s\n", l.c_str());
    std::fclose(f);
    return 42;
}
