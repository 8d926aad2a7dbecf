// The folder tree that goes into an image: what the scan found, then where each piece lands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace iso {

struct Time {
    int64_t Seconds = 0;  // since 1970-01-01 UTC
    uint32_t Nanos = 0;
};

struct Entry {
    // From the scan.
    std::string Name;        // Rock Ridge name: the bytes on disk (POSIX) or UTF-8 (Windows)
    std::u16string Wide;     // the name as UTF-16, for Joliet, UDF and the ISO 9660 reduction
    std::string Source;      // where the host finds the file again, if not by the names (opaque to the core)
    bool IsDir = false;
    uint64_t Size = 0;
    Time Modified, Accessed, Changed;
    uint32_t Mode = 0;       // POSIX permission bits (no type bits)
    uint32_t Uid = 0, Gid = 0;
    uint64_t Device = 0, Inode = 0; // the file as the scan found it: what is read later must be the same one
    Entry* Parent = nullptr;
    std::vector<std::unique_ptr<Entry>> Children;
    uint32_t SubDirs = 0;    // folders among the children, counted once when the tree is prepared

    // Names per view.
    std::string IsoName;     // d-characters; a file's always holds its dot ("NAME.EXT", "NAME.")
    std::u16string JolietName;
    std::u16string UdfName;

    // ISO 9660 placement: directories deeper than eight levels move below the relocation folder.
    Entry* IsoParent = nullptr;
    std::vector<Entry*> IsoChildren; // in identifier order; relocated ones stay as placeholders
    std::string MovedName;   // identifier below the relocation folder, unique there
    std::vector<Entry*> JolietChildren; // in Joliet identifier order
    bool Relocated = false;
    bool Synthetic = false;  // the relocation folder, which exists in the ISO 9660 tree only

    // Addresses (logical sectors) and sizes in bytes.
    uint32_t DataLba = 0;
    uint32_t IsoLba = 0, IsoBytes = 0;
    uint32_t JolietLba = 0, JolietBytes = 0;
    uint32_t UdfEntryLba = 0, UdfDataLba = 0, UdfDataBytes = 0;
    uint64_t UniqueId = 0;
    uint16_t IsoNumber = 0, JolietNumber = 0; // path table numbers
};

} // namespace iso
