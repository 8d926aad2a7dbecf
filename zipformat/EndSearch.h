// The search for the end of central directory record in the last bytes of a file or archive part.
// Readers differ in what they accept (a record that ends the file, one whose directory checks out,
// trailing data such as a code signature): each says so through its judge, the search is one.
#pragma once

#include "zipformat/Bytes.h"
#include "zipformat/Records.h"

namespace zipformat {

// One end record signature met by the search.
struct EndCandidate {
    const uint8_t* Record = nullptr; // its fixed part (22 bytes, all inside the bytes searched)
    size_t Offset = 0;               // in the bytes searched
    uint64_t Position = 0;           // in the file
    uint16_t CommentLength = 0;
    bool CommentFits = false; // the comment ends inside the bytes searched
    size_t Behind = 0;        // bytes behind the comment to the end of the bytes searched, when it fits
};

enum class EndVerdict {
    Pass, // not this one
    Keep, // the answer unless a later one is taken (only the first kept counts)
    Take, // the answer: the search ends
};

// Searches tail (size bytes read at file position tailPos) from its last possible record back to its
// first. judge(candidate, kept) gives each candidate's verdict; kept says whether one is kept already.
// True with found set when one was taken or kept. A program whose own image must not hold the
// signature passes it in from a value set at run time.
template <class Judge>
bool SearchEnd(const uint8_t* tail, size_t size, uint64_t tailPos, Judge&& judge, EndCandidate& found,
               uint32_t signature = SigEnd)
{
    if (size < EndRecord::FixedSize)
        return false;
    bool kept = false;
    for (size_t i = size - EndRecord::FixedSize + 1; i-- > 0;) {
        if (Get32(tail + i) != signature)
            continue;
        EndCandidate c;
        c.Record = tail + i;
        c.Offset = i;
        c.Position = tailPos + i;
        c.CommentLength = Get16(c.Record + EndRecord::CommentLength);
        const size_t recordEnd = i + EndRecord::FixedSize + c.CommentLength;
        c.CommentFits = recordEnd <= size;
        c.Behind = c.CommentFits ? size - recordEnd : 0;
        const EndVerdict verdict = judge(static_cast<const EndCandidate&>(c), kept);
        if (verdict == EndVerdict::Take) {
            found = c;
            return true;
        }
        if (verdict == EndVerdict::Keep && !kept) {
            found = c;
            kept = true;
        }
    }
    return kept;
}

} // namespace zipformat
