// The program the stub starts after extraction: found among the extracted files, started by a name
// the system takes, waited for.
#include "Stub.h"

#include <shellapi.h>

namespace sfx {

namespace {

bool IsFileIn(const std::wstring& folder, const std::wstring& relative, std::wstring& full)
{
    std::string safe;
    if (!MakeSafeRelativePath(WToUtf8(relative), safe))
        return false;
    std::wstring w = Utf8ToW(safe);
    for (auto& c : w)
        if (c == L'/')
            c = L'\\';
    full = folder + L"\\" + w;
    const DWORD attr = GetFileAttributesW(longpath::LongForm(full).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

// The program is named relative to the extraction folder, quoted or not; what follows it are its arguments.
bool ResolveCommand(const std::wstring& folder, const std::wstring& command, std::wstring& program,
                    std::wstring& args)
{
    std::wstring cmd = command;
    while (!cmd.empty() && cmd.front() == L' ')
        cmd.erase(0, 1);
    if (!cmd.empty() && cmd.front() == L'"') {
        const size_t close = cmd.find(L'"', 1);
        const std::wstring name = cmd.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
        args = close == std::wstring::npos ? L"" : cmd.substr(close + 1);
        while (!args.empty() && args.front() == L' ')
            args.erase(0, 1);
        return IsFileIn(folder, name, program);
    }
    // Unquoted: the longest leading part that names an extracted file.
    for (size_t end = cmd.size(); end != std::wstring::npos && end > 0; end = cmd.rfind(L' ', end - 1)) {
        if (end < cmd.size() && cmd[end] != L' ')
            continue;
        if (IsFileIn(folder, cmd.substr(0, end), program)) {
            args = end < cmd.size() ? cmd.substr(end + 1) : L"";
            return true;
        }
        if (end == 0)
            break;
    }
    return false;
}

// A name the system starts a program by: its full path when that fits the system's limit of 259
// characters, else its short name (every part in its 8.3 form) when the volume has short names and
// that fits; empty when neither does.
std::wstring StartableName(const std::wstring& full)
{
    if (full.size() < MAX_PATH)
        return full;
    const std::wstring longForm = longpath::LongForm(full);
    std::wstring shortName(GetShortPathNameW(longForm.c_str(), nullptr, 0), L'\0');
    const DWORD n = shortName.empty()
                        ? 0
                        : GetShortPathNameW(longForm.c_str(), shortName.data(), static_cast<DWORD>(shortName.size()));
    if (n == 0 || n >= shortName.size())
        return {};
    shortName.resize(n);
    // Cut in place rather than copied. Under Wine, CreateProcessW reads the long name of a program past
    // the limit from a stack buffer it never fills; the start works only while that stack still holds
    // what GetShortPathNameW wrote there, which a copy here was seen to overwrite.
    shortName = longpath::PlainForm(std::move(shortName));
    return shortName.size() < MAX_PATH ? shortName : std::wstring();
}

} // namespace

bool RunCommand(const std::wstring& folder, int& exitCode, std::string& error)
{
    exitCode = 0;
    std::wstring found, args;
    if (!ResolveCommand(folder, AnsiToW(settings.CommandLine), found, args)) {
        error = "The program to start, " + WToUtf8(AnsiToW(settings.CommandLine)) +
                ", is not among the extracted files.";
        return false;
    }
    const std::wstring program = StartableName(found);
    if (program.empty()) {
        error = "The program " + WToUtf8(found) + " could not be started: its path is too long (" +
                WToUtf8(DecimalW(found.size())) + " characters, the system starts programs up to " +
                WToUtf8(DecimalW(MAX_PATH - 1)) + ").";
        return false;
    }
    const size_t dot = found.rfind(L'.');
    std::wstring ext = dot == std::wstring::npos ? L"" : found.substr(dot);
    CharUpperW(ext.data());
    HANDLE process = nullptr;
    if (ext == L".EXE" || ext == L".COM") {
        std::wstring line = L"\"" + program + L"\"" + (args.empty() ? L"" : L" " + args);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
            error = "The program " + WToUtf8(found) + " could not be started: " + SystemErrorText(GetLastError());
            return false;
        }
        CloseHandle(pi.hThread);
        process = pi.hProcess;
    } else {
        SHELLEXECUTEINFOW sei{};
        sei.cbSize = sizeof sei;
        sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
        sei.lpFile = program.c_str();
        sei.lpParameters = args.empty() ? nullptr : args.c_str();
        sei.lpDirectory = folder.c_str();
        sei.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&sei)) {
            error = "The file " + WToUtf8(found) + " could not be opened: " + SystemErrorText(GetLastError());
            return false;
        }
        process = sei.hProcess;
        if (!process)
            return true;
    }
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    exitCode = static_cast<int>(code);
    return true;
}

} // namespace sfx
