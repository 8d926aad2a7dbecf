// mkisofs.exe: arguments by the standard Windows rules (CommandLineToArgvW), lines on standard
// error in the console's Unicode or, through a pipe, the system code page.
#include "mkisofs/Image.h"
#include "mkisofs/win/WinHost.h"

#include "rtl/Platform.h"

#include <windows.h>
#include <shellapi.h>

namespace {

class StderrSink : public iso::Sink {
public:
    StderrSink() : FHandle(GetStdHandle(STD_ERROR_HANDLE))
    {
        DWORD mode;
        // GetConsoleMode fails on a handle that is no console, such as a pipe or a file. The
        // answer is kept, so each Line picks its way without asking again.
        FConsole = GetConsoleMode(FHandle, &mode) != 0;
    }
    void Line(std::string_view text) override
    {
        std::u16string w = Utf8ToWide(text);
        w += u"\n";
        // Both calls report their count here; WriteFile requires the pointer when no overlapped
        // structure is given.
        DWORD n;
        if (FConsole) {
            // Counts UTF-16 units, whereas WriteFile below counts bytes of the converted text.
            WriteConsoleW(FHandle, w.data(), static_cast<DWORD>(w.size()), &n, nullptr);
            return;
        }
        const AnsiString bytes = Platform::WideToAnsi(w);
        WriteFile(FHandle, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    }

private:
    HANDLE FHandle;
    bool FConsole = false;
};

// Copies unit by unit, which keeps surrogate pairs intact because wchar_t has 16 bits on Windows.
std::wstring Wide(const std::string& utf8)
{
    std::u16string w = Utf8ToWide(utf8);
    return std::wstring(w.begin(), w.end());
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    // Starts behind the program name. If the command line can't be split, argv is null and
    // ParseArguments gets an empty list.
    for (int i = 1; argv && i < argc; ++i)
        args.push_back(WideToUtf8(std::u16string(argv[i], argv[i] + wcslen(argv[i]))));
    // The array and its strings are one block, freed only after the loop has copied them.
    if (argv)
        LocalFree(argv);

    iso::Options options;
    std::string error;
    StderrSink sink;
    if (!iso::ParseArguments(args, options, error)) {
        sink.Line("mkisofs: " + error);
        sink.Line(iso::UsageLine);
        return 2;
    }
    if (options.Help) {
        sink.Line(iso::UsageLine);
        return 0;
    }
    iso::WinTarget target;
    // Created before the host, whose constructor takes the target's paths.
    if (!target.Create(Wide(options.Output), error)) {
        sink.Line("mkisofs: " + error);
        return 1;
    }
    iso::WinHost host(Wide(options.Input), target.Paths(), target.Path());
    return iso::BuildImage(options, host, target, sink);
}
