// Tessaly's whole job beside mkisofs.exe run directly with the same arguments (standard error to
// NUL, and on a pipe this program drains), under Wine:
//   tessaly_bench <Tessaly.exe> <mkisofs.exe> <input folder> <output image> <rounds>
// The direct run starts with the parameters Tessaly builds; the Tessaly run starts the program
// with its three arguments, presses Create and stops the clock when the success box shows.
// mkisofs's own run varies by tens of percent from run to run on a shared machine, so beside the
// wall times each run also splits off the tool's process lifetime (from the system's process
// times): what is left is the cost around the tool, which is what the front-end adds to.
#include "tessaly/MkIsoJob.h"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
WideString U(const wchar_t* s) { return reinterpret_cast<const char16_t*>(s); }

struct TRun {
    double Wall = 0; // seconds from the start (or the click) to the end (or the box)
    double Tool = 0; // seconds mkisofs.exe lived
};

double Lifetime(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(exited) - ticks(created)) / 1e7;
}

PROCESS_INFORMATION Start(const WideString& commandLine, HANDLE stdErr)
{
    std::wstring line(W(commandLine));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (stdErr) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdError = stdErr;
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, stdErr != nullptr, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi)) {
        fprintf(stderr, "cannot start: %ls (%lu)\n", line.c_str(), GetLastError());
        exit(2);
    }
    return pi;
}

// mkisofs.exe started directly, its standard error to NUL or (piped) to a pipe this program drains.
TRun Direct(const WideString& mkisofs, const WideString& params, bool piped)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, errEnd = nullptr;
    if (piped) {
        CreatePipe(&readEnd, &errEnd, &sa, 0);
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    } else {
        errEnd = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    }
    const auto start = Clock::now();
    PROCESS_INFORMATION pi = Start(u"\"" + mkisofs + u"\" " + params, errEnd);
    CloseHandle(errEnd);
    if (piped) {
        char block[257];
        DWORD n = 0;
        while (ReadFile(readEnd, block, sizeof block, &n, nullptr))
            ;
        CloseHandle(readEnd);
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    const double tool = Lifetime(pi.hProcess);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    if (code != 0) {
        fprintf(stderr, "mkisofs failed: %lu\n", code);
        exit(2);
    }
    return {seconds, tool};
}

struct TFind {
    DWORD pid;
    const wchar_t* cls;
    const wchar_t* text;
    HWND found;
};

BOOL CALLBACK FindTopProc(HWND w, LPARAM p)
{
    auto* f = reinterpret_cast<TFind*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    wchar_t cls[64] = {}, text[128] = {};
    GetClassNameW(w, cls, 64);
    GetWindowTextW(w, text, 128);
    if (pid == f->pid && IsWindowVisible(w) && wcscmp(cls, f->cls) == 0 && (!f->text || wcscmp(text, f->text) == 0)) {
        f->found = w;
        return FALSE;
    }
    return TRUE;
}

HWND FindTop(DWORD pid, const wchar_t* cls, const wchar_t* text)
{
    TFind f{pid, cls, text, nullptr};
    EnumWindows(FindTopProc, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

HWND ChildWithText(HWND parent, const wchar_t* text)
{
    for (HWND c = FindWindowExW(parent, nullptr, nullptr, nullptr); c; c = FindWindowExW(parent, c, nullptr, nullptr)) {
        wchar_t t[64] = {};
        GetWindowTextW(c, t, 64);
        if (wcscmp(t, text) == 0)
            return c;
        if (HWND inner = ChildWithText(c, text))
            return inner;
    }
    return nullptr;
}

// The process's visible box, looked up by its class alone: a light look that leaves Wine's server
// to the job being timed.
HWND FindBox(DWORD pid)
{
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w; w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid && IsWindowVisible(w))
            return w;
    }
    return nullptr;
}

