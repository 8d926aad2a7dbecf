// ISO 9660 and Joliet: volume descriptors, path tables and directories (ISO 9660 records carry
// the Rock Ridge entries when asked; what overflows a record goes to the continuation areas).
#pragma once

#include "mkisofs/RockRidge.h"
#include "mkisofs/Volume.h"
#include "mkisofs/Writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace iso {

class IsoViews {
public:
    IsoViews(const Volume& v, bool rockRidge) : FVolume(v), FRockRidge(rockRidge) {}

    // The records of one folder, in whole sectors, and the sectors of the continuation areas that
    // follow them. Sizes don't depend on addresses: the layout measures, then the image is written
    // with the addresses in place.
    uint32_t DirectoryBytes(const Entry* d, bool joliet, uint32_t& continuationSectors);
    // The records, then the continuation areas.
    void WriteDirectory(const Entry* d, bool joliet, Writer& w);
    std::string PathTable(bool iso, bool bigEndian) const;
    void VolumeDescriptor(uint8_t* d, bool joliet) const; // one sector
    // Where the root's "." record continues (its ER entry never fits): after all the directories.
    ContinuationAreas& RootContinuation() { return FRootCe; }

private:
    template <typename Emit>
    void Records(const Entry* d, Emit emit);
    template <typename Emit>
    void JolietRecords(const Entry* d, Emit emit);
    template <typename Emit>
    void ForEachRecord(const Entry* d, bool joliet, Emit emit);
    std::string Record(uint32_t lba, uint32_t size, const Time& time, bool dir, const std::string& id,
                       const std::vector<std::string>& su, ContinuationAreas& ce);
    const Volume& FVolume;
    bool FRockRidge;
    // A reader that goes through the image once (libarchive) takes a directory's continuation
    // areas only right after the directory, and needs the names in them before it lists the
    // folders; the root's "." record, which every Rock Ridge image continues, keeps its area after
    // all the directories, so that images without long names keep their layout.
    ContinuationAreas FCe, FRootCe;
};

} // namespace iso
