/*
 * Lays out and writes the UDF side of the image. Place runs first: it gives the folders and files
 * their unique ids and sectors and records the totals that the descriptors quote. WriteHead,
 * WriteTree and WriteTail then stream the structures in ascending sector order, and any change to
 * what Place reserves must be matched there. Structures inside the partition carry sector numbers
 * relative to its start, while the volume descriptors, integrity sequence and anchors carry
 * absolute ones.
 */
#include "mkisofs/UdfVolume.h"

#include "mkisofs/Bytes.h"
#include "mkisofs/Calendar.h"
#include "mkisofs/Names.h"
#include "mkisofs/Udf.h"

#include <algorithm>

namespace iso::udf {

namespace {

// An allocation descriptor keeps the extent length in 30 bits, with the type in the two above.
// This is the largest whole number of sectors below 2^30, so each following extent starts on a
// sector boundary.
constexpr uint32_t MaxExtent = (uint32_t(1) << 30) - SectorSize;

// Turns an image sector into a partition block: sector 259 becomes block 2. The sector must not
// lie before PartitionStart, or the result wraps.
uint32_t Rel(uint32_t lba) { return lba - PartitionStart; }

// Leaves bytes 10 and 11 untouched, so the caller's buffer must be zeroed beforehand.
void PutLongAd(uint8_t* p, uint32_t length, uint32_t block, uint32_t uniqueId)
{
    PutLE32(p, length);
    PutLE32(p + 4, block);
    PutLE16(p + 8, 0);
    PutLE32(p + 12, uniqueId); // implementation use: the UDF unique id in bytes 2 to 5
}

// 38 fixed bytes and the name, rounded up to a multiple of four: no name gives 40, a compressed
// name of 5 bytes gives 44.
size_t FileIdSize(size_t nameBytes) { return (38 + nameBytes + 3) / 4 * 4; }

// The identifiers of a folder: its parent, then its children, one after the other.
uint32_t FileIdsBytes(const Entry* d)
{
    // Must add up to exactly what WriteFileIds emits, because Place reserves sectors from this
    // figure before anything is written.
    size_t bytes = FileIdSize(0);
    for (auto& c : d->Children)
        bytes += FileIdSize(UdfEncodedLength(c->UdfName)); // the compressed name's length
    return static_cast<uint32_t>(bytes);
}

// Streams the identifiers back to back, so one may begin in one sector and end in the next. The
// stream must already stand at the folder's UdfDataLba; padding the last sector is left to the
// caller.
void WriteFileIds(const Volume& v, const Entry* d, Writer& w)
{
    uint64_t offset = 0;
    std::string fid;
    auto add = [&](const Entry* target, uint8_t characteristics, const std::string& name) {
        size_t length = FileIdSize(name.size());
        fid.assign(length, '\0');
        uint8_t* p = reinterpret_cast<uint8_t*>(fid.data());
        PutLE16(p + 16, 1);
        p[18] = characteristics;
        // The length field is one byte, so a compressed name may take at most 255.
        p[19] = static_cast<uint8_t>(name.size());
        PutLongAd(p + 20, SectorSize, Rel(target->UdfEntryLba), static_cast<uint32_t>(target->UniqueId));
        PutText(p + 38, name);
        // The tag names the block in which this identifier begins: at offset 2040 that is still
        // the folder's first block, though most of the identifier lies in the second.
        uint32_t location = Rel(d->UdfDataLba) + static_cast<uint32_t>(offset / SectorSize);
        PutTag(p, TagFileId, location, length);
        w.Put(fid.data(), fid.size());
        offset += length;
    };
    // The root has no parent and names itself. 0x0A joins the parent bit (8) and the directory bit
    // (2).
    add(d == &v.Root ? d : d->Parent, 0x0A, "");
    for (auto& c : d->Children)
        add(c.get(), c->IsDir ? 0x02 : 0x00, Compress(c->UdfName));
}

// Spreads the three-bit POSIX groups over UDF's five-bit groups, others lowest. An owner who may
// write also gets the change-attributes and delete bits: 0644 becomes 4 for others, 4 << 5 for the
// group and 30 << 10 for the owner, together 0x7884.
uint32_t Permissions(uint32_t mode)
{
    uint32_t p = 0;
    for (int who = 0; who < 3; ++who) {
        uint32_t bits = (mode >> (3 * who)) & 7; // other, group, owner
        uint32_t udf = (bits & 1 ? 1 : 0) | (bits & 2 ? 2 : 0) | (bits & 4 ? 4 : 0);
        if (who == 2 && (bits & 2))
            udf |= 8 | 16;
        p |= udf << (5 * who);
    }
    return p;
}

// Builds a one-sector entry, with the allocation descriptors from byte 176 on. Addresses, sizes
// and ids must be final by now, for they are copied into the sector and covered by its CRC.
void FileEntry(uint8_t* b, const Entry* e)
{
    std::fill(b, b + SectorSize, uint8_t(0));
    // ICB tag: strategy 4, one entry, file type folder (4) or file (5), short allocation descriptors.
    PutLE16(b + 18, 4);
    PutLE16(b + 22, 1);
    b[27] = e->IsDir ? 4 : 5;
    PutLE32(b + 36, e->Uid);
    PutLE32(b + 40, e->Gid);
    PutLE32(b + 44, Permissions(e->Mode));
    // The link count of a folder: the identifier in its parent plus the parent identifier inside
    // each subfolder.
    PutLE16(b + 48, 1 + (e->IsDir ? e->SubDirs : 0));
    uint64_t length = e->IsDir ? e->UdfDataBytes : e->Size;
    uint32_t start = e->IsDir ? e->UdfDataLba : e->DataLba;
    PutLE64(b + 56, length);
    PutLE64(b + 64, Sectors(length));
    PutUdfTime(b + 72, e->Accessed);
    PutUdfTime(b + 84, e->Modified);
    PutUdfTime(b + 96, e->Changed);
    PutLE32(b + 108, 1);
    PutRegid(b + 128, "*Quentara mkisofs", ImplSuffix());
    PutLE64(b + 160, e->UniqueId);
    size_t ads = 0;
    // A file of 3 GiB takes three extents of MaxExtent and a fourth of 6144 bytes, so 'ads' ends
    // at 32 and the tag covers 208 bytes. Empty files get no descriptor at all.
    for (uint64_t done = 0; done < length; ads += 8) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length - done, MaxExtent));
        PutLE32(b + 176 + ads, n);
        PutLE32(b + 180 + ads, Rel(start) + static_cast<uint32_t>(done / SectorSize));
        done += n;
    }
    PutLE32(b + 172, static_cast<uint32_t>(ads));
    PutTag(b, TagFileEntry, Rel(e->UdfEntryLba), 176 + ads);
}

