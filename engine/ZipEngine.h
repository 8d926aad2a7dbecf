// The portable zip engine core behind DelZip179.dll: adds files to an archive as the command record asks and
// reports through the record's callback, on the calling thread only.
#pragma once

#include "zipformat/DZRecords.h"

#include <cstddef>
#include <cstdint>

namespace dzeng {

struct Tuning {
    int Threads = 0;             // compression threads; 0 = one per core (at most 8), 1 = all on the caller
    size_t ChunkSize = 1u << 20; // large files are compressed in pieces of this size
    int TickMs = 100;            // a tick starts the walk and comes when it, or the wait for a piece, lasts this long
};

// Runs one add. Result: entries added (0 or more), or a negative DZ_RESULT_*. A failure of the run itself is
// reported by a message with its code (DZ_ERR_*) and adds nothing: the result is then 0.
int32_t ZipExec(TZipCommandRecord* record, const Tuning& tuning = {});

// Asks the run that announced this handle to stop; it returns DZ_RESULT_ABORTED.
int32_t Abort(uint32_t handle);

} // namespace dzeng
