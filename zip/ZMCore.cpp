// Worker base: event dispatch in a fixed order, cancellation, error state, dialogs.
#include "zip/ZMCore.h"

#include "zip/ZMMsgStr.h"
#include "zip/ZMSys.h"
#include "zip/ZMUtils.h"
#include "zip/ZMXcpt.h"

// Works in 32 bits by choosing the order of the operations. From 214748 bytes the size is divided
// first, so 250000 of 1000000 is 250000 / 10000 = 25. Below that the position is multiplied first,
// which keeps small items exact: 50 of 200 is 5000 / 200 = 25.
uint32_t TProgressDetails::ItemPerCent() const
{
    if (ItemSize == 0 || ItemPosition == 0)
        return 0;
    if (ItemSize >= 214748u)
        return ItemPosition / (ItemSize / 100u);
    return static_cast<uint32_t>(ItemPosition * 100u) / ItemSize;
}

int32_t TProgressDetails::TotalPerCent() const
{
    // The product is formed in 64 bits, as totals can exceed 4 GB. An unknown or zero total gives
    // 0 and avoids the division.
    if (TotalSize > 0 && TotalPosition > 0)
        return static_cast<int32_t>(static_cast<uint64_t>(TotalPosition) * 100u / static_cast<uint64_t>(TotalSize));
    return 0;
}

void TProgDetails::ClearAll()
{
    ProgType = EndOfBatch;
    ItemCount = 0;
    BytesWritten = 0;
    TotalSize = 0;
    TotalPosition = 0;
    ItemSize = 0;
    ItemPosition = 0;
    ItemName.clear();
    ItemNumber = 0;
}

// Begins a new batch by wiping everything, so it has to come before StartTotal; the other way
// round the total would be lost.
void TProgDetails::StartCount(int32_t n)
{
    ClearAll();
    ItemCount = n;
    ItemNumber = 0;
    ProgType = TotalFiles2Process;
}

// Keeps ItemCount and ItemNumber, which StartCount has set, and restarts only the byte figures.
void TProgDetails::StartTotal(int64_t size)
{
    TotalSize = size;
    TotalPosition = 0;
    ItemSize = 0;
    ItemPosition = 0;
    BytesWritten = 0;
    ItemName.clear();
    ProgType = TotalSize2Process;
}

// Counts the item and restarts its position, but leaves TotalPosition alone so that the total runs
// on across items.
void TProgDetails::StartItem(const AnsiString& name, uint32_t size)
{
    ++ItemNumber;
    ItemName = name;
    ItemSize = size;
    ItemPosition = 0;
    ProgType = NewFile;
}

// The amount is a step, not an absolute position, and moves item and total together.
void TProgDetails::AddProgress(uint32_t n)
{
    TotalPosition += n;
    ItemPosition += n;
    ProgType = ProgressUpdate;
}

void TProgDetails::FinishBatch()
{
    ItemName.clear();
    ItemSize = 0;
    ProgType = EndOfBatch;
}

// Extra work borrows the item fields for its text and size. It neither counts as an item nor moves
// the total, so the batch figures stay right.
void TProgDetails::StartExtraItem(const AnsiString& text, uint32_t count)
{
    ItemName = text;
    ItemSize = count;
    ItemPosition = 0;
    ProgType = NewExtra;
}

void TProgDetails::AddExtraProgress(uint32_t n)
{
    ItemPosition += n;
    ProgType = ExtraUpdate;
}

// The worker owns Details from here until its destructor, so the other methods use it without a
// null test.
TZMCore::TZMCore(TCustomZipMaster* owner) : OwnerComponent(owner), Details(new TProgDetails) {}

TZMCore::~TZMCore() { delete Details; }

// Restores the cursor in one step whatever the nesting depth, for operations that ended without
// matching every BeginWaitCursor.
void TZMCore::Done()
{
    if (!NotMainThread && CursorDepth > 0) {
        CursorDepth = 0;
        ZMSys::SetScreenCursor(SavedCursor);
    }
}

// Only raises or lowers the flag. The engine learns of it from the return value of the next
// ZipCallback.
void TZMCore::SetCancel(bool value) { CancelFlag = value; }

void TZMCore::Starting()
{
    // The flag is set but not cleared here, so a worker once started off the main thread keeps
    // avoiding dialogs, cursors and message processing.
    if (!ZMSys::IsMainThread())
        NotMainThread = true;
}

