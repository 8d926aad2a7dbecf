// Linked into the test build of Kaveli (built as Kaveli.exe in a folder of its own): the program
// meets the faults of the system's file calls that KAVELI_FILE_FAULTS names, from its start on.
//   halfway:<n>   the replace stops half-way; the new file is held until the move numbered n
//   nofinalpath   the final path of an open file can't be asked
//   flush:<code>  every flush answers that system error code
// Several are separated by commas.
#include "rtl/tests/FileFaults.h"

#include <cstdlib>
#include <string>

namespace {

TFileFaults* Install()
{
    char buffer[256] = {};
    const DWORD n = GetEnvironmentVariableA("KAVELI_FILE_FAULTS", buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer)
        return nullptr;
    auto* faults = new TFileFaults; // lives as long as the program
    std::string text(buffer, n);
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find(',', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string fault = text.substr(at, end - at);
        const size_t colon = fault.find(':');
        const std::string name = fault.substr(0, colon);
        const unsigned long value =
            colon == std::string::npos ? 0 : std::strtoul(fault.c_str() + colon + 1, nullptr, 10);
        if (name == "halfway")
            faults->HalfWayReplace(int(value));
        else if (name == "nofinalpath")
            faults->NoFinalPath();
        else if (name == "flush")
            faults->FlushAnswers(DWORD(value));
        at = end + 1;
    }
    return faults;
}

TFileFaults* const Faults = Install();

} // namespace
