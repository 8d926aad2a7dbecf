/*
 * Builds the image in two passes over one shared Volume. PrepareTree fills it, Layout gives each
 * structure its size and sector address, and WriteImage then sends the bytes out in the same
 * order. IsoViews reads the Volume by reference, so the addresses Layout sets show up in the
 * records made later. BuildImage wraps the run and drops the target when it fails.
 */
#include "mkisofs/Image.h"

#include "mkisofs/Bytes.h"
#include "mkisofs/Iso9660.h"
#include "mkisofs/Prepare.h"
#include "mkisofs/UdfVolume.h"
#include "mkisofs/Volume.h"
#include "mkisofs/Writer.h"

#include "rtl/Platform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace iso {

namespace {

// Lays the volume out, then writes it in address order: every structure lands where the layout put it.
class Builder {
public:
    // FIso keeps a reference to this object's own FVolume, so a Builder must stay where it was
    // constructed.
    Builder(const Options& options, Host& host, Sink& sink)
        : FOptions(options), FHost(host), FSink(sink), FIso(FVolume, options.RockRidge)
    {}

    int Run(Target& target)
    {
        if (!PrepareTree(FVolume, FOptions, FHost, FSink))
            return 1;
        Layout();
        // Widened before the multiplication, as the byte count of a large image exceeds 32 bits.
        Writer writer(target, FSink, uint64_t(FVolume.TotalSectors) * SectorSize, FOptions.Quiet);
        WriteImage(writer);
        writer.Flush();
        std::string error;
        // Asked after Flush, so that a failure while the last buffered bytes go out still prevents
        // the commit.
        if (writer.Failed()) {
            FSink.Line("mkisofs: " + writer.Error());
            return 1;
        }
        if (!target.Commit(error)) {
            FSink.Line("mkisofs: " + error);
            return 1;
        }
        if (!FOptions.Quiet) {
            char line[96];
            std::snprintf(line, sizeof line, "%u extents written (%llu MB)", FVolume.TotalSectors,
                          static_cast<unsigned long long>(uint64_t(FVolume.TotalSectors) * SectorSize >> 20));
            FSink.Line(line);
        }
        return 0;
    }

private:
    // A single running sector number, lba, hands out the addresses. WriteImage has to visit the
    // structures in this same order.
    void Layout()
    {
        Volume& v = FVolume;
        auto now = std::chrono::system_clock::now().time_since_epoch();
        v.Now.Seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
        v.Now.Nanos =
            static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() % 1000000000);
        // A root with time 0 takes the image's own time, for all three of its stamps.
        if (v.Root.Modified.Seconds == 0)
            v.Root.Modified = v.Root.Accessed = v.Root.Changed = v.Now;
        // Sixteen hex digits and the terminator; the copy below takes the digits alone.
        char set[17];
        std::snprintf(set, sizeof set, "%08X%08X", static_cast<unsigned>(v.Now.Seconds),
                      static_cast<unsigned>(v.Now.Nanos ^ 0x51A7E5u));
        v.VolumeSet = std::u16string(set, set + 16);
        v.Label = Utf8ToWide(FOptions.Label);

        uint32_t lba = PartitionStart;
        // A table's length depends on the folder names and not on addresses, so it can be measured
        // before any are set. The little-endian and big-endian copies are equally long.
        v.IsoTableBytes = FIso.PathTable(true, false).size();
        v.IsoTableL = lba;
        lba += Sectors(v.IsoTableBytes);
        v.IsoTableM = lba;
        lba += Sectors(v.IsoTableBytes);
        if (FOptions.Joliet) {
            v.JolietTableBytes = FIso.PathTable(false, false).size();
            v.JolietTableL = lba;
            lba += Sectors(v.JolietTableBytes);
            v.JolietTableM = lba;
            lba += Sectors(v.JolietTableBytes);
        }
        // Sizes do not depend on addresses: measure, then place. Measured in the order they are
        // written, as the root's continuation area fills up in that order.
        FIso.RootContinuation().Reset(0);
        // Each folder's continuation sectors follow its records directly: three sectors of records
        // and one of continuation put the next folder four sectors on.
        for (Entry* d : v.IsoExtents) {
            uint32_t continuation = 0;
            d->IsoBytes = FIso.DirectoryBytes(d, false, continuation);
            d->IsoLba = lba;
            lba += Sectors(d->IsoBytes) + continuation;
        }
        // The loop above has filled the root's area while measuring, so its block count is known
        // from here on.
        v.CeLba = lba;
        lba += FIso.RootContinuation().Blocks();
        if (FOptions.Joliet) {
            for (Entry* d : v.JolietDirs) {
                // Joliet records carry no System Use entries, so there is no continuation to make
                // room for.
                uint32_t none = 0;
                d->JolietBytes = FIso.DirectoryBytes(d, true, none);
                d->JolietLba = lba;
                lba += Sectors(d->JolietBytes);
            }
        }
        // UDF's own structures follow the ISO 9660 and Joliet ones, so that they and the file data
        // end right before the closing anchor.
        if (FOptions.Udf)
            lba = udf::Place(v, lba);
        // Empty files get no sectors; their directory records carry address 0.
        for (Entry* f : v.Files) {
            if (f->Size == 0)
                continue;
            f->DataLba = lba;
            lba += Sectors(f->Size);
        }
        v.DataEnd = lba;
        // With UDF one more sector follows the data, at DataEnd. It counts in the total but lies
        // outside the partition.
        v.TotalSectors = lba + (FOptions.Udf ? 1 : 0);
        v.PartitionLength = v.DataEnd - PartitionStart;
    }