// Clears the state of the last operation. Trace, Verbose and Unattended are cleared too, so they
// must be set after this call. TempFolder and the thread flag survive. Clearing HandlerError
// matters most: while it holds text, ZipCallback keeps returning the handler error.
void TZMCore::Reset()
{
    CancelFlag = false;
    ErrorCode = 0;
    FullErrorCode = 0;
    Trace = false;
    Unattended = false;
    Verbose = false;
    ReportsSuppressed = false;
    ErrorMessage.clear();
    HandlerError.clear();
    Details->ClearAll();
    SelectMessageLanguage("");
}

// The single route for reports to the application. For items, progress and batch end, OnProgress
// fires before Details changes and the detail events after it; for counts and totals, Details
// changes first and OnProgress comes last. Unless reports are suppressed, a call ends in
// CheckTerminate.
void TZMCore::DispatchReport(uint8_t kind, int32_t code, const AnsiString& text, int64_t size)
{
    if (ReportsSuppressed)
        return;
    TCustomZipMaster* sender = OwnerComponent;
    auto& ev = Events;
    // Item sizes and steps in Details are 32 bits wide, while OnProgress still gets the full
    // 64-bit size.
    const uint32_t low = static_cast<uint32_t>(size);
    switch (kind) {
    case zrTick:
        if (ev.OnTick)
            ev.OnTick(sender);
        break;
    case zrNewItem:
        if (ev.OnProgress)
            ev.OnProgress(sender, NewFile, text, size);
        // Details must change before the two events below, which read the item from it.
        Details->StartItem(text, low);
        if (ev.OnProgressDetails)
            ev.OnProgressDetails(sender, *Details);
        if (ev.OnItemProgress)
            ev.OnItemProgress(sender, Details->ItemName, low, 0);
        break;
    case zrProgress:
        if (ev.OnProgress)
            ev.OnProgress(sender, ProgressUpdate, AnsiString(), size);
        Details->AddProgress(low);
        if (ev.OnProgressDetails)
            ev.OnProgressDetails(sender, *Details);
        if (ev.OnItemProgress)
            ev.OnItemProgress(sender, Details->ItemName, Details->ItemPosition,
                              static_cast<int32_t>(Details->ItemPerCent()));
        if (ev.OnTotalProgress)
            ev.OnTotalProgress(sender, Details->TotalSize, Details->TotalPerCent());
        break;
    case zrEndOfBatch:
        if (ev.OnProgress)
            ev.OnProgress(sender, EndOfBatch, AnsiString(), 0);
        Details->FinishBatch();
        if (ev.OnProgressDetails)
            ev.OnProgressDetails(sender, *Details);
        // The name is empty by now, and 101, one past a full 100, marks the end of the batch and
        // not a percentage.
        if (ev.OnItemProgress)
            ev.OnItemProgress(sender, AnsiString(), 0, 101);
        if (ev.OnTotalProgress)
            ev.OnTotalProgress(sender, 0, 101);
        break;
    case zrMessage: {
        AnsiString report = text;
        // Code 0 is plain information and leaves the error state as it was.
        if (code != 0) {
            ErrorMessage = text;
            // The low byte is taken as signed, so 0xFF is stored as -1; FullErrorCode keeps the
            // whole value.
            ErrorCode = static_cast<int8_t>(code & 0xFF);
            // If a handler threw earlier, its saved text replaces the engine's own wording, so the
            // user sees the cause and not just the resulting stop.
            if (ErrorCode == 9 && !HandlerError.empty()) {
                ErrorMessage = MessageTextFmt(10113, {HandlerError});
                report = ErrorMessage;
            }
            FullErrorCode = code;
        }
        if (ev.OnMessage)
            ev.OnMessage(sender, code, report);
        break;
    }
    case zrItemCount:
        Details->StartCount(static_cast<int32_t>(low));
        if (ev.OnProgressDetails)
            ev.OnProgressDetails(sender, *Details);
        if (ev.OnProgress)
            ev.OnProgress(sender, TotalFiles2Process, AnsiString(), size);
        break;
    case zrTotalSize:
        Details->StartTotal(size);
        if (ev.OnProgressDetails)
            ev.OnProgressDetails(sender, *Details);
        if (ev.OnProgress)
            ev.OnProgress(sender, TotalSize2Process, AnsiString(), size);
        break;
    case zrNewExtra:
        if (ev.OnProgress)
            ev.OnProgress(sender, NewExtra, text, size);
        // The stored item name comes from the message table, so code 3 uses message 11403, while
        // OnProgress above received the engine's text.
        Details->StartExtraItem(MessageText(11400 + code), low);
        if (ev.OnProgressDetails)
            ev.OnProgressDetails(sender, *Details);
        if (ev.OnItemProgress)
            ev.OnItemProgress(sender, Details->ItemName, low, 0);
        break;
    case zrExtraProgress:
        if (ev.OnProgress)
            ev.OnProgress(sender, ExtraUpdate, Details->ItemName, size);
        Details->AddExtraProgress(low);
        if (ev.OnProgressDetails)
            ev.OnProgressDetails(sender, *Details);
        if (ev.OnItemProgress)
            ev.OnItemProgress(sender, Details->ItemName, Details->ItemSize,
                              static_cast<int32_t>(Details->ItemPerCent()));
        break;
    // Does nothing itself; the kind exists to reach the CheckTerminate call below.
    case zrCheckTerminate:
        break;
    default:
        ReportOther(kind, code, low, text);
        break;
    }
    CheckTerminate();
}