// Builds one whole 16-sector sequence in 'vds', of which six sectors are used and the rest stay
// zero. 'at' is the absolute sector of the first, and each descriptor's tag states its own, so the
// reserve copy has to be built anew rather than duplicated from the main one.
void VolumeDescriptors(const Volume& v, std::vector<uint8_t>& vds, uint32_t at)
{
    vds.assign(16 * SectorSize, 0);
    uint8_t* d = vds.data();
    // Primary volume descriptor.
    PutLE32(d + 16, 0);
    PutLE32(d + 20, 0);
    PutDString(d + 24, 32, v.Label);
    PutLE16(d + 56, 1);
    PutLE16(d + 58, 1);
    PutLE16(d + 60, 2);
    PutLE16(d + 62, 2);
    PutLE32(d + 64, 1);
    PutLE32(d + 68, 1);
    PutDString(d + 72, 128, v.VolumeSet);
    PutCharspec(d + 200);
    PutCharspec(d + 264);
    PutRegid(d + 344, "*Quentara mkisofs", ImplSuffix());
    PutUdfTime(d + 376, v.Now);
    PutRegid(d + 388, "*Quentara mkisofs", ImplSuffix());
    PutTag(d, TagPrimaryVolume, at, 512);
    // Implementation use volume descriptor (logical volume information).
    d += SectorSize;
    PutLE32(d + 16, 1);
    PutRegid(d + 20, "*UDF LV Info", UdfSuffix());
    PutCharspec(d + 52);
    PutDString(d + 116, 128, v.Label);
    PutRegid(d + 352, "*Quentara mkisofs", ImplSuffix());
    PutTag(d, TagImplUse, at + 1, 512);
    // Partition descriptor: read-only, from the sector after the anchor to the closing anchor.
    d += SectorSize;
    PutLE32(d + 16, 2);
    PutLE16(d + 20, 1);
    PutLE16(d + 22, 0);
    PutRegid(d + 24, "+NSR02");
    PutLE32(d + 184, 1);
    PutLE32(d + 188, PartitionStart);
    PutLE32(d + 192, v.PartitionLength);
    PutRegid(d + 196, "*Quentara mkisofs", ImplSuffix());
    PutTag(d, TagPartition, at + 2, 512);
    // Logical volume descriptor with one type 1 partition map.
    d += SectorSize;
    PutLE32(d + 16, 3);
    PutCharspec(d + 20);
    PutDString(d + 84, 128, v.Label);
    PutLE32(d + 212, SectorSize);
    PutRegid(d + 216, "*OSTA UDF Compliant", UdfSuffix());
    PutLongAd(d + 248, SectorSize, Rel(v.FileSetLba), 0); // the file set descriptor
    PutLE32(d + 264, 6);
    PutLE32(d + 268, 1);
    PutRegid(d + 272, "*Quentara mkisofs", ImplSuffix());
    // Points at the two sectors IntegrityDescriptors fills, the descriptor and its terminator.
    PutLE32(d + 432, 2 * SectorSize);
    PutLE32(d + 436, IntegrityLba);
    d[440] = 1;
    d[441] = 6;
    PutLE16(d + 442, 1);
    PutLE16(d + 444, 0);
    // 440 fixed bytes and the 6-byte partition map, which must agree with the map length stored at
    // byte 264.
    PutTag(d, TagLogicalVolume, at + 3, 446);
    // Unallocated space descriptor: none.
    d += SectorSize;
    PutLE32(d + 16, 4);
    PutTag(d, TagUnallocated, at + 4, 24);
    d += SectorSize;
    PutTag(d, TagTerminating, at + 5, 512);
}

