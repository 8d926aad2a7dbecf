// The engine's callback: reports become events, questions get answers, and nothing an
// application's handler throws ever reaches the engine.
#include "zip/ZMWrkr.h"

#include "zip/ZMMsgStr.h"
#include "zip/ZMUtils.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies at most maxChars bytes into Reply and adds the terminator. The default limit of
// DZ_REPLY_SIZE - 1 keeps the last byte free for that zero, so a caller's own limit must stay
// below DZ_REPLY_SIZE too. Longer text is cut without notice.
void PutReplyText(TZipCallbackRecord* rec, const AnsiString& text, size_t maxChars = DZ_REPLY_SIZE - 1)
{
    size_t n = std::min(text.size(), maxChars);
    std::memcpy(rec->Reply, text.data(), n);
    rec->Reply[n] = '\0';
}

bool EndsWithSeparator(const AnsiString& s) { return !s.empty() && (s.back() == '\\' || s.back() == '/'); }

// Turns the dialog's result number into a button: 1 is OK, 2 is Cancel, 8 is No to all, and other
// values become Abort. AskUser uses one string for the prompt going in and the typed text coming
// out, so the prompt is copied first. Password is emptied on every path but OK.
TMsgDlgBtn AskPassword(TZMWorker& w, const AnsiString& title, const AnsiString& prompt, AnsiString& password,
                       TMsgDlgButtons buttons, int32_t context)
{
    AnsiString text = prompt;
    int32_t r = w.AskUser(title, text, zmtPassword + context, buttons);
    switch (r) {
    case 1:
        password = text;
        return mbOK;
    case 2:
        password.clear();
        return mbCancel;
    case 8:
        password.clear();
        return mbNoToAll;
    default:
        password.clear();
        return mbAbort;
    }
}

// Asks twice and returns the second entry, which stays empty when the first was empty, the user
// cancelled or the two differ. The caller therefore has only one thing to test: an empty password
// means none was agreed.
void GetAddPassword(TZMWorker& w, TMsgDlgBtn& action, AnsiString& password)
{
    // The action is left as the caller set it here; the empty password alone makes HandleCallback
    // answer no.
    if (w.Unattended) {
        w.ReportNumberedMessage(10150, AnsiString());
        password.clear();
        return;
    }
    const TMsgDlgButtons okCancel = MsgDlgButton(mbOK) | MsgDlgButton(mbCancel);
    AnsiString first, second;
    action = AskPassword(w, MessageText(10154), MessageText(10155), first, okCancel, 10004);
    if (action == mbOK && !first.empty()) {
        action = AskPassword(w, MessageText(10154), MessageText(10156), second, okCancel, 10005);
        // A mismatch is reported and drops the entry but leaves the action at OK, so the caller
        // answers no without cancelling the operation.
        if (action == mbOK && !second.empty() && first != second) {
            w.ReportNumberedMessage(10104, AnsiString());
            second.clear();
        }
    }
    password = second;
}

// One prompt is enough when extracting, so the typed text goes straight into password. Unattended,
// it reports 10151 and returns an empty password with the action unchanged.
void GetExtractPassword(TZMWorker& w, TMsgDlgBtn& action, AnsiString& password)
{
    if (w.Unattended) {
        w.ReportNumberedMessage(10151, AnsiString());
        password.clear();
        return;
    }
    action = AskPassword(w, MessageText(10154), MessageText(10155), password,
                         MsgDlgButton(mbOK) | MsgDlgButton(mbCancel), 10003);
}

} // namespace

