// For the stand-in programs that self-extractors start in tests: every file and folder below a
// folder as lines "D\t<path>" and "F\t<path>\t<size>\t<FNV-1a hash>", paths relative with '/'.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testfiles {

inline std::string Utf8(const std::wstring& w)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// FNV-1a, in steps over a file's pieces: enough to tell contents apart in a manifest.
constexpr uint64_t kFnvStart = 1469598103934665603ull;
inline uint64_t FnvAdd(uint64_t hash, const unsigned char* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}
inline uint64_t Fnv(const std::string& data)
{
    return FnvAdd(kFnvStart, reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

inline void TreeManifest(const std::wstring& root, std::vector<std::string>& lines, const std::wstring& rel = {})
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
            TreeManifest(root, lines, path);
            continue;
        }
        uint64_t hash = kFnvStart, size = 0;
        HANDLE h = CreateFileW((root + L"\\" + path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
        std::vector<unsigned char> buf(1 << 16);
        DWORD got = 0;
        while (h != INVALID_HANDLE_VALUE && ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) && got) {
            hash = FnvAdd(hash, buf.data(), got);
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

// The lines written to a file, one per line; false when it can't be made.
inline bool WriteLines(const wchar_t* name, const std::vector<std::string>& lines)
{
    FILE* out = _wfopen(name, L"wb");
    if (!out)
        return false;
    for (const auto& l : lines)
        std::fprintf(out, "%s\n", l.c_str());
    std::fclose(out);
    return true;
}

// A manifest read back: files and folders by path ("D" for a folder, "<size> <hash>" for a file)
// and the other lines by their tag ("cwd", "folder", "args").
struct TManifest {
    std::map<std::string, std::string> Tree;
    std::map<std::string, std::string> Tags;
};

inline TManifest ParseManifest(const std::string& text)
{
    TManifest m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string part;
        while (std::getline(ss, part, '\t'))
            f.push_back(part);
        if (f.size() == 2 && f[0] == "D")
            m.Tree[f[1]] = "D";
        else if (f.size() == 4 && f[0] == "F")
            m.Tree[f[1]] = f[2] + " " + f[3];
        else if (!f.empty())
            m.Tags[f[0]] = f.size() > 1 ? f[1] : std::string();
    }
    return m;
}

// A folder's files and folders as a stand-in program would list them there.
inline std::map<std::string, std::string> TreeOf(const std::wstring& root)
{
    std::vector<std::string> lines;
    TreeManifest(root, lines);
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return ParseManifest(text).Tree;
}

} // namespace testfiles
