// The writer's native side: no resources, file search in the current folder and PATH, plain delete.
#include "zip/ZipSFX.h"
#include "zip/ZMXcpt.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace ZipSFXPlatform {

// Returning false sends TSFXBinStream on to its file search.
bool LoadStubResource(const AnsiString&, TMemoryStream&) { return false; }

AnsiString SearchFile(const AnsiString& name)
{
    if (::access(name.c_str(), R_OK) == 0)
        return FullFileName(name);
    const char* path = std::getenv("PATH");
    AnsiString dirs = path ? path : "";
    size_t start = 0;
    // With <= the last entry is handled too; the loop ends once start passes the end of the
    // string.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == AnsiString::npos)
            end = dirs.size();
        const AnsiString candidate = dirs.substr(start, end - start) + "/" + name;
        // Empty PATH entries are skipped, as they would make the candidate "/" + name, in the root
        // folder.
        if (end > start && ::access(candidate.c_str(), R_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

AnsiString FullFileName(const AnsiString& name)
{
    char resolved[PATH_MAX];
    // realpath also resolves links, so BuildSFX sees two paths to one file as equal. It fails for
    // a file that does not exist yet, which is then placed in the current folder.
    if (::realpath(name.c_str(), resolved))
        return resolved;
    if (!name.empty() && name[0] == '/')
        return name;
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? AnsiString(cwd) + "/" + name : name;
}

TStrings BuildLanguageList() { return {}; }

} // namespace ZipSFXPlatform

void ShellDeleteFile(const AnsiString& fileName, TDeleteOpts)
{
    // A file that is already gone is no error.
    if (::access(fileName.c_str(), F_OK) != 0)
        return;
    if (::unlink(fileName.c_str()) != 0)
        throw EZipMaster::CreateText(std::strerror(errno), false);
}