// Splits the engine's calls in two. Progress and messages go to DispatchReport; questions call
// their event here and write the answer back into the same record. A question without a handler
// mostly leaves ActionCode as it came, but passwords fall back to a prompt and caStreamSize is
// answered by the worker itself. Both halves end in a termination check.
void TZMWorker::HandleCallback(TZipCallbackRecord* rec)
{
    if (ReportsSuppressed)
        return;
    bool haveName = false;
    AnsiString itemName;
    // The name is converted on first use and then kept, so reports that carry no name never touch
    // MsgP, and later uses in the same call see the same text.
    auto name = [&]() -> const AnsiString& {
        if (!haveName) {
            itemName = ConvertSlashes(rec->MsgP ? AnsiString(rec->MsgP) : AnsiString(), false);
            haveName = true;
        }
        return itemName;
    };
    const int action = rec->ActionCode & DZ_ACTION_MASK;
    // The handle is stored ahead of the try block and returns at once, with no event and no
    // termination check.
    if (action == caAbortHandle) {
        AbortHandle = static_cast<uint32_t>(rec->Arg1);
        return;
    }
    // The reply overwrites the request code in the record. That is why action was copied first:
    // the switch and the error texts below still need the original number.
    int32_t& status = rec->ActionCode;
    try {
        const bool zipSide = rec->IsZip != 0;
        auto& ev = Events;
        TCustomZipMaster* sender = OwnerComponent;
        switch (action) {
        case caTick:
            DispatchReport(zrTick, 0, AnsiString(), 0);
            break;
        case caNewItem:
        case caProgress:
        case caEndOfBatch: {
            // The written count is updated before the dispatch so that handlers reading Details
            // see the new value.
            if (zipSide)
                Details->UpdateWritten(rec->In.Written);
            AnsiString text = action == caNewItem ? name() : AnsiString();
            // The action code itself becomes the report kind, so these three ca values must stay
            // equal to their zr counterparts.
            DispatchReport(static_cast<uint8_t>(action), 0, text, rec->In.Size);
            break;
        }
        case caMessage:
            DispatchReport(zrMessage, rec->Arg1, name(), 0);
            break;
        case caItemCount:
            // Going through uint32_t stops sign extension: an Arg1 of -1 is passed on as
            // 4294967295, not as a negative size.
            DispatchReport(zrItemCount, 0, AnsiString(), static_cast<int64_t>(static_cast<uint32_t>(rec->Arg1)));
            break;
        case caTotalSize:
            DispatchReport(zrTotalSize, 0, AnsiString(), rec->In.Size);
            break;
        case caNewExtra:
            DispatchReport(zrNewExtra, rec->Arg1, name(), rec->In.Size);
            break;
        case caExtraProgress:
            DispatchReport(zrExtraProgress, rec->Arg1, AnsiString(), rec->In.Size);
            break;
        default: {
            switch (action) {
            case caSetAddName: {
                if (!ev.OnSetNewName && !ev.OnSetAddName)
                    break;
                const char* ext = rec->In.MsgP2;
                if (ev.OnSetNewName) {
                    AnsiString n = name();
                    bool changed = false;
                    ev.OnSetNewName(sender, n, changed);
                    if (changed) {
                        PutReplyText(rec, n);
                        status = DZ_REPLY_YES;
                    }
                }
                // This handler starts again from the engine's name, not from what OnSetNewName
                // returned. If both report a change, the reply written here is the one that stays.
                if (ext && ev.OnSetAddName) {
                    AnsiString extName = ConvertSlashes(AnsiString(ext), false);
                    AnsiString n = name();
                    bool changed = false;
                    ev.OnSetAddName(sender, n, extName, changed);
                    if (changed) {
                        PutReplyText(rec, n);
                        status = DZ_REPLY_YES;
                    }
                }
                break;
            }
            case caPassword: {
                AnsiString pw;
                uint32_t repeat = static_cast<uint32_t>(rec->Arg1);
                TMsgDlgBtn act = mbOK;
                // An OnPasswordError handler replaces the built-in prompts completely. An action
                // other than OK discards the password it supplied.
                if (ev.OnPasswordError) {
                    ev.OnPasswordError(sender, zipSide, pw, name(), repeat, act);
                    if (act != mbOK)
                        pw.clear();
                } else if (zipSide) {
                    GetAddPassword(*this, act, pw);
                } else {
                    GetExtractPassword(*this, act, pw);
                }
                // An empty password means no and resets the repeat count. Otherwise at most 80
                // characters are sent back.
                if (!pw.empty()) {
                    PutReplyText(rec, pw, 80);
                    status = DZ_REPLY_YES;
                } else {
                    repeat = 0;
                    status = DZ_REPLY_NO;
                }
                // The repeat count travels back in Arg1 and is held to 15, so 40 becomes 15.
                rec->Arg1 = static_cast<int32_t>(std::min<uint32_t>(repeat, 15));
                // The button refines the answer after the password has set it. Abort only raises
                // the cancel flag; the status is already no, because the password is empty by
                // then.
                if (act == mbCancel)
                    status = DZ_REPLY_NO;
                else if (act == mbNoToAll)
                    status = DZ_REPLY_THIRD;
                else if (act == mbAbort)
                    SetCancel(true);
                break;
            }
            case caCRCError:
                if (ev.OnCRC32Error) {
                    bool doExtract = true;
                    ev.OnCRC32Error(sender, name(), static_cast<uint32_t>(rec->Arg1),
                                    static_cast<uint32_t>(rec->In.Arg2), doExtract);
                    status = doExtract ? DZ_REPLY_YES : DZ_REPLY_THIRD;
                }
                break;
            case caOverwrite:
                if (ev.OnExtractOverwrite) {
                    // Arg1 supplies the starting answer, so a handler that does not touch
                    // doOverwrite confirms the engine's own choice.
                    bool doOverwrite = rec->Arg1 != 0;
                    ev.OnExtractOverwrite(sender, name(), rec->In.Arg3 != 2, doOverwrite, rec->In.Arg2);
                    status = doOverwrite ? DZ_REPLY_YES : DZ_REPLY_NO;
                }
                break;
            case caSkipped: {
                const int32_t arg1 = rec->Arg1;
                const int32_t arg2 = rec->In.Arg2;
                // A zero Arg1 is a skip without an error and must not wipe an error recorded
                // earlier. Otherwise the low byte goes to ErrorCode: 0x0309 gives 9, while
                // FullErrorCode keeps it all.
                if (arg1 != 0) {
                    FullErrorCode = arg1;
                    ErrorCode = arg1 & 0xFF;
                }
                // The reason arrives counted from one, so 1 is subtracted to get the enum value.
                // OnMessage is used only when there is no OnExtractSkipped handler.
                if (ev.OnExtractSkipped)
                    ev.OnExtractSkipped(sender, name(), static_cast<UnZipSkipTypes>(static_cast<uint8_t>(arg2 - 1)),
                                        arg1);
                else if (ev.OnMessage)
                    ev.OnMessage(sender, 10125, MessageTextFmt(10126, {name(), (arg2 & 0xFF) - 1}));
                break;
            }
            case caFileComment:
                if (ev.OnFileComment) {
                    AnsiString comment = rec->In.MsgP2 ? AnsiString(rec->In.MsgP2) : AnsiString();
                    bool changed = false;
                    ev.OnFileComment(sender, name(), comment, changed);
                    if (changed) {
                        PutReplyText(rec, comment);
                        status = DZ_REPLY_YES;
                        // The length must match what PutReplyText copied, hence the same limit of
                        // DZ_REPLY_SIZE - 1.
                        rec->Arg1 = static_cast<int32_t>(std::min<size_t>(comment.size(), DZ_REPLY_SIZE - 1));
                    }
                }
                break;
            case caStreamSize:
                // An inner catch keeps a failed allocation from reaching the outer handlers, which
                // would cancel the operation. Here it is simply a no with size 0. On success the
                // engine gets a pointer into memory that FZipStream still owns.
                try {
                    FZipStream->SetSize(static_cast<uint32_t>(rec->In.Size));
                    rec->In.MsgP2 = reinterpret_cast<const char*>(FZipStream->Memory());
                    status = DZ_REPLY_YES;
                } catch (...) {
                    status = DZ_REPLY_NO;
                    rec->In.Size = 0;
                }
                break;
            case caFileExtra:
                if (ev.OnFileExtra) {
                    const int32_t len = rec->Arg1;
                    FExtraData.clear();
                    if (len > 0)
                        FExtraData.assign(reinterpret_cast<const char*>(&rec->In.MsgP2), static_cast<size_t>(len));
                    bool changed = false;
                    ev.OnFileExtra(sender, name(), FExtraData, changed);
                    if (changed) {
                        const size_t l = FExtraData.size();
                        // Short data is copied into Reply; from DZ_REPLY_SIZE bytes on, the engine
                        // gets a pointer instead. FExtraData is a member so that this pointer
                        // stays valid after the callback returns. Arg1 tells the length, as no
                        // terminator is written.
                        if (l > 0 && l < DZ_REPLY_SIZE)
                            std::memcpy(rec->Reply, FExtraData.data(), l);
                        else if (l >= DZ_REPLY_SIZE)
                            rec->In.MsgP2 = FExtraData.data();
                        rec->Arg1 = static_cast<int32_t>(l);
                        status = DZ_REPLY_YES;
                    }
                }
                break;
            case caSetExtName:
                if (ev.OnSetExtName) {
                    AnsiString n = name();
                    bool changed = false;
                    ev.OnSetExtName(sender, n, changed);
                    // A new name counts only if it differs and keeps its kind: "docs/" may become
                    // "texts/", but "texts" is ignored because the trailing separator is gone.
                    if (changed && n != name() && EndsWithSeparator(n) == EndsWithSeparator(name())) {
                        PutReplyText(rec, n);
                        status = DZ_REPLY_YES;
                    }
                }
                break;
            default:
                break;
            }
            // Questions report no progress, so this empty report gives the application its chance
            // to cancel.
            DispatchReport(zrCheckTerminate, 0, AnsiString(), 0);
            break;
        }
        }
    } catch (const Exception& e) {
        // Only the first failure is kept, since later ones are often its consequences.
        // DispatchReport puts this text into the engine's closing error message.
        if (HandlerError.empty())
            HandlerError = " #" + IntToStr(action) + " \"" + e.Message() + "\"";
        SetCancel(true);
    } catch (const std::exception& e) {
        if (HandlerError.empty())
            HandlerError = " #" + IntToStr(action) + " \"" + e.what() + "\"";
        SetCancel(true);
    }
}

// The result steers the engine: 0 goes on, 1 stops, and DZ_CALLBACK_HANDLER_ERROR stops because a
// handler threw. The handler error is tested first, since a throw also sets the cancel flag and
// would otherwise look like a plain cancel.
int32_t DZ_STDCALL ZipCallback(void* caller, TZipCallbackRecord* record)
{
    // The pointer must have been stored as a TZMWorker*, as FillCommandRecord does, because the
    // cast from void* adjusts nothing.
    auto* worker = static_cast<TZMWorker*>(caller);
    if (!worker || !record)
        return 1;
    try {
        worker->HandleCallback(record);
    } catch (...) {
        // Not even an unknown throw may unwind through the engine.
        if (worker->HandlerError.empty())
            worker->HandlerError = " #" + IntToStr(record->ActionCode & DZ_ACTION_MASK) + " \"?\"";
        worker->CancelFlag = true;
    }
    if (!worker->HandlerError.empty())
        return DZ_CALLBACK_HANDLER_ERROR;
    return worker->CancelFlag ? 1 : 0;
}
