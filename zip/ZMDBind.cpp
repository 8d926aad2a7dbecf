// The zip engine binding (portable logic; the library calls are in win/ and posix/ ZMDLoad.cpp).
#include "zip/ZMDBind.h"

#include "zip/ZMMsgStr.h"
#include "zip/ZMUtils.h"
#include "zip/ZMXcpt.h"

namespace {

// Keeps the wait cursor for the length of a scope, also when it ends by an exception.
class TWaitCursor {
public:
    explicit TWaitCursor(TZMCore& core) : FCore(core) { FCore.BeginWaitCursor(); }
    ~TWaitCursor() { FCore.EndWaitCursor(); }

private:
    TZMCore& FCore;
};

class TErrorModeScope {
public:
    TErrorModeScope() : FOld(LibraryCalls().SetErrorMode(3)) {}
    ~TErrorModeScope() { LibraryCalls().SetErrorMode(FOld); }

private:
    uint32_t FOld;
};

AnsiString TrimSystemText(AnsiString text)
{
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Only a fully qualified folder: a drive with its root ("C:\...") or a network path ("\\server\...").
// "C:", "C:bin" and "\bin" hang on a current folder, which may be anything here.
bool IsAbsolutePath(const AnsiString& path)
{
    const bool letter = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (path.size() >= 3 && letter && path[1] == ':' && IsSeparator(path[2]))
        return true;
    return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

} // namespace

TZMLibraryCalls& LibraryCalls()
{
    static TZMLibraryCalls calls = SystemLibraryCalls();
    return calls;
}

TZMDynamicBind::TZMDynamicBind(TCustomZipMaster* owner) : TZMCore(owner)
{
    AbortHandle = 0;
    DllFolder.clear();
    DeleteTempPending = false;
    ClearEntryPoints();
    LoadReasons = 0;
    DllPath = DelZipDllName;
    TempDllPath.clear();
}

TZMDynamicBind::~TZMDynamicBind()
{
    if (IsDllLoaded()) {
        FreeLibraryHandle();
    }
    DeleteTempDll();
}

void TZMDynamicBind::FreeLibraryHandle()
{
    void* handle = DllHandle;
    DllHandle = nullptr;
    if (handle)
        LibraryCalls().Free(handle);
}

void TZMDynamicBind::Reset()
{
    UnloadZipDll();
    TZMCore::Reset();
}

void TZMDynamicBind::SetDllFolder(const AnsiString& value)
{
    if (value == DllFolder)
        return;
    DllFolder = value;
    // A drive's root keeps its backslash: without it "X:" would mean the drive's current folder.
    if (!DllFolder.empty() && DllFolder.back() == '\\' && !(DllFolder.size() == 3 && DllFolder[1] == ':'))
        DllFolder.pop_back();
    if (IsDllLoaded() && !TempDllPath.empty())
        DeleteTempPending = true;
    else
        DeleteTempDll();
}

void TZMDynamicBind::SetDllLoad(bool value)
{
    if (value == IsDllLoaded())
        return;
    if (value)
        BindDll(ReasonUser);
    else
        ReleaseDll(ReasonUser);
}

// The engine is loaded by full path only: from DllFolder (a relative folder counts from the program's
// folder, never from the current folder, which may be the user's input folder) or else from the program's
// own folder. A bare name would let the library search pick up a DelZip179.dll planted in the current folder.
AnsiString TZMDynamicBind::EnginePath() const
{
    AnsiString path;
    if (!DllFolder.empty() && DllFolder != "><") {
        if (IsAbsolutePath(DllFolder)) {
            path = JoinPath(DllFolder, DelZipDllName);
        } else {
            AnsiString relative = DllFolder;
            while (!relative.empty() && IsSeparator(relative.front()))
                relative.erase(0, 1);
            path = LibraryCalls().ProgramFolder() + JoinPath(relative, DelZipDllName);
        }
        if (!LibraryCalls().FileExists(path))
            path.clear();
    }
    if (path.empty())
        path = LibraryCalls().ProgramFolder() + DelZipDllName;
    return path;
}

int32_t TZMDynamicBind::BindDll(uint32_t reason)
{
    LoadReasons = (LoadReasons | reason) & 7;
    if (IsDllLoaded())
        return DllVersion;
    TWaitCursor wait(*this);
    DllVersion = 0;
    AnsiString path = TempDllPath;
    if (path.empty() && DllFolder == "><")
        path = ExtractResourceDll();
    if (path.empty())
        path = EnginePath();
    LoadZipDll(path, true); // no packed engine here: a failure always raises
    if (Verbose)
        ReportText(MessageTextFmt(10652, {DllPath}));
    return DllVersion;
}

int32_t TZMDynamicBind::ReleaseDll(uint32_t reasons)
{
    LoadReasons = LoadReasons & ~reasons & 7;
    if (LoadReasons == 0)
        UnloadZipDll();
    return DllVersion;
}

int32_t TZMDynamicBind::LoadZipDll(const AnsiString& path, bool raiseOnError)
{
    if (IsDllLoaded())
        FreeLibraryHandle();
    ClearEntryPoints();
    bool loaded = false;
    {
        TErrorModeScope errorMode;
        DllHandle = LibraryCalls().Load(path);
        if (reinterpret_cast<uintptr_t>(DllHandle) <= 32 && DllHandle) {
            DllHandle = nullptr; // a handle of 32 or below is a failure
        }
        if (DllHandle) {
            loaded = true;
            auto& calls = LibraryCalls();
            UnzExecEntry = reinterpret_cast<TDZUnzExec>(calls.Symbol(DllHandle, "DZ_UnzExec"));
            if (UnzExecEntry)
                ZipExecEntry = reinterpret_cast<TDZZipExec>(calls.Symbol(DllHandle, "DZ_ZipExec"));
            if (ZipExecEntry)
                VersionEntry = reinterpret_cast<TDZVersion>(calls.Symbol(DllHandle, "DZ_Version"));
            if (VersionEntry)
                PrivVersionEntry = reinterpret_cast<TDZPrivVersion>(calls.Symbol(DllHandle, "DZ_PrivVersion"));
            if (PrivVersionEntry)
                AbortEntry = reinterpret_cast<TDZAbort>(calls.Symbol(DllHandle, "DZ_Abort"));
            if (AbortEntry)
                PathEntry = reinterpret_cast<TDZPath>(calls.Symbol(DllHandle, "DZ_Path"));
        } else if (Verbose || Trace) {
            uint32_t code = Platform::GetLastError();
            ReportText(Format("Error [%d %s] loading %s",
                              {static_cast<int>(code), TrimSystemText(Platform::SysErrorMessage(code)), path}));
        }
    }
    if (!loaded) {
        ClearEntryPoints();
        if (raiseOnError) {
            LoadReasons = 0;
            throw EZipMaster::CreateNumberStr(10650, path);
        }
        return 0;
    }
    if (PathEntry) {
        DllPrivVersion = PrivVersionEntry();
        DllVersion = VersionEntry();
        const char* reported = PathEntry();
        DllPath = reported ? AnsiString(reported) : AnsiString();
    }
    if (DllVersion < DZ_MIN_ENGINE_VERSION || DllVersion > DZ_MAX_ENGINE_VERSION) {
        AnsiString name = DllPath;
        FreeLibraryHandle();
        ClearEntryPoints();
        if (raiseOnError) {
            LoadReasons = 0;
            throw EZipMaster::CreateNumberStr(10651, name);
        }
        return 0;
    }
    return DllPrivVersion;
}

void TZMDynamicBind::UnloadZipDll()
{
    if (IsDllLoaded()) {
        if (Verbose)
            ReportText(MessageTextFmt(10653, {DllPath}));
        FreeLibraryHandle();
    }
    ClearEntryPoints();
    DllPath.clear();
    LoadReasons = 0;
    if (DeleteTempPending)
        DeleteTempDll();
}

int32_t TZMDynamicBind::CheckDllVersion()
{
    BindDll(ReasonVersion);
    int32_t version = IsDllLoaded() ? DllVersion : 0;
    if (DllVersion < DZ_MIN_ENGINE_VERSION) {
        ReleaseDll(7);
        throw EZipMaster::CreateNumberStr(10651, DllPath);
    }
    return version;
}

int32_t TZMDynamicBind::ReleaseVersionCheck() { return ReleaseDll(ReasonVersion); }

int32_t TZMDynamicBind::ExecZip(TZipCommandRecord* record)
{
    int32_t result = 0;
    try {
        BindDll(ReasonCall);
        try {
            result = ZipExecEntry ? ZipExecEntry(record) : -7;
        } catch (...) {
            result = -7;
        }
    } catch (...) {
        AbortHandle = 0;
        ReleaseDll(ReasonCall);
        throw;
    }
    AbortHandle = 0;
    ReleaseDll(ReasonCall);
    CheckExecResult(result);
    return result;
}

void TZMDynamicBind::CheckExecResult(int32_t result)
{
    if (result >= 0)
        return;
    switch (result) {
    case -1:
        throw EZipMaster::CreateNumber(10120, true);
    case -2:
        throw EZipMaster::CreateNumber(10118, true);
    case -3:
        throw EZipMaster::CreateNumber(10123, true);
    case -4:
        throw EZipMaster::CreateNumber(10121, true);
    case -5:
        throw EZipMaster::CreateNumber(10122, true);
    default:
        throw EZipMaster::CreateNumberArgs(10124, {static_cast<int>(result)});
    }
}

void TZMDynamicBind::AbortZip()
{
    SetCancel(true);
    if (IsDllLoaded() && AbortEntry)
        AbortEntry(AbortHandle);
}

// No program of this system carries a packed engine (string 11612 / RCDATA 11613), so this road only
// reports that there is none.
AnsiString TZMDynamicBind::ExtractResourceDll()
{
    if (Trace)
        ReportText("No dll in resource");
    return TempDllPath;
}

void TZMDynamicBind::DeleteTempDll()
{
    AnsiString path = TempDllPath;
    TempDllPath.clear();
    DeleteTempPending = false;
    if (!path.empty() && LibraryCalls().FileExists(path))
        Platform::FileDelete(path);
}

void TZMDynamicBind::ClearEntryPoints()
{
    DllHandle = nullptr;
    UnzExecEntry = nullptr;
    ZipExecEntry = nullptr;
    VersionEntry = nullptr;
    PrivVersionEntry = nullptr;
    AbortEntry = nullptr;
    PathEntry = nullptr;
    DllVersion = 0;
    DllPrivVersion = 0;
}