// The tool process the front-end started, opened for its times once it shows up.
HANDLE ChildTool(DWORD parent)
{
    HANDLE found = nullptr;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap, &pe); ok && !found; ok = Process32NextW(snap, &pe))
        if (pe.th32ParentProcessID == parent && _wcsicmp(pe.szExeFile, L"mkisofs.exe") == 0)
            found = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pe.th32ProcessID);
    CloseHandle(snap);
    return found;
}

TRun ThroughTessaly(const WideString& tessaly, const WideString& input, const WideString& output)
{
    PROCESS_INFORMATION pi = Start(u"\"" + tessaly + u"\" \"" + input + u"\" \"" + output + u"\" BENCH", nullptr);
    HWND form = nullptr;
    while (!(form = FindTop(pi.dwProcessId, L"TxForm", L"Tessaly")))
        Sleep(10);
    HWND create = nullptr;
    while (!(create = ChildWithText(form, L"C&reate")))
        Sleep(10);
    // As a user would: pressed once the form has drawn itself and waits for input, so that the
    // program's own start-up (its first paint among it) stays out of the job's time.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_NORMAL, 15000, &ignored);
    WaitForInputIdle(pi.hProcess, 15000);
    const auto start = Clock::now();
    PostMessageW(create, BM_CLICK, 0, 0);
    HANDLE tool = nullptr;
    HWND box = nullptr;
    while (!(box = FindBox(pi.dwProcessId))) {
        // While the tool runs this program waits without a look: its looks would compete with the
        // tool for Wine's server, which the direct runs don't have to share.
        if (!tool && (tool = ChildTool(pi.dwProcessId)))
            WaitForSingleObject(tool, INFINITE);
        Sleep(1);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double toolSeconds = tool ? Lifetime(tool) : 0;
    if (tool)
        CloseHandle(tool);
    wchar_t text[256] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 256);
    if (U(text) != u"ISO image creation is complete successfully.") {
        fprintf(stderr, "Tessaly's job did not succeed: %ls\n", text);
        TerminateProcess(pi.hProcess, 1);
        exit(2);
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    while (IsWindow(box))
        Sleep(10);
    PostMessageW(form, WM_CLOSE, 0, 0);
    WaitForSingleObject(pi.hProcess, 15000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return {seconds, toolSeconds};
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 6) {
        fprintf(stderr, "usage: tessaly_bench Tessaly.exe mkisofs.exe input output rounds\n");
        return 2;
    }
    const WideString tessaly = U(argv[1]), mkisofs = U(argv[2]), input = U(argv[3]), output = U(argv[4]);
    const int rounds = _wtoi(argv[5]);
    const WideString params = MkIsoParameters(u"BENCH", output, input);
    // Directly with standard error to NUL, directly with it on a pipe read here, through Tessaly.
    const char* const names[3] = {"mkisofs.exe directly", "mkisofs.exe, error on a pipe", "through Tessaly.exe"};
    std::vector<double> walls[3], around[3];
    for (int round = 1; round <= rounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            const int which = (round + k) % 3; // nobody always goes first
            DeleteFileW(W(output));
            const TRun r = which == 2 ? ThroughTessaly(tessaly, input, output) : Direct(mkisofs, params, which == 1);
            walls[which].push_back(r.Wall);
            around[which].push_back(r.Wall - r.Tool);
            printf("round %d: %-30s %7.2f s wall, %7.3f s around the tool\n", round, names[which], r.Wall, r.Wall - r.Tool);
            fflush(stdout);
        }
    }
    DeleteFileW(W(output));
    printf("\nmedians (s)                       wall   around the tool\n");
    for (int i = 0; i < 3; ++i)
        printf("%-30s %8.2f %10.3f\n", names[i], Median(walls[i]), Median(around[i]));
    const double d = Median(walls[0]), t = Median(walls[2]);
    printf("wall through Tessaly vs direct: %+.1f%% (the tool's own run varies by more than this)\n", (t - d) / d * 100.0);
    const double added = Median(around[2]) - Median(around[0]);
    printf("front-end adds %.3f s around the tool, %.1f%% of the direct run (goal <= 5%%)\n", added, added / d * 100.0);
    return 0;
}
