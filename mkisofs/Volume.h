// The image being built: the prepared tree in its orders, and where each structure lands.
#pragma once

#include "mkisofs/Tree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace iso {

constexpr uint32_t SectorSize = 2048;
// UDF's fixed places: volume descriptor sequences, integrity sequence, first anchor, partition.
constexpr uint32_t MainVds = 32, ReserveVds = 48, IntegrityLba = 64, AnchorLba = 256;
constexpr uint32_t PartitionStart = 257;

inline uint32_t Sectors(uint64_t bytes) { return static_cast<uint32_t>((bytes + SectorSize - 1) / SectorSize); }

struct Volume {
    Entry Root;
    std::unique_ptr<Entry> Moved;            // the ISO 9660 relocation folder, when one is needed
    std::vector<Entry*> Dirs, Files;         // breadth-first, children by name
    std::vector<Entry*> IsoDirs, JolietDirs; // path table order of each view
    std::vector<Entry*> IsoExtents;          // ISO 9660 folders in the order of their extents
    std::u16string Label, VolumeSet;
    Time Now;

    // Layout, in logical sectors unless said otherwise.
    size_t IsoTableBytes = 0, JolietTableBytes = 0;
    uint32_t IsoTableL = 0, IsoTableM = 0, JolietTableL = 0, JolietTableM = 0;
    uint32_t CeLba = 0; // the root's Rock Ridge continuation area
    uint32_t FileSetLba = PartitionStart;
    uint64_t NextUniqueId = 16;
    uint32_t DataEnd = 0, TotalSectors = 0, PartitionLength = 0;
};

// "/a/b" of an entry for messages.
inline std::string PathOf(const Entry* e)
{
    std::string path;
    for (; e && e->Parent; e = e->Parent)
        path = "/" + e->Name + path;
    return path.empty() ? "/" : path;
}

} // namespace iso
