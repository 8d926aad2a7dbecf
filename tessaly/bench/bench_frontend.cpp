// Tessaly's whole job beside mkisofs.exe run directly with the same arguments (standard error to
// NUL, and on a pipe this program drains), under Wine:
//   tessaly_bench <Tessaly.exe> <mkisofs.exe> <input folder> <output image> <rounds>
// The direct run starts with the parameters Tessaly builds; the Tessaly run starts the program
// with its three arguments, presses Create and stops the clock when the success box shows.
#include "tessaly/MkIsoJob.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
WideString U(const wchar_t* s) { return reinterpret_cast<const char16_t*>(s); }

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
double Direct(const WideString& mkisofs, const WideString& params, bool piped)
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
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    if (code != 0) {
        fprintf(stderr, "mkisofs failed: %lu\n", code);
        exit(2);
    }
    return seconds;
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

double ThroughTessaly(const WideString& tessaly, const WideString& input, const WideString& output)
{
    PROCESS_INFORMATION pi = Start(u"\"" + tessaly + u"\" \"" + input + u"\" \"" + output + u"\" BENCH", nullptr);
    HWND form = nullptr;
    while (!(form = FindTop(pi.dwProcessId, L"TxForm", L"Tessaly")))
        Sleep(10);
    HWND create = nullptr;
    while (!(create = ChildWithText(form, L"C&reate")))
        Sleep(10);
    const auto start = Clock::now();
    PostMessageW(create, BM_CLICK, 0, 0);
    HWND box = nullptr;
    while (!(box = FindTop(pi.dwProcessId, L"#32770", nullptr)))
        Sleep(1);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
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
    return seconds;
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
    std::vector<double> times[3];
    for (int round = 1; round <= rounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            const int which = (round + k) % 3; // nobody always goes first
            DeleteFileW(W(output));
            const double t = which == 2 ? ThroughTessaly(tessaly, input, output) : Direct(mkisofs, params, which == 1);
            times[which].push_back(t);
            printf("round %d: %-30s %7.2f s\n", round, names[which], t);
            fflush(stdout);
        }
    }
    DeleteFileW(W(output));
    printf("\nmedian wall (s)\n");
    for (int i = 0; i < 3; ++i)
        printf("%-30s %8.2f\n", names[i], Median(times[i]));
    const double d = Median(times[0]), t = Median(times[2]);
    printf("front-end adds %.1f%% over the direct run (goal <= 5%%)\n", (t - d) / d * 100.0);
    return 0;
}
