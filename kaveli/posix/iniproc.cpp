// Native stand-ins: the settings file lies beside the program; there is no logon start.
#include "kaveli/iniproc.h"

#include <climits>
#include <unistd.h>

AnsiString OwnExeName()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 ? AnsiString(buffer, static_cast<size_t>(n)) : AnsiString();
}

AnsiString GetAppDataFolder() { return {}; }
