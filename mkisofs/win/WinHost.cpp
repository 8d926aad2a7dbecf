#include "mkisofs/win/WinHost.h"

#include "mkisofs/TempName.h"

#include "rtl/LongPath.h"
#include "rtl/Platform.h"
#include "rtl/win/FileCalls.h"

#include <windows.h>

#include <algorithm>

namespace iso {

namespace {

std::string SystemText(DWORD code)
{
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring w = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(code);
    if (text)
        LocalFree(text);
    while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.'))
        w.pop_back();
    return WideToUtf8(std::u16string(w.begin(), w.end()));
}

std::string LastError() { return SystemText(GetLastError()); }

std::string Utf8(const std::wstring& w) { return WideToUtf8(std::u16string(w.begin(), w.end())); }

WideString Wide(const std::wstring& w) { return WideString(w.begin(), w.end()); }

Time FromFileTime(const FILETIME& ft)
{
    int64_t ticks = (int64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - 116444736000000000LL;
    int64_t seconds = ticks / 10000000, rest = ticks % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    return Time{seconds, static_cast<uint32_t>(rest * 100)};
}

// The wide path travels in the entry's opaque source text as raw UTF-16 units.
std::string Pack(const std::wstring& w) { return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t)); }
std::wstring Unpack(const std::string& s) { return std::wstring(reinterpret_cast<const wchar_t*>(s.data()), s.size() / sizeof(wchar_t)); }

class HandleReader : public Reader {
public:
    explicit HandleReader(HANDLE h) : FHandle(h) {}
    ~HandleReader() override { CloseHandle(FHandle); }
    int64_t Read(void* buffer, size_t count, std::string& error) override
    {
        DWORD got = 0;
        if (!ReadFile(FHandle, buffer, static_cast<DWORD>(std::min<size_t>(count, 1u << 30)), &got, nullptr)) {
            error = LastError();
            return -1;
        }
        return got;
    }

private:
    HANDLE FHandle;
};

bool IsNamed(const std::wstring& name, const wchar_t* what)
{
    return CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()), what, -1, TRUE) == CSTR_EQUAL;
}

HANDLE OpenRead(const std::wstring& path)
{
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

bool SetDeleteOnClose(HANDLE h, bool on)
{
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = on ? TRUE : FALSE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

std::wstring FinalPath(HANDLE h)
{
    const WideString path = Platform::FinalPathOf(h);
    return std::wstring(path.begin(), path.end());
}

// The file that 'given' names, links and other reparse points followed: the image replaces that
// file and leaves the links alone. False with the reason when the output exists and is no file
// on a disk (a folder, a device, a pipe) or is a link that can't be followed.
bool ResolveOutput(const std::wstring& given, std::wstring& path, std::string& error)
{
    path = given;
    DWORD own = GetFileAttributesW(given.c_str());
    bool link = own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT);
    HANDLE h = CreateFileW(given.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (!link)
            return true; // a new file, or one that creating the image reports on
        error = DisplayPath(given) + ": can't follow the link: " + LastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool file = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    // Where the file really is (Wine shows POSIX links as plain files, so this is asked always).
    std::wstring real = file ? FinalPath(h) : std::wstring();
    CloseHandle(h);
    if (!file) {
        error = DisplayPath(given) + ": not a regular file (a folder, device or pipe), which an image doesn't replace";
        return false;
    }
    if (!real.empty())
        path = real;
    else if (link) {
        error = DisplayPath(given) + ": can't follow the link";
        return false;
    }
    return true;
}

} // namespace

std::wstring ExtendedPath(const std::wstring& path)
{
    return longpath::LongFormOf(path, [](const std::wstring& given) {
        const WideString full = Platform::ExpandFileName(WideString(given.begin(), given.end()));
        return std::wstring(full.begin(), full.end());
    });
}

std::string DisplayPath(const std::wstring& extended) { return Utf8(longpath::PlainForm(extended)); }

WinHost::WinHost(std::wstring input, std::vector<std::wstring> leaveOut, const std::wstring& target)
    : FInput(ExtendedPath(input)), FLeaveOut(std::move(leaveOut))
{
    for (auto& p : FLeaveOut)
        p = ExtendedPath(p);
    std::wstring path = ExtendedPath(target);
    size_t slash = path.rfind(L'\\');
    std::wstring folder = path.substr(0, slash == std::wstring::npos ? 0 : slash);
    if (!folder.empty() && folder.back() == L':')
        folder += L'\\'; // a drive's root folder
    if (slash != std::wstring::npos && Identify(folder, FTargetFolder))
        FTargetName = path.substr(slash + 1);
}

bool WinHost::LeftOut(const std::wstring& name, const std::wstring& full, Sink& sink) const
{
    auto same = [](std::wstring_view a, std::wstring_view b) {
        return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
    };
    for (const auto& p : FLeaveOut)
        if (same(p, full)) {
            sink.Line("mkisofs: left out the image file itself: " + DisplayPath(full));
            return true;
        }
    // A killed run's temporary file of the same target.
    if (FAncestors.back() == FTargetFolder &&
        IsTemporaryOf(std::wstring_view(name), std::wstring_view(FTargetName), same)) {
        sink.Line("mkisofs: left out an earlier temporary image: " + DisplayPath(full));
        return true;
    }
    return false;
}

bool WinHost::Identify(const std::wstring& path, FolderId& id)
{
    id = FolderId{};
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (ok)
        id = FolderId{info.dwVolumeSerialNumber, uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    return ok;
}

bool WinHost::Scan(Entry& root, Sink& sink)
{
    std::wstring dir = FInput;
    while (dir.size() > 7 && dir.back() == L'\\' && dir[dir.size() - 2] != L':')
        dir.pop_back();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(dir.c_str(), GetFileExInfoStandard, &data)) {
        sink.Line("mkisofs: " + DisplayPath(dir) + ": " + LastError());
        return false;
    }
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        sink.Line("mkisofs: " + DisplayPath(dir) + ": not a folder");
        return false;
    }
    root.Modified = FromFileTime(data.ftLastWriteTime);
    root.Accessed = FromFileTime(data.ftLastAccessTime);
    root.Changed = root.Modified;
    root.Mode = 0755;
    FRoot = &root;
    FolderId id;
    Identify(dir, id);
    FAncestors.assign(1, id);
    return ScanDir(root, dir, sink);
}

