// The worker base of the zip component: the event table, the progress record, the one
// dispatch through which every report becomes events, the error state, dialogs, the wait
// cursor and temporary names. Everything runs on the caller's thread; nothing is locked.
#pragma once

#include "rtl/SysUtils.h"
#include "zipformat/Bytes.h"
#include "zipformat/Records.h"

#include <array>
#include <cstdint>
#include <functional>

class TCustomZipMaster;
// Declared by name only, since this header needs no more than a reference to it; code that throws
// or reads one includes the exception's own header.
class EZipMaster;

enum ProgressType : uint8_t {
    NewFile = 0,
    ProgressUpdate = 1,
    EndOfBatch = 2,
    TotalFiles2Process = 3,
    TotalSize2Process = 4,
    NewExtra = 5,
    ExtraUpdate = 6
};

enum UnZipSkipTypes : uint8_t {
    stOnFreshen = 0,
    stNoOverwrite,
    stFileExists,
    stBadPassword,
    stNoEncryptionDLL,
    stCompressionUnknown,
    stUnknownZipHost,
    stZipFileFormatWrong,
    stGeneralExtractError
};

// The values double as bit positions in TMsgDlgButtons, so reordering the members changes what an
// already built button set means.
enum TMsgDlgBtn : uint8_t {
    mbYes = 0,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp
};
// Set of TMsgDlgBtn, bit n for member n.
using TMsgDlgButtons = uint16_t;
// mbCancel is 3 and gives 1 << 3 = 8; mbYes combined with mbNo gives 1 | 2 = 3. The highest
// member, mbHelp at 10, gives 0x400, while a member above 15 would be cut to zero by the 16-bit
// cast.
constexpr TMsgDlgButtons MsgDlgButton(TMsgDlgBtn b) { return static_cast<TMsgDlgButtons>(1u << b); }

// Dialog kinds (bits 16-20 of a kind-and-context value).
constexpr int32_t zmtWarning = 0x100000;
// Added to DHC_ExMessage this makes 0x112711: the context 10001 is 0x2711 and stays below bit 16,
// so masking can separate kind and context again.
constexpr int32_t zmtError = 0x110000;
constexpr int32_t zmtInformation = 0x120000;
constexpr int32_t zmtConfirmation = 0x130000;
constexpr int32_t zmtPassword = 0x140000;
constexpr int32_t DHC_ZipMessage = 10000; // information context
constexpr int32_t DHC_ExMessage = 10001;  // error context

// The progress record handed to OnProgressDetails (read only for handlers).
class TProgressDetails {
public:
    // Virtual so that a record of the updating class can be deleted through a pointer to this one.
    virtual ~TProgressDetails() = default;

    ProgressType ProgType = EndOfBatch;
    int32_t ItemCount = 0;
    int64_t BytesWritten = 0;
    // The totals are 64-bit and the item figures 32-bit, because a batch can pass 4 GB in sum
    // although each of its items stays below that.
    int64_t TotalSize = 0;
    int64_t TotalPosition = 0;
    uint32_t ItemSize = 0;
    uint32_t ItemPosition = 0;
    AnsiString ItemName;
    int32_t ItemNumber = 0;

    uint32_t ItemPerCent() const;
    int32_t TotalPerCent() const;
};

// The updating side, used by DispatchReport.
class TProgDetails : public TProgressDetails {
public:
    void ClearAll();
    void StartCount(int32_t n);
    void StartTotal(int64_t size);
    void StartItem(const AnsiString& name, uint32_t size);
    void AddProgress(uint32_t n);
    void FinishBatch();
    void StartExtraItem(const AnsiString& text, uint32_t count);
    void AddExtraProgress(uint32_t n);
    void UpdateWritten(int64_t n) { BytesWritten = n; }
};

// One entry of an archive's central directory as the listing keeps it.
struct ZipDirEntry {
    // A central header has 46 fixed bytes; without the 4-byte signature 42 remain, so header
    // offset n is found at Header[n - 4].
    uint8_t Header[42] = {}; // bytes 4..45 of the central header, unchanged
    AnsiString FileName;     // OEM-converted where the archive calls for it, "/" -> "\"
    AnsiString FileComment;
    bool Encrypted = false;
    AnsiString ExtraData; // raw bytes