// The handler sees the current cancel state and can only raise it: setting abort back to false
// does not withdraw a cancel. Without a handler, the main thread processes waiting window messages
// instead, so the application keeps responding during long work.
void TZMCore::CheckTerminate()
{
    if (Events.OnCheckTerminate) {
        bool abort = CancelFlag;
        Events.OnCheckTerminate(OwnerComponent, abort);
        if (abort)
            SetCancel(true);
    } else if (!NotMainThread) {
        ZMSys::ProcessMessages();
    }
}

// Records the error before showing anything, so a dialog or message handler that looks at the
// worker already finds it.
void TZMCore::ReportException(const EZipMaster& e)
{
    ErrorCode = e.MessageNumber();
    ErrorMessage = e.Message();
    if (e.Display() && !Unattended)
        ShowNotice(ErrorMessage, zmtError + DHC_ExMessage);
    if (Events.OnMessage)
        Events.OnMessage(OwnerComponent, ErrorCode, ErrorMessage);
}

void TZMCore::ReportNumberedMessage(int32_t number, const AnsiString& appended)
{
    AnsiString text = MessageText(number) + appended;
    // The outcome is kept even when nobody listens: a failure must not read as success.
    ErrorMessage = text;
    ErrorCode = number;
    if (Unattended && !Events.OnMessage)
        return;
    // The notice goes through AskUser, so an OnZipDialog handler can take the place of the dialog.
    // OnMessage is called afterwards in either case.
    if (!Unattended)
        ShowNotice(text, zmtInformation + DHC_ZipMessage);
    if (Events.OnMessage)
        Events.OnMessage(OwnerComponent, ErrorCode, text);
}

void TZMCore::MarkReentry()
{
    // Code 0 makes this a pure trace line that cannot disturb ErrorCode or ErrorMessage.
    if (Verbose)
        DispatchReport(zrMessage, 0, "Re-entry", 0);
}

namespace {
// Drive part of a path plus "\": "C:\", "\\server\share\", or "" for a relative path.
AnsiString DriveRoot(const AnsiString& path)
{
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(0, 2) + "\\";
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        auto s = path.find('\\', 2);
        if (s == AnsiString::npos)
            return path + "\\";
        // The server and share together act as the drive: "\\srv\data\in" gives "\\srv\data\".
        auto e = path.find('\\', s + 1);
        return (e == AnsiString::npos ? path : path.substr(0, e)) + "\\";
    }
#ifndef _WIN32
    // Native: the top folder stands in for a drive.
    if (!path.empty() && path[0] == '/') {
        auto e = path.find('/', 1);
        return e == AnsiString::npos ? path + "/" : path.substr(0, e + 1);
    }
#endif
    return {};
}
} // namespace