// Needs the results of Place, since NextUniqueId must lie above every id handed out.
void IntegrityDescriptors(const Volume& v, uint8_t* d)
{
    std::fill(d, d + 2 * SectorSize, uint8_t(0));
    PutUdfTime(d + 16, v.Now);
    PutLE32(d + 28, 1); // closed
    PutLE64(d + 40, v.NextUniqueId);
    PutLE32(d + 72, 1);
    // Length of the implementation use area from byte 88: a 32-byte identifier, two 4-byte counts
    // and three 2-byte revisions. 88 + 46 gives the 134 bytes tagged below.
    PutLE32(d + 76, 46);
    PutLE32(d + 80, 0);                 // free space
    PutLE32(d + 84, v.PartitionLength); // size
    PutRegid(d + 88, "*Quentara mkisofs", ImplSuffix());
    PutLE32(d + 120, static_cast<uint32_t>(v.Files.size()));
    PutLE32(d + 124, static_cast<uint32_t>(v.Dirs.size()));
    PutLE16(d + 128, 0x0102);
    PutLE16(d + 130, 0x0102);
    PutLE16(d + 132, 0x0102);
    PutTag(d, TagIntegrity, IntegrityLba, 134);
    PutTag(d + SectorSize, TagTerminating, IntegrityLba + 1, 512);
}

// Fills two sectors, the file set descriptor and its terminator, matching the two that Place sets
// aside. It leads to the root's file entry, from which the tree is reached.
void FileSet(const Volume& v, uint8_t* d)
{
    std::fill(d, d + 2 * SectorSize, uint8_t(0));
    PutUdfTime(d + 16, v.Now);
    PutLE16(d + 28, 3);
    PutLE16(d + 30, 3);
    PutLE32(d + 32, 1);
    PutLE32(d + 36, 1);
    PutCharspec(d + 48);
    PutDString(d + 112, 128, v.Label);
    PutCharspec(d + 240);
    PutDString(d + 304, 32, v.Label);
    PutLongAd(d + 400, SectorSize, Rel(v.Root.UdfEntryLba), 0);
    PutRegid(d + 416, "*OSTA UDF Compliant", UdfSuffix());
    PutTag(d, TagFileSet, Rel(v.FileSetLba), 512);
    PutTag(d + SectorSize, TagTerminating, Rel(v.FileSetLba) + 1, 512);
}