    // Low byte of the two-byte made-by field; the high byte beside it is the host system.
    uint8_t MadeByVersion() const { return Header[0]; }
    uint8_t HostSys() const { return Header[zipformat::CentralHeader::HostSystem - zipformat::CentralHeader::MadeBy]; }
    uint16_t VersionNeeded() const { return U16(zipformat::CentralHeader::Needed); }
    uint16_t Flag() const { return U16(zipformat::CentralHeader::Flags); }
    uint16_t ComprMethod() const { return U16(zipformat::CentralHeader::Method); }
    // One 32-bit read spans two neighbouring fields, the MS-DOS time at offset 12 and the date at
    // 14, so the date forms the high half.
    uint32_t ModifDateTime() const { return U32(zipformat::CentralHeader::Time); }
    uint32_t CRC32() const { return U32(zipformat::CentralHeader::Crc); }
    uint32_t CompressedSize() const { return U32(zipformat::CentralHeader::CompressedSize); }
    uint32_t UncompressedSize() const { return U32(zipformat::CentralHeader::Size); }
    // Taken from the stored header and not from FileName.size(), so converting or changing
    // FileName leaves it as it was.
    uint16_t FileNameLength() const { return U16(zipformat::CentralHeader::NameLength); }
    uint16_t ExtraFieldLength() const { return U16(zipformat::CentralHeader::ExtraLength); }
    uint16_t FileCommentLen() const { return U16(zipformat::CentralHeader::CommentLength); }
    uint16_t StartOnDisk() const { return U16(zipformat::CentralHeader::DiskStart); }
    uint16_t IntFileAttrib() const { return U16(zipformat::CentralHeader::InternalAttributes); }
    uint32_t ExtFileAttrib() const { return U32(zipformat::CentralHeader::ExternalAttributes); }
    // Counts from the start of the disk that StartOnDisk names, which in a split archive is not
    // the start of the whole set.
    uint32_t RelOffLocalHdr() const { return U32(zipformat::CentralHeader::LocalOffset); }

private:
    // A field of the central header, at its offset there.
    uint16_t U16(size_t field) const { return zipformat::Get16(Header + field - zipformat::CentralHeader::MadeBy); }
    // The CRC at header offset 16 is read from Header + 12, and the local offset at 42 from Header
    // bytes 38 to 41, the last ones there. Nothing checks the range, so pass only fields that end
    // by offset 45.
    uint32_t U32(size_t field) const { return zipformat::Get32(Header + field - zipformat::CentralHeader::MadeBy); }
};

// Event types; the sender is always the component, never its worker.
using TCheckTerminateEvent = std::function<void(TCustomZipMaster* Sender, bool& abort)>;
using TItemProgressEvent =
    std::function<void(TCustomZipMaster* Sender, const AnsiString& Item, uint32_t TotalSize, int32_t PerCent)>;
using TMessageEvent = std::function<void(TCustomZipMaster* Sender, int32_t ErrCode, const AnsiString& Message)>;
using TProgressEvent =
    std::function<void(TCustomZipMaster* Sender, ProgressType ProgrType, const AnsiString& Filename, int64_t FileSize)>;
using TProgressDetailsEvent = std::function<void(TCustomZipMaster* Sender, TProgressDetails& details)>;
using TTickEvent = std::function<void(TCustomZipMaster* Sender)>;
using TTotalProgressEvent = std::function<void(TCustomZipMaster* Sender, int64_t TotalSize, int32_t PerCent)>;
using TZipDialogEvent = std::function<void(TCustomZipMaster* Sender, const AnsiString& title, AnsiString& msg,
                                           int32_t& Result, TMsgDlgButtons btns)>;
using TCopyZipOverwriteEvent =
    std::function<void(TCustomZipMaster* Sender, const AnsiString& ForFile, bool& DoOverwrite)>;
using TCRC32ErrorEvent = std::function<void(TCustomZipMaster* Sender, const AnsiString& ForFile, uint32_t FoundCRC,
                                            uint32_t ExpectedCRC, bool& DoExtract)>;
using TNotifyEvent = std::function<void(TCustomZipMaster* Sender)>;
using TExtractOverwriteEvent = std::function<void(TCustomZipMaster* Sender, const AnsiString& ForFile, bool IsOlder,
                                                  bool& DoOverwrite, int32_t DirIndex)>;
using TExtractSkippedEvent = std::function<void(TCustomZipMaster* Sender, const AnsiString& ForFile,
                                                UnZipSkipTypes SkipType, int32_t ExtError)>;
using TFileCommentEvent = std::function<void(TCustomZipMaster* Sender, const AnsiString& ForFile,
                                             AnsiString& FileComment, bool& IsChanged)>;
using TFileExtraEvent =
    std::function<void(TCustomZipMaster* Sender, const AnsiString& ForFile, AnsiString& Data, bool& IsChanged)>;
using TNewNameEvent = std::function<void(TCustomZipMaster* Sender, int32_t SeqNo, const ZipDirEntry& ZipEntry)>;
using TPasswordErrorEvent =
    std::function<void(TCustomZipMaster* Sender, bool IsZipAction, AnsiString& NewPassword, const AnsiString& ForFile,
                       uint32_t& RepeatCount, TMsgDlgBtn& Action)>;
using TSetAddNameEvent =
    std::function<void(TCustomZipMaster* Sender, AnsiString& FileName, const AnsiString& ExtName, bool& IsChanged)>;
using TSetExtNameEvent = std::function<void(TCustomZipMaster* Sender, AnsiString& FileName, bool& IsChanged)>;
using TSetNewNameEvent = std::function<void(TCustomZipMaster* Sender, AnsiString& OldFileName, bool& IsChanged)>;

