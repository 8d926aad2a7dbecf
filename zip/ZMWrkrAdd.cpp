// The add: checks in a fixed order, an automatic self-extractor for a new .exe, then the
// engine call; afterwards the archive's directory is read again.
#include "zip/ZMCmdRec.h"
#include "zip/ZMMsgStr.h"
#include "zip/ZMStructs.h"
#include "zip/ZMSys.h"
#include "zip/ZMUtils.h"
#include "zip/ZMWrkr.h"
#include "zip/ZMXcpt.h"
#include "zip/ZipSFX.h"

#include "rtl/TempName.h"

namespace {

// Drive part of a full path plus "\": "C:\" or "\\server\share\".
AnsiString DriveRootOf(const AnsiString& full)
{
#ifndef _WIN32
    return "\\"; // native: no drive letters, treated like a network root
#endif
    // "C:\d\a.zip" gives "C:\".
    if (full.size() >= 2 && full[1] == ':')
        return full.substr(0, 2) + "\\";
    if (full.size() >= 2 && full[0] == '\\' && full[1] == '\\') {
        // The search starts behind the two leading backslashes: s ends the server name and e the
        // share name, so "\\srv\pub\d\a.zip" gives "\\srv\pub\".
        auto s = full.find('\\', 2);
        if (s == AnsiString::npos)
            return full + "\\";
        auto e = full.find('\\', s + 1);
        return (e == AnsiString::npos ? full : full.substr(0, e)) + "\\";
    }
    return full.substr(0, full.empty() ? 0 : 1) + (full.empty() ? "" : "\\");
}

// Everything up to and including the last "\" or ":", as written.
AnsiString FolderPart(const AnsiString& name)
{
    // "C:\d\a.zip" gives "C:\d\" and "C:a.zip" gives "C:". A bare name gives "", which
    // FolderExists accepts.
    auto p = name.find_last_of("\\:");
    return p == AnsiString::npos ? AnsiString() : name.substr(0, p + 1);
}

AnsiString ExtensionOf(const AnsiString& name)
{
    // A dot before the last delimiter belongs to a folder: "C:\v1.2\data" has no extension. The
    // result includes the dot.
    auto slash = name.find_last_of("\\/:");
    auto dot = name.rfind('.');
    if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash))
        return {};
    return name.substr(dot);
}

} // namespace

// Throws 10804 when no self-extractor object is set, so callers get a usable reference.
TZipSFX& TZMWorker::RequireSFX()
{
    if (!FSFX)
        throw EZipMaster::CreateNumber(10804, true);
    return *FSFX;
}

void TZMWorker::CheckVolume()
{
    FVolumeName.clear();
    // An empty root becomes '\0', which is no drive letter and ends in error 11003.
    const char c = FDriveRoot.empty() ? '\0' : static_cast<char>(UpperCase(FDriveRoot.substr(0, 1))[0]);
    if (c != '\\') {
        if (c < 'A' || c > 'Z')
            throw EZipMaster::CreateNumberStr(11003, FDriveRoot);
        // Bit 0 stands for drive A, so C tests bit 2, mask 4. Roots that start with a backslash
        // have no letter and skip this test.
        if (!(ZMSys::GetLogicalDrives() & (1u << (c - 'A'))))
            throw EZipMaster::CreateNumberStr(11004, FDriveRoot);
    }
    AnsiString label;
    // When the system cannot tell, FReadOnlyVolume keeps its value and FVolumeName stays empty.
    bool readOnly = FReadOnlyVolume;
    if (ZMSys::GetVolumeInfo(FDriveRoot, label, readOnly)) {
        FVolumeName = label;
        FReadOnlyVolume = readOnly;
    }
}

