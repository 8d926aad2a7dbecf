// A name beside a file about to be replaced: the new content is written there first and moved over
// the old file only once it is complete, so a failure half-way leaves the old file as it was.
#pragma once

#include "rtl/Platform.h"
#include "rtl/SysUtils.h"

#include <cstdint>
#include <functional>
#include <string_view>

// target + ".~N" + extension for the first N that is free, claimed: created new and opened for writing,
// so no other program (nor another run of this one) writes there too. InvalidHandle, and `name` empty,
// when none can be made.
Platform::THandle CreateTempBeside(const WideString& target, WideString& name, std::u16string_view extension = u".tmp");
// The wildcard every such name beside the target matches (target + ".~*" + extension).
WideString TempPatternBeside(const WideString& target, std::u16string_view extension = u".tmp");

// Our own temporary files beside a file being made (a program's new output, the zip engine's new
// archive), all of one form: "~qz" and a number, in the folder of the file they stand in for. The
// name is short so that it fits wherever the file it stands in for fits. This is the one place that
// makes such names and recognises them.
WideString TempFileName(uint32_t number);
bool IsTempFileName(std::u16string_view name); // the last path part only

// What a file under our temporary name holds, judged by its content alone: nothing, or our stub
// without a whole archive behind it (what a job leaves when it ends half-way: removable), our stub
// with a whole archive behind it (a finished self-extractor, kept wherever it lies), or anything else
// (not ours). `read` reads exactly n bytes at a position of the file, or fails.
enum class TTempContent { Foreign, Unfinished, Whole };
TTempContent JudgeTempContent(uint64_t fileSize, const std::function<bool(uint64_t pos, uint8_t* buf, size_t n)>& read);
// The part of the judgement that reads the head: where our stub's mark lies in a file starting with
// these bytes (its program header and section table), or -1 when it is no program with our mark.
constexpr size_t StubHeadBytes = 4096;
int64_t StubMarkOffset(const uint8_t* head, size_t size);

// How a claimed file is used. Shared: the job's other parts open it by its name (the zip component,
// the engine), so the claim holds it open in a way that lets them read and write but nobody delete
// or replace it; the holder lets go while a writer replaces it (LetGo, HoldAgain). Private: only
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
    // Shared: closes the hold, so that a writer may replace the file; the name stays claimed.
    void LetGo();
    // Shared: holds the file under the name again (whatever replaced it meanwhile).
    bool HoldAgain();
    // What the claimed file holds (TempFileContent), read through the hold when there is one.
    TTempContent Content() const;
    // Moves the complete file over `target` (flushed to the disk first) and lets go.
    bool MoveOver(const WideString& target);
    // Deletes the file now under the claimed name (while the claim holds, nobody else's), then lets go.
    bool DeleteAndRelease();
    // Lets go of the name and the file; the file stays as it is (a private one goes unless moved).
    void Release();

private:
    WideString FName;
    intptr_t FLock = 0;
    intptr_t FFile = -1;
    TTempUse FUse = TTempUse::Shared;
};

// The claims' locks are seen within one logon session only. A process may name a space of its own
// for them, as a job in another session has (tests stand for such a job so).
void SetTempLockSpace(const WideString& prefix);
// A file of our temporary name that some job's claim in this session holds now.
bool TempFileInUse(const WideString& fileName);
// A file that no archive takes: our temporary name, and held open by a job, empty, or our stub at its
// head (unfinished or whole), in any folder.
bool LeftOutOfArchives(const WideString& fileName);
// What a file of our temporary name holds, as JudgeTempContent says (Foreign when it can't be read).
TTempContent TempFileContent(const WideString& fileName);
// Deletes a file of our temporary name when it is surely a leftover: no job holds it open or claims
// its name, it is the very file the name gives (no link to another), and it is Unfinished. True when
// it is gone.
bool RemoveLeftTempFile(const WideString& fileName);
// Every leftover (as above) among the temporary names in the folder of `beside`.
void RemoveLeftTempFiles(const WideString& beside);