// The component's 20 events, in their fixed order.
struct TZMEventTable {
    // Like the other members this is empty until a handler is assigned. Calling an empty
    // std::function throws std::bad_function_call, so test it before the call.
    TCheckTerminateEvent OnCheckTerminate;
    TItemProgressEvent OnItemProgress;
    TMessageEvent OnMessage;
    TProgressEvent OnProgress;
    TProgressDetailsEvent OnProgressDetails;
    TTickEvent OnTick;
    TTotalProgressEvent OnTotalProgress;
    // msg and Result are references: a handler can reword the text and hand back the answer, while
    // the title stays fixed.
    TZipDialogEvent OnZipDialog;
    TCopyZipOverwriteEvent OnCopyZipOverwrite;
    TCRC32ErrorEvent OnCRC32Error;
    TNotifyEvent OnDirUpdate;
    TExtractOverwriteEvent OnExtractOverwrite;
    TExtractSkippedEvent OnExtractSkipped;
    TFileCommentEvent OnFileComment;
    TFileExtraEvent OnFileExtra;
    TNewNameEvent OnNewName;
    // NewPassword, RepeatCount and Action all go in and out, so the caller has to set them before
    // the call and read them again after it.
    TPasswordErrorEvent OnPasswordError;
    TSetAddNameEvent OnSetAddName;
    TSetExtNameEvent OnSetExtName;
    TSetNewNameEvent OnSetNewName;
};

// Report kinds of DispatchReport (the engine's callback action codes for 0..16).
enum : uint8_t {
    // These numbers are shared with the engine's callback and cannot be renumbered on this side
    // alone.
    zrTick = 0,
    zrNewItem = 1,
    zrProgress = 2,
    zrEndOfBatch = 3,
    zrMessage = 4,
    zrItemCount = 5,
    zrTotalSize = 6,
    zrNewExtra = 15,
    zrExtraProgress = 16,
    // Lies above the engine's range of 0 to 16, so it cannot be confused with an action code from
    // there.
    zrCheckTerminate = 19
};

// State is kept in public fields that derived workers read and set directly. The engine binding,
// for example, sends its texts through DispatchReport and lets Verbose and Trace decide whether to
// send them.
class TZMCore {
public:
    explicit TZMCore(TCustomZipMaster* owner);
    // Virtual because derived workers hold resources: deleting the engine binding through a
    // TZMCore pointer must still free its library and delete its temporary copy.
    virtual ~TZMCore();
    // A copied worker would share the Details pointer and, in the engine binding, the library
    // handle, which both destructors would then free.
    TZMCore(const TZMCore&) = delete;
    TZMCore& operator=(const TZMCore&) = delete;

    // slot 0..4
    virtual void ReportOther(uint8_t kind, int32_t code, uint32_t size, const AnsiString& text) {}
    virtual void Done();
    // AbortZip calls this with true before it calls the engine's abort entry, so the cancel
    // request is made even when no engine is loaded.
    virtual void SetCancel(bool value);
    virtual void Starting();
    // An override should do its own cleanup first and call this last, as the engine binding does:
    // unloading can still report a message, which goes through the state kept here.
    virtual void Reset();

    // Returns the live table, not a copy, so a handler assigned through it is in place for the
    // next report.
    TZMEventTable& EventTable() { return Events; }

    // Turns one report into events in a fixed order, then asks OnCheckTerminate.
    void DispatchReport(uint8_t kind, int32_t code, const AnsiString& text, int64_t size);
    void ReportException(const EZipMaster& e);
    void ReportNumberedMessage(int32_t number, const AnsiString& appended);
    void MarkReentry();
    void SetTempFolder(const AnsiString& folder);
    AnsiString NewTempFileName(const AnsiString& prefix, const AnsiString& extension);
    // Needs one matching EndWaitCursor on each way out, exceptions included. BindDll gets this
    // from a scope object, since a failed load throws past it.
    void BeginWaitCursor();
    // Must not throw: it is called from a destructor, where an escaping exception ends the
    // program.
    void EndWaitCursor();
    // text is a reference, like msg in OnZipDialog, so pass a variable whose content may change. A
    // confirmation in the information context is 0x130000 + 10000 = 0x132710.
    int32_t AskUser(const AnsiString& title, AnsiString& text, int32_t kindAndContext, TMsgDlgButtons buttons);
    void ShowNotice(const AnsiString& text, int32_t kindAndContext);

    // State (names as the component's design uses them).
    int32_t CursorDepth = 0;
    TZMEventTable Events;
    intptr_t SavedCursor = 0;
    bool WorkerActive = false;
    bool CancelFlag = false;
    int32_t ErrorCode = -1;
    AnsiString HandlerError;
    int32_t FullErrorCode = 0;
    bool ReportsSuppressed = false;
    // Has no initializer here, unlike most fields around it, so the constructor has to set it; the
    // same holds for Details.
    TCustomZipMaster* OwnerComponent;
    AnsiString ErrorMessage;
    bool NotMainThread = false;
    TProgDetails* Details;
    AnsiString TempFolder;
    // Either this or Verbose makes a failed engine load report its system error; the notes on a
    // finished load or an unload need Verbose.
    bool Trace = false;
    bool Unattended = true;
    bool Verbose = false;

protected:
    void CheckTerminate();
};