bool WinHost::ScanDir(Entry& dir, const std::wstring& path, Sink& sink)
{
    std::wstring prefix = path.back() == L'\\' ? path : path + L"\\";
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileExW((prefix + L"*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return true;
        sink.Line("mkisofs: can't read folder " + DisplayPath(path) + ": " + LastError());
        return false;
    }
    std::vector<WIN32_FIND_DATAW> found;
    do {
        if (wcscmp(fd.cFileName, L".") != 0 && wcscmp(fd.cFileName, L"..") != 0)
            found.push_back(fd);
    } while (FindNextFileW(find, &fd));
    DWORD end = GetLastError();
    FindClose(find);
    if (end != ERROR_NO_MORE_FILES) {
        sink.Line("mkisofs: can't read folder " + DisplayPath(path) + ": " + SystemText(end));
        return false;
    }
    for (const auto& f : found) {
        std::wstring name = f.cFileName;
        std::wstring full = prefix + name;
        // The system's own folders at a drive root can't be read by users; they are no part of the data.
        if (&dir == FRoot && prefix.size() >= 3 && prefix.compare(prefix.size() - 2, 2, L":\\") == 0 &&
            (IsNamed(name, L"System Volume Information") || IsNamed(name, L"$RECYCLE.BIN"))) {
            sink.Line("mkisofs: skipped system folder " + DisplayPath(full));
            continue;
        }
        if (f.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            sink.Line("mkisofs: skipped reparse point (link or junction) " + DisplayPath(full));
            continue;
        }
        bool isDir = (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!isDir && LeftOut(name, full, sink))
            continue;
        auto e = std::make_unique<Entry>();
        e->Wide.assign(name.begin(), name.end());
        e->Name = WideToUtf8(e->Wide);
        e->Source = Pack(full);
        e->IsDir = isDir;
        e->Size = isDir ? 0 : (uint64_t(f.nFileSizeHigh) << 32 | f.nFileSizeLow);
        e->Modified = FromFileTime(f.ftLastWriteTime);
        e->Accessed = FromFileTime(f.ftLastAccessTime);
        e->Changed = e->Modified;
        e->Mode = isDir ? 0755 : (f.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
        e->Parent = &dir;
        if (isDir) {
            // A link that the system shows as a plain folder (Wine shows POSIX links so) can lead
            // back to a parent: that folder is left out instead of being walked forever.
            FolderId id;
            if (Identify(full, id) && std::find(FAncestors.begin(), FAncestors.end(), id) != FAncestors.end()) {
                sink.Line("mkisofs: skipped folder that leads back to one of its parents: " + DisplayPath(full));
                continue;
            }
            FAncestors.push_back(id);
            bool ok = ScanDir(*e, full, sink);
            FAncestors.pop_back();
            if (!ok)
                return false;
        } else {
            // Unreadable files fail now, before anything is written; the file is known again by its number.
            HANDLE h = OpenRead(full);
            BY_HANDLE_FILE_INFORMATION info{};
            if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) {
                sink.Line("mkisofs: can't read " + DisplayPath(full) + ": " + LastError());
                if (h != INVALID_HANDLE_VALUE)
                    CloseHandle(h);
                return false;
            }
            CloseHandle(h);
            e->Device = info.dwVolumeSerialNumber;
            e->Inode = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
        }
        dir.Children.push_back(std::move(e));
    }
    return true;
}

// What is read must be the file the scan found: a pipe, device or folder now under its name, or
// another file, is refused.
std::unique_ptr<Reader> WinHost::Open(const Entry& file, std::string& error)
{
    HANDLE h = OpenRead(Unpack(file.Source));
    if (h == INVALID_HANDLE_VALUE) {
        error = LastError();
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        info.dwVolumeSerialNumber != file.Device ||
        (uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow) != file.Inode) {
        CloseHandle(h);
        error = "replaced by something else since its folder was read";
        return nullptr;
    }
    return std::make_unique<HandleReader>(h);
}

WinTarget::~WinTarget() { Abort(); }

bool WinTarget::Create(const std::wstring& path, std::string& error)
{
    FGiven = ExtendedPath(path);
    if (!ResolveOutput(FGiven, FPath, error))
        return false;
    size_t slash = FPath.rfind(L'\\');
    std::wstring dir = FPath.substr(0, slash + 1), base = FPath.substr(slash + 1);
    // A name longer than the volume holds would fail only at the rename, after the whole image.
    // Asked through the folder's handle: by its root path, Wine reads the volume's label too and
    // complains on standard error where it can't.
    size_t limit = NameLimit;
    HANDLE folder = CreateFileW(dir.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder != INVALID_HANDLE_VALUE) {
        DWORD most = 0;
        if (GetVolumeInformationByHandleW(folder, nullptr, 0, nullptr, &most, nullptr, nullptr, 0) && most > 0)
            limit = most;
        CloseHandle(folder);
    }
    if (base.size() > limit) {
        error = DisplayPath(FGiven) + ": the name is " + std::to_string(base.size()) +
                " UTF-16 units long, and names on its volume hold at most " + std::to_string(limit);
        return false;
    }
    // The name is claimed exclusively; one that a killed run left is passed over. An image that will
    // replace another is never more open to others than the old one while it is written.
    HANDLE h = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < TemporaryAttempts && h == INVALID_HANDLE_VALUE; ++attempt) {
        FTemp = dir + TemporaryName<wchar_t>(base, TemporaryNumber(GetCurrentProcessId(), attempt));
        h = Platform::CreateNewLike(Wide(FPath), Wide(FTemp), GENERIC_WRITE | DELETE, 0,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (h == INVALID_HANDLE_VALUE) {
        error = "can't create the image " + DisplayPath(FGiven) + ": " + LastError();
        FTemp.clear();
        return false;
    }
    FHandle = h;
    // Ended from outside (a cancelled job), the process leaves no partial image behind.
    SetDeleteOnClose(h, true);
    return true;
}

bool WinTarget::Write(const void* data, size_t count, std::string& error)
{
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        DWORD n = 0;
        if (!WriteFile(FHandle, p, static_cast<DWORD>(std::min<size_t>(count, 1u << 30)), &n, nullptr) || n == 0) {
            error = "can't write the image " + DisplayPath(FGiven) + ": " + LastError();
            return false;
        }
        p += n;
        count -= n;
    }
    return true;
}

bool WinTarget::Commit(std::string& error)
{
    HANDLE h = FHandle;
    if (!Platform::FlushFile(h)) {
        error = "can't write the image " + DisplayPath(FGiven) + ": " + LastError();
        Abort();
        return false;
    }
    if (!SetDeleteOnClose(h, false)) {
        error = "can't keep the image " + DisplayPath(FGiven) + ": " + LastError();
        Abort();
        return false;
    }
    FHandle = nullptr;
    CloseHandle(h);
    // An old image hands its security (access lists) and attributes to the new one; the merge
    // failing leaves the old image as it was rather than a new one open to more users.
    const Platform::TReplaced replaced = Platform::FileReplaceKeeping(Wide(FTemp), Wide(FPath));
    const DWORD why = GetLastError();
    switch (replaced) {
    case Platform::TReplaced::Done: FTemp.clear(); return true;
    case Platform::TReplaced::NotReplaced:
        error = "can't replace the image " + DisplayPath(FGiven) + ": " + SystemText(why);
        break;
    case Platform::TReplaced::NotMoved:
        error = "can't rename the image to " + DisplayPath(FGiven) + ": " + SystemText(why);
        break;
    case Platform::TReplaced::OldGone:
        // The old image removed but the new one left under its temporary name: that file is the
        // only image there is.
        error = "can't rename the image to " + DisplayPath(FGiven) + ": " + SystemText(why) +
                "; the old image is gone, the new one is whole under " + DisplayPath(FTemp);
        FTemp.clear();
        return false;
    }
    Abort();
    return false;
}

void WinTarget::Abort()
{
    if (FHandle) {
        SetDeleteOnClose(FHandle, true);
        CloseHandle(FHandle);
        FHandle = nullptr;
    }
    if (!FTemp.empty()) {
        DeleteFileW(FTemp.c_str());
        FTemp.clear();
    }
}

} // namespace iso
