// The walk through a central directory held in memory: header after header, each one's fixed part
// and its name, extra field and comment checked to lie inside the directory before they are read.
#pragma once

#include "zipformat/Bytes.h"
#include "zipformat/Records.h"

namespace zipformat {

// One central header and where its variable parts stand.
struct CentralEntryBytes {
    const uint8_t* Header = nullptr; // the fixed part
    size_t Offset = 0;               // of the header in the directory
    size_t NameLength = 0, ExtraLength = 0, CommentLength = 0;

    const uint8_t* Name() const { return Header + CentralHeader::FixedSize; }
    const uint8_t* Extra() const { return Name() + NameLength; }
    const uint8_t* Comment() const { return Extra() + ExtraLength; }
    size_t Size() const { return CentralHeader::FixedSize + NameLength + ExtraLength + CommentLength; }
    uint16_t U16(size_t field) const { return Get16(Header + field); }
    uint32_t U32(size_t field) const { return Get32(Header + field); }
};

enum class WalkStep {
    Entry,    // the next header is whole
    NoHeader, // no central header (too few bytes left, or another signature)
    Overrun,  // its name, extra field or comment runs past the directory
};

class CentralWalk {
public:
    CentralWalk(const uint8_t* dir, size_t size) : FDir(dir), FSize(size) {}

    // The header at the walk's place; the walk moves behind it only when it is whole.
    WalkStep Next(CentralEntryBytes& e)
    {
        if (FSize - FPos < CentralHeader::FixedSize || Get32(FDir + FPos) != SigCentral)
            return WalkStep::NoHeader;
        e.Header = FDir + FPos;
        e.Offset = FPos;
        e.NameLength = e.U16(CentralHeader::NameLength);
        e.ExtraLength = e.U16(CentralHeader::ExtraLength);
        e.CommentLength = e.U16(CentralHeader::CommentLength);
        if (FSize - FPos - CentralHeader::FixedSize < e.NameLength + e.ExtraLength + e.CommentLength)
            return WalkStep::Overrun;
        FPos += e.Size();
        return WalkStep::Entry;
    }
    // Bytes walked so far: the directory's size when the last header ends it.
    size_t Position() const { return FPos; }

private:
    const uint8_t* FDir;
    size_t FSize;
    size_t FPos = 0;
};

} // namespace zipformat
