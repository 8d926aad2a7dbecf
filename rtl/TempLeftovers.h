// What jobs left beside their outputs under our temporary name: which files no archive takes, and
// which are surely leftovers that may go.
#pragma once

#include "rtl/TempName.h"

// A file of our temporary name that some job's claim in this session holds now.
bool TempFileInUse(const WideString& fileName);
// A file that no archive takes: our temporary name, and held open by a job, empty, or our stub at its
// head (unfinished or whole), in any folder.
bool LeftOutOfArchives(const WideString& fileName);
// What a file of our temporary name holds, as zipformat::JudgeSfxContent says (Foreign when it can't be read).
TTempContent TempFileContent(const WideString& fileName);
// Deletes a file of our temporary name when it is surely a leftover: no job holds it open or claims
// its name, it is the very file the name gives (no link to another), and it is Unfinished. True when
// it is gone.
bool RemoveLeftTempFile(const WideString& fileName);
// Every leftover (as above) among the temporary names in the folder of `beside`.
void RemoveLeftTempFiles(const WideString& beside);
