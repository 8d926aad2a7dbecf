// Rock Ridge: the System Use entries (SUSP 1.12, RRIP 1.12) of the ISO 9660 records, and the
// continuation areas that take what a record has no room for.
#pragma once

#include "mkisofs/Volume.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace iso {

enum class RecordKind { Dot, DotDot, Child };

// The entries of one record of folder 'd' (Dot, DotDot) or of its child 'c'.
std::vector<std::string> RockRidgeEntries(const Volume& v, RecordKind kind, const Entry* d, const Entry* c);

// The CE entry that points at 'size' bytes continued at (block, offset).
std::string ContinuationEntry(uint32_t block, uint32_t offset, uint32_t size);
constexpr size_t ContinuationEntrySize = 28;

// Overflowing System Use entries go into continuation areas packed into whole sectors.
class ContinuationAreas {
public:
    void Reset(uint32_t baseLba);
    // Places 'bytes' and returns (sector, offset).
    std::pair<uint32_t, uint32_t> Add(const std::string& bytes);
    uint32_t Blocks() const { return FBlocks; }
    const std::vector<uint8_t>& Data() const { return FData; }

private:
    uint32_t FBase = 0;
    std::vector<uint8_t> FData;
    uint32_t FOffset = SectorSize;
    uint32_t FBlocks = 0;
};

} // namespace iso