// Finds out by trying: an existing file is opened for writing, a missing one is created and
// deleted again. allowFail covers only the write test; CheckVolume and a failed delete throw
// regardless.
bool TZMWorker::ProbeWritable(const AnsiString& name, bool allowFail)
{
    const AnsiString f = ZMSys::ExpandUNCFileName(name);
    // Must be set before CheckVolume, which reads it.
    FDriveRoot = DriveRootOf(f);
    const uint32_t type = ZMSys::DriveTypeOf(FDriveRoot);
    CheckVolume();
    const bool xp = IsXPOrLater();
    // Cleared so that the error reported at the end is not left over from an earlier call.
    Platform::SetLastError(0);
    bool ok = false;
    if (xp && FReadOnlyVolume) {
        if (!allowFail)
            throw EZipMaster::CreateNumberStr(CannotWriteMessage, f);
        return false;
    }
    if (!xp && type == ZMSys::DriveCDROM)
        return false;
    const int32_t attr = ZMSys::FindFileAttr(f);
    if (attr != -1) {
        ok = (attr & Platform::faReadOnly) == 0;
        if (ok) {
            // Beside the hold of a job whose temporary this is (see ProbeArchiveFile).
            Platform::THandle h = FileOpenBesideClaim(f, Platform::fmOpenWrite | Platform::fmShareDenyNone);
            ok = h != Platform::InvalidHandle;
            if (ok)
                Platform::FileClose(h);
        }
    } else {
        Platform::THandle h = Platform::FileCreate(f);
        if (h != Platform::InvalidHandle) {
            ok = true;
            Platform::FileClose(h);
            // The trial file must go: RunAdd later takes an existing .exe as a sign that no
            // self-extractor is to be built.
            if (!Platform::FileDelete(f)) {
                const uint32_t err = Platform::GetLastError();
                throw Exception(Format("Delete failed [%d] for: %s", {static_cast<int64_t>(err), f}));
            }
        }
    }
    if (!ok && !allowFail)
        throw EZipMaster::CreateNumberSysErr(CannotWriteMessage, f, static_cast<int32_t>(Platform::GetLastError()));
    return ok;
}

int32_t TZMWorker::CreateAutoSFX(const AnsiString& name)
{
    // Outside the try block, so a missing self-extractor object is reported by RunAdd's own
    // handler.
    TZipSFX& s = RequireSFX();
    try {
        s.SourceFile = ZipFileName;
        s.TargetFile = ZipFileName;
        s.CreateNewSFX();
        return 0;
    } catch (const EZipMaster& e) {
        // A component exception keeps its own number; the other kinds share 10125.
        ErrorCode = e.MessageNumber();
        ErrorMessage = e.Message();
    } catch (const Exception& e) {
        ErrorCode = 10125;
        ErrorMessage = e.Message();
    } catch (const std::exception& e) {
        ErrorCode = 10125;
        ErrorMessage = e.what();
    }
    if (!Unattended)
        ShowNotice(ErrorMessage, zmtError + 10016);
    if (Events.OnMessage)
        Events.OnMessage(OwnerComponent, ErrorCode, ErrorMessage);
    // Half a self-extractor is no archive: the add stops here.
    return ErrorCode != 0 ? ErrorCode : 10125;
}

int32_t TZMWorker::DoAdd()
{
    // When an add is already running RunAdd returns at once, and the result is whatever ErrorCode
    // holds then.
    RunAdd();
    return ErrorCode;
}

