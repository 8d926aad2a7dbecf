// The zip engine binding: finds DelZip179.dll, loads it only while something needs it, binds its entry
// points, refuses versions outside 179..300, runs its add and maps its negative results to messages.
#pragma once

#include "zipformat/DZRecords.h"
#include "zip/ZMCore.h"

#include <cstdint>

constexpr const char* DelZipDllName = "DelZip179.dll";

// Why the engine is loaded (LoadReasons bits).
constexpr uint32_t ReasonCall = 1;
constexpr uint32_t ReasonVersion = 2;
constexpr uint32_t ReasonUser = 4;

// The system calls the binding makes to load a library; tests may replace them.
struct TZMLibraryCalls {
    void* (*Load)(const AnsiString& path);  // null on failure, Platform's last error set
    void* (*Symbol)(void* library, const char* name);
    void (*Free)(void* library);
    bool (*FileExists)(const AnsiString& path);
    AnsiString (*ProgramFolder)();              // with its trailing backslash
    uint32_t (*SetErrorMode)(uint32_t mode);    // returns the previous mode
};
TZMLibraryCalls& LibraryCalls();
TZMLibraryCalls SystemLibraryCalls();

class TZMDynamicBind : public TZMCore {
public:
    explicit TZMDynamicBind(TCustomZipMaster* owner);
    ~TZMDynamicBind() override;

    void Reset() override;

    bool IsDllLoaded() const { return DllHandle != nullptr; }
    void SetDllFolder(const AnsiString& value);
    void SetDllLoad(bool value);
    int32_t BindDll(uint32_t reason);
    int32_t ReleaseDll(uint32_t reasons);
    int32_t LoadZipDll(const AnsiString& path, bool raiseOnError);
    void UnloadZipDll();
    int32_t CheckDllVersion();
    int32_t ReleaseVersionCheck();
    int32_t ExecZip(TZipCommandRecord* record);
    static void CheckExecResult(int32_t result);
    void AbortZip();
    AnsiString ExtractResourceDll();
    void DeleteTempDll();
    void ClearEntryPoints();

    // The path BindDll would load now (full path; see the .cpp for the search).
    AnsiString EnginePath() const;

    TDZAbort AbortEntry = nullptr;
    AnsiString DllFolder;
    bool DeleteTempPending = false;
    AnsiString DllPath;
    int32_t DllVersion = 0;
    void* DllHandle = nullptr;
    uint32_t LoadReasons = 0;
    TDZPath PathEntry = nullptr;
    int32_t DllPrivVersion = 0;
    TDZPrivVersion PrivVersionEntry = nullptr;
    AnsiString TempDllPath;
    TDZUnzExec UnzExecEntry = nullptr;
    TDZVersion VersionEntry = nullptr;
    TDZZipExec ZipExecEntry = nullptr;
    uint32_t AbortHandle = 0;

private:
    void ReportText(const AnsiString& text) { DispatchReport(zrMessage, 0, text, 0); }
    void FreeLibraryHandle();
};