    void WriteImage(Writer& w)
    {
        const Volume& v = FVolume;
        std::vector<uint8_t> sector(SectorSize);
        // ISO 9660 leaves the first 16 sectors to the system; the volume descriptors start at
        // sector 16.
        w.ZerosTo(16);
        FIso.VolumeDescriptor(sector.data(), false);
        w.Put(sector.data(), SectorSize);
        if (FOptions.Joliet) {
            FIso.VolumeDescriptor(sector.data(), true);
            w.Put(sector.data(), SectorSize);
        }
        std::fill(sector.begin(), sector.end(), uint8_t(0));
        // Type 255 ends the list of volume descriptors, which readers walk from sector 16.
        sector[0] = 255;
        PutText(sector.data() + 1, "CD001");
        sector[6] = 1;
        w.Put(sector.data(), SectorSize);
        if (FOptions.Udf)
            udf::WriteHead(v, w);
        w.ZerosTo(v.IsoTableL);
        // The tables are generated again here, as the ones measured in Layout did not have the
        // addresses yet.
        auto table = [&](bool iso, uint32_t l, uint32_t m) {
            w.At(l);
            std::string t = FIso.PathTable(iso, false);
            w.Put(t.data(), t.size());
            w.PadSector();
            w.At(m);
            t = FIso.PathTable(iso, true);
            w.Put(t.data(), t.size());
            w.PadSector();
        };
        table(true, v.IsoTableL, v.IsoTableM);
        if (FOptions.Joliet)
            table(false, v.JolietTableL, v.JolietTableM);
        // Second filling of the root's area, now with its real address, so that the root's "."
        // record points to it. This must come before the folders are written, and the area's bytes
        // after them.
        FIso.RootContinuation().Reset(v.CeLba);
        for (Entry* d : v.IsoExtents) {
            w.At(d->IsoLba);
            FIso.WriteDirectory(d, false, w);
        }
        w.At(v.CeLba);
        w.Put(FIso.RootContinuation().Data().data(), FIso.RootContinuation().Data().size());
        if (FOptions.Joliet) {
            for (Entry* d : v.JolietDirs) {
                w.At(d->JolietLba);
                FIso.WriteDirectory(d, true, w);
            }
        }
        if (FOptions.Udf)
            udf::WriteTree(v, w);
        // The failure check keeps the remaining files from being opened once the image is lost.
        for (Entry* f : v.Files) {
            if (w.Failed())
                return;
            if (f->Size == 0)
                continue;
            w.At(f->DataLba);
            CopyFile(w, f);
        }
        w.At(v.DataEnd);
        if (FOptions.Udf)
            udf::WriteTail(v, w);
    }

    // Copies exactly the f->Size bytes that the layout reserved and the directory records state.
    // Whatever a file has gained since the scan is left out; a file that has shrunk fails the
    // image. Data is read straight into the writer's buffer: Space lends the room, Commit reports
    // how much of it was filled.
    void CopyFile(Writer& w, const Entry* f)
    {
        std::string error;
        std::unique_ptr<Reader> reader = FHost.Open(*f, error);
        if (!reader) {
            w.Fail(PathOf(f) + ": " + error);
            return;
        }
        uint64_t left = f->Size;
        while (left > 0 && !w.Failed()) {
            size_t room;
            uint8_t* space = w.Space(room);
            size_t want = static_cast<size_t>(std::min<uint64_t>(room, left));
            int64_t got = reader->Read(space, want, error);
            if (got < 0) {
                w.Fail(PathOf(f) + ": " + error);
                return;
            }
            if (got == 0) {
                w.Fail(PathOf(f) + ": the file got shorter while the image was written");
                return;
            }
            w.Commit(static_cast<size_t>(got));
            left -= static_cast<uint64_t>(got);
        }
        // The next file starts on a sector boundary, so the rest of the last sector is filled up.
        w.PadSector();
    }

    const Options& FOptions;
    Host& FHost;
    Sink& FSink;
    Volume FVolume;
    IsoViews FIso;
};

} // namespace

int BuildImage(const Options& options, Host& host, Target& target, Sink& sink)
{
    int result = 1;
    try {
        Builder builder(options, host, sink);
        result = builder.Run(target);
    } catch (const std::bad_alloc&) {
        sink.Line("mkisofs: out of memory");
        result = 1;
    }
    // Reached for a failed scan, write or commit and for exhausted memory alike, after the Builder
    // is gone.
    if (result != 0)
        target.Abort();
    return result;
}

} // namespace iso