// Points at both descriptor sequences, so a reader that finds any one anchor can find either copy.
// Only the tag location differs between the first and the closing anchor.
void Anchor(uint8_t* d, uint32_t at)
{
    std::fill(d, d + SectorSize, uint8_t(0));
    PutLE32(d + 16, 16 * SectorSize);
    PutLE32(d + 20, MainVds);
    PutLE32(d + 24, 16 * SectorSize);
    PutLE32(d + 28, ReserveVds);
    PutTag(d, TagAnchor, at, 512);
}

} // namespace

uint32_t Place(Volume& v, uint32_t lba)
{
    v.FileSetLba = lba;
    lba += 2; // file set descriptor and its terminator
    uint64_t unique = 16;
    for (Entry* d : v.Dirs) {
        // With a root holding file a and folder b, and c inside b, the ids are 0 for the root, 16
        // for a, 17 for b and 18 for c, leaving 19 as the next.
        d->UniqueId = d == &v.Root ? 0 : unique++;
        for (auto& c : d->Children)
            if (!c->IsDir)
                c->UniqueId = unique++;
    }
    v.NextUniqueId = unique;
    // Each folder's entry is followed directly by its identifiers, and the files' entries come
    // after the last folder. WriteTree walks the same lists in the same order.
    for (Entry* d : v.Dirs) {
        d->UdfEntryLba = lba++;
        d->UdfDataBytes = FileIdsBytes(d);
        d->UdfDataLba = lba;
        lba += Sectors(d->UdfDataBytes);
    }
    for (Entry* f : v.Files)
        f->UdfEntryLba = lba++;
    return lba;
}

// Expects the stream at sector 19, so that the three recognition descriptors land in 19 to 21.
// Gaps up to the fixed places are filled with zeros.
void WriteHead(const Volume& v, Writer& w)
{
    std::vector<uint8_t> sector(2 * SectorSize);
    for (const char* id : {"BEA01", "NSR02", "TEA01"}) {
        std::fill(sector.begin(), sector.end(), uint8_t(0));
        PutText(sector.data() + 1, id);
        sector[6] = 1;
        w.Put(sector.data(), SectorSize);
    }
    std::vector<uint8_t> vds;
    w.ZerosTo(MainVds);
    VolumeDescriptors(v, vds, MainVds);
    w.Put(vds.data(), vds.size());
    VolumeDescriptors(v, vds, ReserveVds);
    w.Put(vds.data(), vds.size());
    // Both sequences are 16 sectors long, so the stream has to stand at 64 without padding; At
    // fails the image if a length or constant stops matching.
    w.At(IntegrityLba);
    IntegrityDescriptors(v, sector.data());
    w.Put(sector.data(), 2 * SectorSize);
    w.ZerosTo(AnchorLba);
    Anchor(sector.data(), AnchorLba);
    w.Put(sector.data(), SectorSize);
}

void WriteTree(const Volume& v, Writer& w)
{
    std::vector<uint8_t> sector(2 * SectorSize);
    w.At(v.FileSetLba);
    FileSet(v, sector.data());
    w.Put(sector.data(), 2 * SectorSize);
    for (Entry* d : v.Dirs) {
        w.At(d->UdfEntryLba);
        FileEntry(sector.data(), d);
        w.Put(sector.data(), SectorSize);
        WriteFileIds(v, d, w);
        // Fills up the last identifier sector, so that the next entry starts where Place counted
        // it.
        w.PadSector();
    }
    for (Entry* f : v.Files) {
        w.At(f->UdfEntryLba);
        FileEntry(sector.data(), f);
        w.Put(sector.data(), SectorSize);
    }
}

// The tag states DataEnd as its location, so the stream must have reached exactly that sector.
void WriteTail(const Volume& v, Writer& w)
{
    uint8_t sector[SectorSize];
    Anchor(sector, v.DataEnd);
    w.Put(sector, SectorSize);
}

} // namespace iso::udf
