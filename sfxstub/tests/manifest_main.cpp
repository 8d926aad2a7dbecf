// Started by a test self-extractor: writes its current folder and every file and folder below it
// (relative name, size, FNV-1a hash) to the file named by its first argument, then exits with 7.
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
    HANDLE f = FindFirstFileW((root + L"\\" + rel + (rel.empty() ? L"*" : L"/*")).c_str(), &fd);
    if (f == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = rel.empty() ? name : rel + L"/" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            lines.push_back("D\t" + Utf8(path));
            Walk(root, path, lines);
            continue;
        }
        uint64_t hash = 1469598103934665603ull, size = 0;
        HANDLE h = CreateFileW((root + L"\\" + path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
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
        lines.push_back("F\t" + Utf8(path) + tail);
    } while (FindNextFileW(f, &fd));
    FindClose(f);
}

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 3;
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    std::vector<std::string> lines;
    lines.push_back("cwd\t" + Utf8(cwd));
    std::wstring args;
    for (int i = 2; i < argc; ++i)
        args += (i > 2 ? L" " : L"") + std::wstring(argv[i]);
    lines.push_back("args\t" + Utf8(args));
    Walk(cwd, L"", lines);
    FILE* out = _wfopen(argv[1], L"wb");
    if (!out)
        return 4;
    for (const auto& l : lines)
        std::fprintf(out, "%s\n", l.c_str());
    std::fclose(out);
    return 7;
}
