// A console program that does what its arguments say, for the runner's and Tessaly's tests:
//   out HEX | err HEX            write these bytes to standard output / standard error
//   outrep N HEX | errrep N HEX  write them N times
//   hold FILE                    a later "progress" goes on (at most 99%) until FILE exists
//   progress STEP MS             " P.00% done" lines on standard error, P from STEP up in steps of
//                                STEP to 100, MS apart
//   handles                      "pipes: in=I out=O err=E" on both streams: 1 for each pipe
//   sleep MS                     wait
//   exit CODE                    end with this code (after everything else)
//   args FILE                    write the arguments it got, one per line in UTF-8, to FILE as
//                                CommandLineToArgvW splits them, and to FILE.crt as the C run-time
//                                library splits them for wmain
// Started with mkisofs's arguments (the first one begins with '-'), it reads its actions from
// stand-in.txt beside itself and writes those arguments to args.txt and crt-args.txt beside
// itself: a stand-in.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

std::string Narrow(const std::wstring& text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string Bytes(const std::wstring& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(Narrow(hex.substr(i, 2)), nullptr, 16));
    return out;
}

void Write(DWORD which, const std::string& bytes)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void WriteFileText(const std::wstring& name, const std::string& text)
{
    HANDLE f = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
}

bool Exists(const std::wstring& name) { return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring OwnFolder()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    return p.substr(0, p.find_last_of(L'\\') + 1);
}

std::vector<std::wstring> ScriptTokens(const std::wstring& file)
{
    std::vector<std::wstring> tokens;
    HANDLE f = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return tokens;
    char buffer[4096];
    DWORD n = 0;
    ReadFile(f, buffer, sizeof buffer, &n, nullptr);
    CloseHandle(f);
    std::wstring token;
    for (DWORD i = 0; i <= n; ++i) {
        const char c = i < n ? buffer[i] : ' ';
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
        } else {
            token += static_cast<wchar_t>(static_cast<unsigned char>(c));
        }
    }
    return tokens;
}

} // namespace

int wmain(int crtArgc, wchar_t** crtArgv)
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    const std::vector<std::wstring> crtArgs(crtArgv + 1, crtArgv + crtArgc);
    auto writeArgs = [](const std::wstring& file, const std::vector<std::wstring>& values) {
        std::string text;
        for (const auto& a : values)
            text += Narrow(a) + "\n";
        WriteFileText(file, text);
    };
    std::vector<std::wstring> actions = args;
    if (!args.empty() && !args[0].empty() && args[0][0] == L'-') {
        writeArgs(OwnFolder() + L"args.txt", args);
        writeArgs(OwnFolder() + L"crt-args.txt", crtArgs);
        actions = ScriptTokens(OwnFolder() + L"stand-in.txt");
    }
    int exitCode = 0;
    std::wstring holdFile;
    for (size_t i = 0; i < actions.size(); ++i) {
        const std::wstring& a = actions[i];
        auto next = [&] { return i + 1 < actions.size() ? actions[++i] : std::wstring(); };
        if (a == L"out")
            Write(STD_OUTPUT_HANDLE, Bytes(next()));
        else if (a == L"err")
            Write(STD_ERROR_HANDLE, Bytes(next()));
        else if (a == L"outrep" || a == L"errrep") {
            const int count = std::stoi(next());
            const std::string bytes = Bytes(next());
            std::string all;
            for (int k = 0; k < count; ++k)
                all += bytes;
            Write(a == L"outrep" ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, all);
        } else if (a == L"progress") {
            const int step = std::stoi(next());
            const DWORD pause = static_cast<DWORD>(std::stoi(next()));
            for (int p = step;; p += step) {
                const bool holding = !holdFile.empty() && !Exists(holdFile);
                if (!holdFile.empty() && !holding)
                    break;
                const int shown = holding && p > 99 ? 99 : p > 100 ? 100 : p;
                Write(STD_ERROR_HANDLE, " " + std::to_string(shown) + ".00% done, estimate finish soon\n");
                if (p >= 100 && !holding)
                    break;
                Sleep(pause);
            }
        } else if (a == L"hold")
            holdFile = next();
        else if (a == L"handles") {
            // Which standard handles are pipes (Wine puts its own handles where we pass none).
            auto pipe = [](DWORD which) { return GetFileType(GetStdHandle(which)) == FILE_TYPE_PIPE ? "1" : "0"; };
            const std::string line = std::string("pipes: in=") + pipe(STD_INPUT_HANDLE) + " out=" +
                                     pipe(STD_OUTPUT_HANDLE) + " err=" + pipe(STD_ERROR_HANDLE) + "\n";
            Write(STD_OUTPUT_HANDLE, line);
            Write(STD_ERROR_HANDLE, line);
        } else if (a == L"sleep")
            Sleep(static_cast<DWORD>(std::stoi(next())));
        else if (a == L"exit")
            exitCode = std::stoi(next());
        else if (a == L"args") {
            const std::wstring file = next();
            writeArgs(file, args);
            writeArgs(file + L".crt", crtArgs);
        }
    }
    LocalFree(argv);
    return exitCode;
}
