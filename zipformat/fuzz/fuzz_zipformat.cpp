// The shared zip format pieces on arbitrary bytes: the end-record search with each kind of judge,
// and the directory walk over whatever an end record points at.
#include "zipformat/CentralWalk.h"
#include "zipformat/EndSearch.h"

#include <cstdlib>

using namespace zipformat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteView view(data, size);
    auto check = [&](const EndCandidate& c) {
        if (c.Offset + EndRecord::FixedSize > size || c.Record != data + c.Offset)
            abort();
        if (c.CommentFits && c.Offset + EndRecord::FixedSize + c.CommentLength + c.Behind != size)
            abort();
    };
    EndCandidate found;
    auto last = [&](const EndCandidate& c, bool) {
        check(c);
        return EndVerdict::Take;
    };
    SearchEnd(data, size, 0, last, found);
    auto keepFitting = [&](const EndCandidate& c, bool) {
        check(c);
        return c.CommentFits ? EndVerdict::Keep : EndVerdict::Pass;
    };
    if (!SearchEnd(data, size, 0, keepFitting, found))
        return 0;
    // Walk the directory the record names, as far as it lies inside the input.
    const uint32_t dirSize = view.U32(found.Offset + EndRecord::DirSize);
    const uint32_t dirOffset = view.U32(found.Offset + EndRecord::DirOffset);
    if (!view.Has(dirOffset, dirSize))
        return 0;
    CentralWalk walk(data + dirOffset, dirSize);
    CentralEntryBytes e;
    for (uint32_t n = view.U16(found.Offset + EndRecord::Entries); n > 0; --n) {
        const size_t before = walk.Position();
        if (walk.Next(e) != WalkStep::Entry) {
            if (walk.Position() != before)
                abort();
            break;
        }
        volatile uint8_t sink = 0; // touch every byte the entry claims
        for (size_t k = 0; k < e.Size(); ++k)
            sink = sink + e.Header[k];
        if (walk.Position() > dirSize)
            abort();
    }
    return 0;
}
