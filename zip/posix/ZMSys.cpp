// Native side of the zip component's system services: no windows, no cursor, no drives.
#include "zip/ZMSys.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Taken during static initialisation, so it names the thread that runs the program's start-up.
const std::thread::id MainThreadId = std::this_thread::get_id();

bool IsDir(const AnsiString& p)
{
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

namespace ZMSys {

bool IsMainThread() { return std::this_thread::get_id() == MainThreadId; }
void ProcessMessages() {}
intptr_t GetScreenCursor() { return 0; }
void SetScreenCursor(intptr_t) {}
intptr_t HourGlassCursor() { return -11; }

// A folder that exists counts as a fixed drive; anything else as no root.
uint32_t DriveTypeOf(const AnsiString& root) { return root.empty() || IsDir(root) ? DriveFixed : 1; }

AnsiString TempPath()
{
    const char* t = getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so s is never empty and back() is valid.
    AnsiString s = t && *t ? t : "/tmp";
    if (s.back() != '/')
        s += '/';
    return s;
}

AnsiString TempFileName(const AnsiString& folder, const AnsiString& prefix)
{
    AnsiString f = folder;
    if (!f.empty() && f.back() != '/' && f.back() != '\\')
        f += '/';
    // mkstemps needs the six X's directly before the suffix, whose length, 4, is passed along.
    // Folder "/tmp" and prefix "zipper" give "/tmp/zipXXXXXX.tmp", and the X's are replaced in
    // place.
    AnsiString templ = f + prefix.substr(0, 3) + "XXXXXX.tmp";
    int fd = mkstemps(templ.data(), 4);
    if (fd < 0)
        return {};
    // Only the descriptor is closed. The empty file stays and reserves the name, so the caller has
    // to remove it.
    close(fd);
    return templ;
}

AnsiString ApplicationTitle() { return "zip"; }
intptr_t ApplicationWindow() { return 0; }

int32_t ShowDialog(const AnsiString&, const AnsiString&, int32_t, uint16_t, AnsiString& password)
{
    password.clear();
    return 2; // no one to ask: cancel
}

AnsiString ExpandFileName(const AnsiString& name)
{
    if (name.empty() || name[0] == '/')
        return name;
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof(buf)))
        return name;
    // The name is joined as it stands; "." and ".." parts are not resolved.
    return AnsiString(buf) + "/" + name;
}

AnsiString ExpandUNCFileName(const AnsiString& name) { return ExpandFileName(name); }
// Bit 0 stands for drive A, so this reports C alone.
uint32_t GetLogicalDrives() { return 1u << ('C' - 'A'); }

bool GetVolumeInfo(const AnsiString&, AnsiString& label, bool& readOnly)
{
    label.clear();
    readOnly = false;
    return true;
}

bool FileExists(const AnsiString& name)
{
    struct stat st {};
    return stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int32_t FindFileAttr(const AnsiString& name)
{
    struct stat st {};
    if (stat(name.c_str(), &st) != 0)
        return -1;
    // These are the Windows attribute bits: 0x10 directory, 0x20 archive and, below, 0x01
    // read-only for a file this process may not write.
    int32_t a = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
    if (access(name.c_str(), W_OK) != 0)
        a |= 0x01;
    return a;
}

} // namespace ZMSys