void TZMWorker::RunAdd()
{
    // Keeps a nested call, for example from an event handler during the engine run, from
    // disturbing the running add.
    if (FAddBusy)
        return;
    FSuccessCnt = 0;
    ErrorCode = 0;
    ErrorMessage.clear();

    AnsiString archiveName;
    bool createdSFX = false;
    try {
        if (FSpecArgs.empty()) {
            // Without file specs a freshen or update becomes a freshen of "*.*"; a plain add has
            // nothing to work on and fails with 10301.
            if (AddOptions & (AddOpt(AddFreshen) | AddOpt(AddUpdate))) {
                AddOptions &= ~AddOpt(AddUpdate);
                AddOptions |= AddOpt(AddFreshen);
                FSpecArgs.push_back("*.*");
            } else {
                throw EZipMaster::CreateNumber(10301, true);
            }
        }
        // Erasing implies spanning, so either option ends in error 11048.
        if (AddOptions & AddOpt(AddDiskSpanErase))
            AddOptions |= AddOpt(AddDiskSpan);
        if (AddOptions & AddOpt(AddDiskSpan))
            throw EZipMaster::CreateNumber(11048, true);
        // Unattended, with no password and no handler to ask for one, encryption could not get its
        // password.
        if (Unattended && (AddOptions & AddOpt(AddEncrypt)) && Password.empty() && !Events.OnPasswordError)
            throw EZipMaster::CreateNumber(10302, true);
        if (ZipFileName.empty())
            throw EZipMaster::CreateNumber(10102, true);
        FDriveRoot = DriveRootOf(ZMSys::ExpandUNCFileName(ZipFileName));
        CheckVolume();
        // The result is not needed, as the folder test below decides. Both come before
        // ProbeWritable, which may have to create a file there.
        if (AddOptions & AddOpt(AddForceDest))
            CreateFolderPath(FolderPart(ZipFileName));
        const AnsiString folder = FolderPart(ZipFileName);
        if (!FolderExists(folder))
            throw EZipMaster::CreateNumberArgs(10308, {folder});
        ProbeWritable(ZipFileName, false);
        CheckDllVersion();
        archiveName = ZipFileName;
        // Only a new .exe gets a stub; an existing one goes to the engine as it is.
        if (UpperCase(ExtensionOf(ZipFileName)) == ".EXE" && !ZMSys::FileExists(ZipFileName)) {
            if (CreateAutoSFX(ZipFileName) != 0) {
                // Neither a stub without archive nor a plain archive under the .exe name.
                if (ZMSys::FileExists(ZipFileName))
                    Platform::FileDelete(ZipFileName);
                // This return does not reach the release near the end of the method.
                ReleaseVersionCheck();
                return;
            }
            createdSFX = true;
        }
    } catch (const EZipMaster& e) {
        ReportException(e);
        return;
    } catch (const std::exception& e) {
        // Reported, never silently dropped: a caller must not take this for success.
        ErrorCode = -9;
        ErrorMessage = e.what();
        if (Events.OnMessage)
            Events.OnMessage(OwnerComponent, ErrorCode, ErrorMessage);
        return;
    }

    // Set only after the checks, so their early returns have no busy flag to clear.
    FAddBusy = true;
    SetCancel(false);
    BeginWaitCursor();
    // Declared outside the try blocks so that both cleanup paths can reach it.
    TZipCommandRecord* rec = nullptr;
    try {
        try {
            rec = NewCommandRecord();
            FillCommandRecord(*this, archiveName, *rec);
            if (!RootDir.empty())
                rec->RootDir = NewText(ZMSys::ExpandFileName(RootDir));
            FillFileSpecs(*rec, FSpecArgs);
            rec->Check = DZ_COMMAND_CHECK;
            HandlerError.clear();
            FSuccessCnt = ExecZip(rec);
        } catch (const EZipMaster& e) {
            if (HandlerError.empty()) {
                ReportException(e);
            } else {
                // Adds the text a handler left behind and keeps the display setting and number of
                // the original exception.
                EZipMaster withHandler(e.Message() + HandlerError, e.Display(), e.MessageNumber());
                ReportException(withHandler);
            }
        } catch (...) {
            ReportNumberedMessage(10101, AnsiString());
        }
    } catch (...) {
        // A handler of the reports above threw: still clean up, then let it go on.
        FSpecArgs.clear();
        FSpecArgsExcl.clear();
        FreeCommandRecord(rec);
        EndWaitCursor();
        FAddBusy = false;
        throw;
    }
    // The specs serve one engine run; the next add must fill them again.
    FSpecArgs.clear();
    FSpecArgsExcl.clear();
    FreeCommandRecord(rec);
    EndWaitCursor();

    ReleaseVersionCheck();
    FExtraData.clear();
    SetCancel(false);
    FAddBusy = false;

    // A failed or cancelled engine run leaves only the stub we wrote: no archive to keep.
    if (createdSFX && ErrorCode != 0 && FSuccessCnt <= 0 && ZMSys::FileExists(ZipFileName))
        Platform::FileDelete(ZipFileName);

    if (FSuccessCnt > 0) {
        // Read after the cleanup above, when the add no longer counts as busy.
        TArchiveProbeFlags flags = ProbeArchiveFile(ZipFileName);
        // A negative result is an error code, not a bit set, and must not be masked.
        if (flags >= 0)
            flags &= ~apfCentralAtOffset;
        // 0x91 is apfExecutable, apfEndAtFileEnd and apfEndFound without apfLocalAtCentral: a
        // program whose end record leads to no local header, so it is not listed. An ordinary zip
        // gives 0xF2, masked to 0xB2, and is listed; so is a file whose probe failed.
        if (flags != 0x91)
            ListDirectory();
    }
}
