// The writer's Windows side: stub resources, the language list, file search and the shell's delete.
#include "zip/ZipSFX.h"
#include "zip/ZMSys.h"
#include "zip/ZMXcpt.h"
#include "zipformat/Bytes.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

namespace {

// The module that contains this code, be it program or library, found through the function's own
// address. The reference count is left alone, so the handle must not be freed.
HMODULE WriterModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&WriterModule), &module);
    return module;
}

// The bytes belong to the loaded module and stay valid while it is loaded; nothing has to be
// released. A failed lookup resets data to null, so callers can test the pointer as well as the
// result.
bool ResourceBytes(HMODULE module, const AnsiString& name, const uint8_t*& data, DWORD& size)
{
    HRSRC res = FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(10)); // RT_RCDATA
    HGLOBAL loaded = res ? LoadResource(module, res) : nullptr;
    data = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    size = res ? SizeofResource(module, res) : 0;
    return data != nullptr;
}

// Called for each raw data resource. Every path returns TRUE, because FALSE would stop the
// enumeration and lose the languages after it.
BOOL CALLBACK AddLanguage(HMODULE module, LPCSTR, LPSTR name, LONG_PTR param)
{
    // Such a name is a number in disguise, and reading it as a string would crash.
    if (IS_INTRESOURCE(name))
        return TRUE;
    const AnsiString upper = UpperCase(name);
    const AnsiString prefix = "DZSFX", suffix = "_BIN_LANG";
    // The length test comes first: it keeps the subtraction below from wrapping and stops prefix
    // and suffix from overlapping. "DZSFXDE_BIN_LANG" passes and leaves the code "DE".
    if (upper.size() < prefix.size() + suffix.size() || upper.compare(0, prefix.size(), prefix) != 0 ||
        upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) != 0)
        return TRUE;
    const AnsiString code = upper.substr(prefix.size(), upper.size() - prefix.size() - suffix.size());
    const uint8_t* data = nullptr;
    DWORD size = 0;
    AnsiString language;
    // The first two bytes are the language id, from which Windows supplies the language's own
    // name. If either step fails the code stands in for it, giving "DE=DE".
    if (ResourceBytes(module, name, data, size) && size >= 2) {
        char text[256] = {};
        const LCID lcid = MAKELCID(zipformat::Get16(data), SORT_DEFAULT);
        if (GetLocaleInfoA(lcid, LOCALE_SNATIVELANGNAME, text, sizeof text) > 0)
            language = AnsiString(text).substr(0, 255);
    }
    const AnsiString line = (language.empty() ? code : language) + "=" + code;
    auto& target = *reinterpret_cast<TStrings*>(param);
    if (std::find(target.begin(), target.end(), line) == target.end())
        target.push_back(line);
    return TRUE;
}

} // namespace

namespace ZipSFXPlatform {

bool LoadStubResource(const AnsiString& code, TMemoryStream& stub)
{
    HMODULE module = WriterModule();
    const uint8_t* bin = nullptr;
    DWORD binSize = 0;
    // The writer's own module is tried first, then the main program. module follows the search, so
    // that the size below is read from the same place as the stub.
    if (!ResourceBytes(module, "DZSFX" + code + "_BIN", bin, binSize) && module != GetModuleHandleA(nullptr)) {
        module = GetModuleHandleA(nullptr);
        ResourceBytes(module, "DZSFX" + code + "_BIN", bin, binSize);
    }
    const uint8_t* sizeData = nullptr;
    DWORD sizeSize = 0;
    if (!bin || !ResourceBytes(module, "DZSFX" + code + "_BIN_SIZE", sizeData, sizeSize) || sizeSize < 4)
        return false;
    // The true length is stored in a second resource, little-endian: 00 50 01 00 is 86016. A stub
    // resource of 86020 bytes then yields its first 86016; a length of 0 or beyond the resource is
    // refused before anything is written.
    const uint32_t n = zipformat::Get32(sizeData);
    if (n == 0 || n > binSize)
        return false;
    stub.WriteBuffer(bin, n);
    return true;
}

AnsiString SearchFile(const AnsiString& name)
{
    char path[MAX_PATH + 1];
    const DWORD n = SearchPathA(nullptr, name.c_str(), nullptr, MAX_PATH + 1, path, nullptr);
    // When the buffer is too small, n is the size required and exceeds MAX_PATH, so it counts as
    // not found.
    return n && n <= MAX_PATH ? AnsiString(path, n) : AnsiString();
}

AnsiString FullFileName(const AnsiString& name)
{
    char path[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(name.c_str(), sizeof path, path, nullptr);
    return n && n < sizeof path ? AnsiString(path, n) : name;
}

TStrings BuildLanguageList()
{
    TStrings list;
    // The callback runs before this call returns, which is why it may be given a pointer to the
    // local list.
    EnumResourceNamesA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(10), AddLanguage, reinterpret_cast<LONG_PTR>(&list));
    return list;
}

} // namespace ZipSFXPlatform

void ShellDeleteFile(const AnsiString& fileName, TDeleteOpts how)
{
    // The shell needs a full path: with a relative one it deletes for good even when undo is
    // requested.
    const AnsiString full = ZipSFXPlatform::FullFileName(fileName);
    // A file that is already gone counts as deleted, without an error.
    if (GetFileAttributesA(full.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    AnsiString from = full;
    from.push_back('\0'); // a list of one name, ended by two zero characters
    SHFILEOPSTRUCTA op{};
    op.hwnd = reinterpret_cast<HWND>(ZMSys::ApplicationWindow());
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // Silent, no confirmation, and no error box either: the caller may run unattended on a worker thread.
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    // With undo allowed the shell moves the file to the recycle bin where it can.
    if (static_cast<uint8_t>(how) == 1)
        op.fFlags |= FOF_ALLOWUNDO;
    if (SHFileOperationA(&op) != 0)
        throw EZipMaster::CreateText(Platform::SysErrorMessage(GetLastError()), false);
}
