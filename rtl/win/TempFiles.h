// What the Windows side of our temporary files' claims, their locks and the judgement of their
// leftovers share.
#pragma once

#include "rtl/TempName.h"

#include <windows.h>

namespace tempfiles {

inline const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

inline size_t LastSeparator(const WideString& path)
{
    const size_t k = path.find_last_of(u"\\/");
    return k == WideString::npos ? 0 : k;
}

// The name of the lock that a claim of fileName holds (TempLock.cpp); empty when the folder is missing.
WideString LockName(const WideString& fileName);
// The lock, when nobody holds it yet; 0 otherwise.
HANDLE TakeLock(const WideString& fileName);
// Marks an open file for deletion when its last handle closes, or takes the mark back.
bool SetDeletePending(HANDLE h, bool pending);
// What an open file holds (TempLeftovers.cpp).
TTempContent JudgeOpenFile(HANDLE h);
// Marks an open file as held by a claim of this process until UnmarkHeld (TempHeld.cpp); 0 when it
// can't be marked.
intptr_t MarkHeld(HANDLE h);
void UnmarkHeld(intptr_t mark);

} // namespace tempfiles
