// A name beside a file about to be replaced: the new content is written there first and moved over
// the old file only once it is complete, so a failure half-way leaves the old file as it was.
#pragma once

#include "rtl/Platform.h"
#include "rtl/SysUtils.h"
#include "zipformat/SfxContent.h"

#include <cstdint>
#include <functional>
#include <string_view>

// target + ".~N" + extension for the first N that is free, claimed: created new and opened for writing,
// so no other program (nor another run of this one) writes there too, and no more open to others than
// an existing target. InvalidHandle, and `name` empty, when none can be made.
Platform::THandle CreateTempBeside(const WideString& target, WideString& name, std::u16string_view extension = u".tmp");
// The wildcard every such name beside the target matches (target + ".~*" + extension).
WideString TempPatternBeside(const WideString& target, std::u16string_view extension = u".tmp");

// Our own temporary files beside a file being made (a program's new output, the zip engine's new
// archive), all of one form: "~qz" and a number, in the folder of the file they stand in for. The
// name is short so that it fits wherever the file it stands in for fits. This is the one place that
// makes such names and recognises them.
WideString TempFileName(uint32_t number);
bool IsTempFileName(std::u16string_view name); // the last path part only

// What a file under our temporary name holds (zipformat's judgement).
using TTempContent = zipformat::SfxContent;

// How a claimed file is used. Shared: the job's other parts open it by its name (the zip component,
// the engine, sharing delete), so the claim holds it open in a way that lets them read and write but
// nobody else delete, rename or replace it, from the claim until it moves through that hold. Private: only
// the claim's own handles reach it, and the system removes it should the process end before MoveOver.
enum class TTempUse { Shared, Private };

// One temporary file claimed for one job. The claim creates the file exclusively while it holds a
// lock named after the folder's identity and the file's name, and keeps the file open without
// letting anyone delete it: a job in another session, or on another machine sharing the folder,
// whose locks this one can't see, can't remove it either.
class TTempClaim {
public:
    TTempClaim() = default;
    ~TTempClaim() { Release(); }
    TTempClaim(const TTempClaim&) = delete;
    TTempClaim& operator=(const TTempClaim&) = delete;

    // Claims the first free name in the folder of `beside` (a full path) whose full path is no longer
    // than `beside` or the system's path limit, whichever is more; false (with the system's error)
    // when there is none. A name counts as taken only when something is there under it: any other
    // failure (a folder the user can't write) ends the claim at once with its own error.
    bool Claim(const WideString& beside, TTempUse use = TTempUse::Shared);
    const WideString& FileName() const { return FName; }
    bool Held() const { return FLock != 0; }
    // A further handle to a privately claimed file, for the caller to write through and close.
    Platform::THandle NewHandle() const;
    // Shared: closes the hold; the name stays claimed.
    void LetGo();
    // What the claimed file holds (TempFileContent), read through the hold when there is one.
    TTempContent Content() const;
    // Moves the complete file over `target` (flushed to the disk first) and lets go. A caller that holds
    // the target lets go of it in `beforeMove`, which runs right before the move: the target then
    // stands unheld for the move alone. Its false leaves the target as it is and the claim as it was.
    bool MoveOver(const WideString& target, const Platform::TBeforeMove& beforeMove = {});
    // Deletes the file now under the claimed name (while the claim holds, nobody else's), then lets go.
    bool DeleteAndRelease();
    // Lets go of the name and the file; the file stays as it is (a private one goes unless moved).
    void Release();

private:
    void CloseFile();

    WideString FName;
    intptr_t FLock = 0;
    intptr_t FFile = -1;
    TTempUse FUse = TTempUse::Shared;
    intptr_t FMark = 0; // a Shared hold's mark (HeldClaimFile)
};

// The file open under `handle` is the very file a Shared claim of this process holds now (a job's
// self-extractor, which the job's other parts, the zip engine among them, open beside the hold):
// known by its identity, never by its name, and seen from every module of the process.
bool HeldClaimFile(Platform::THandle handle);
// Opens the file as Platform::FileOpen does; where a Shared claim of this process holds it (with delete
// access, which keeps plain openers out), beside that hold alone. Anyone else who holds it so (to
// rename or replace it) keeps it out of our hands: the first open's error stands.
Platform::THandle FileOpenBesideClaim(const AnsiString& name, uint16_t mode);
Platform::THandle FileOpenBesideClaim(const WideString& name, uint16_t mode);

// The claims' locks are seen within one logon session only. A process may name a space of its own
// for them, as a job in another session has (tests stand for such a job so).
void SetTempLockSpace(const WideString& prefix);
