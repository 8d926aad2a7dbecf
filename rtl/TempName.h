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

// One temporary file claimed for one job. The claim creates the file exclusively while it holds a
// lock named after the folder's identity and the file's name; the lock lasts as long as the claim (and
// ends with the process, however it ends), so a file in use is told apart from one left behind.
class TTempClaim {
public:
    TTempClaim() = default;
    ~TTempClaim() { Release(); }
    TTempClaim(const TTempClaim&) = delete;
    TTempClaim& operator=(const TTempClaim&) = delete;

    // Claims the first free name in the folder of `beside` (a full path) whose full path is no longer
    // than `beside` or the system's path limit, whichever is more; false (with the system's error)
    // when there is none.
    bool Claim(const WideString& beside);
    const WideString& FileName() const { return FName; }
    bool Held() const { return FLock != 0; }
    // Deletes the file now under the claimed name (while the claim holds, nobody else's), then lets go.
    bool DeleteAndRelease();
    // Lets go of the name; the file stays as it is.
    void Release();

private:
    WideString FName;
    intptr_t FLock = 0;
};

// A file of our temporary name that some job's claim holds now (its own process or another).
bool TempFileInUse(const WideString& fileName);
// Deletes a file of our temporary name that no claim holds and that `oursBeyondDoubt` accepts (read
// while the name is locked, so no job claims it meanwhile); true when it is gone.
bool RemoveLeftTempFile(const WideString& fileName, const std::function<bool(const WideString&)>& oursBeyondDoubt);