// An empty folder is accepted and makes NewTempFileName use the system's temporary path. Other
// folders must lie on a fixed or RAM disk; the check throws before the assignment, so a refused
// folder leaves the old one in place.
void TZMCore::SetTempFolder(const AnsiString& folder)
{
    if (folder == TempFolder)
        return;
    if (!folder.empty()) {
        uint32_t t = ZMSys::DriveTypeOf(DriveRoot(folder));
        if (t != ZMSys::DriveFixed && t != ZMSys::DriveRamDisk)
            throw EZipMaster::CreateNumberStr(CannotWriteMessage, folder);
    }
    TempFolder = folder;
}

AnsiString TZMCore::NewTempFileName(const AnsiString& prefix, const AnsiString& extension)
{
    AnsiString pre = prefix.empty() ? "zip" : prefix;
    AnsiString ext = extension.empty() ? ".zip" : extension;
    AnsiString dir;
    if (!TempFolder.empty()) {
        // The delimiter is written back to the member, so TempFolder may differ from what was
        // passed to SetTempFolder.
        TempFolder = SetTrailingDelimiter(TempFolder, true);
        dir = TempFolder;
    } else {
        dir = ZMSys::TempPath();
    }
    AnsiString name = ZMSys::TempFileName(dir, pre);
    if (name.empty())
        return {};
    // The file under the generated name is removed because the caller gets a name with another
    // extension.
    Platform::FileDelete(name);
    auto slash = name.find_last_of("\\/:");
    auto dot = name.rfind('.');
    // Cuts only a dot after the last separator, so in "C:\a.b\zip12" the folder keeps its dot,
    // while "C:\a.b\zip12.tmp" becomes "C:\a.b\zip12.zip" with the default extension.
    if (dot != AnsiString::npos && (slash == AnsiString::npos || dot > slash))
        name.erase(dot);
    return name + ext;
}

// Calls may nest. Only the outermost one saves the cursor; saving again deeper down would store
// the hourglass itself as the cursor to restore.
void TZMCore::BeginWaitCursor()
{
    if (NotMainThread)
        return;
    if (CursorDepth == 0) {
        SavedCursor = ZMSys::GetScreenCursor();
        ZMSys::SetScreenCursor(ZMSys::HourGlassCursor());
    }
    ++CursorDepth;
}

void TZMCore::EndWaitCursor()
{
    if (NotMainThread)
        return;
    // The depth test comes first so that a surplus call cannot take the count below zero.
    if (CursorDepth > 0 && --CursorDepth == 0)
        ZMSys::SetScreenCursor(SavedCursor);
}

// Offers the question to OnZipDialog first, then shows a dialog if somebody can answer it. The low
// 16 bits of kindAndContext are the context number and the bits of 0x1F0000 the kind. For
// passwords, text brings the prompt in and takes the entry out.
int32_t TZMCore::AskUser(const AnsiString& title, AnsiString& text, int32_t kindAndContext, TMsgDlgButtons buttons)
{
    AnsiString t = title.empty() ? ZMSys::ApplicationTitle() : title;
    if (Verbose)
        t = Format("%s   (%d)", {t, static_cast<int32_t>(kindAndContext & 0xFFFF)});
    if (Events.OnZipDialog) {
        AnsiString msg = text;
        int32_t result = kindAndContext;
        Events.OnZipDialog(OwnerComponent, t, msg, result, buttons);
        // Only 1 to 10 count as an answer. The result starts as kindAndContext, so the handler
        // must set it; otherwise its changes to the copied text are dropped and the normal path
        // follows.
        if (result >= 1 && result <= 10) {
            text = msg;
            return result;
        }
    }
    // Never a dialog off the main thread or unattended: nobody is there to answer it.
    if (Unattended || NotMainThread) {
        // Without this the prompt would remain in text and could be taken for a password. The 2
        // returned below is what AskPassword reads as Cancel.
        if ((kindAndContext & 0x1F0000) == zmtPassword)
            text.clear();
        return 2;
    }
    AnsiString pw;
    int32_t r = ZMSys::ShowDialog(t, text, kindAndContext, buttons, pw);
    if ((kindAndContext & 0x1F0000) == zmtPassword)
        text = r == 1 ? pw : AnsiString();
    return r;
}

void TZMCore::ShowNotice(const AnsiString& text, int32_t kindAndContext)
{
    // AskUser may change its text argument, so it gets a copy. The answer is ignored, as OK is the
    // only button.
    AnsiString t = text;
    AskUser(AnsiString(), t, kindAndContext, MsgDlgButton(mbOK));
}
