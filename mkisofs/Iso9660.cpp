/*
 * Turns the prepared Volume into the bytes of the ISO 9660 and Joliet views. DirectoryBytes and
 * WriteDirectory run the same ForEachRecord and the same SectorPlacement, so the size measured is
 * the size written as long as names and child order stay put in between. Record builds a single
 * directory record and moves entries that don't fit into a continuation area. FCe is reset for
 * each folder; FRootCe is reset by the caller once per pass.
 */
#include "mkisofs/Iso9660.h"

#include "mkisofs/Bytes.h"
#include "mkisofs/Calendar.h"

#include <algorithm>

namespace iso {

namespace {

// Two bytes per code unit, high byte first, as Joliet stores names. A surrogate pair simply
// becomes two units.
std::string Ucs2(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    }
    return out;
}

// Where the records of a directory go: never across a sector, so a record that would cross one
// starts the next after zeros.
class SectorPlacement {
public:
    // The zeros to put before a record of 'size' bytes.
    size_t Pad(size_t size)
    {
        // With 2048-byte sectors and 2000 bytes used, a 60-byte record gets 48 zeros before it,
        // while a 48-byte one fills the sector exactly and gets none.
        size_t used = FBytes % SectorSize;
        size_t pad = used + size > SectorSize ? SectorSize - used : 0;
        FBytes += pad + size;
        return pad;
    }
    // The directory's size in whole sectors.
    uint32_t Bytes() const { return static_cast<uint32_t>(Sectors(FBytes)) * SectorSize; }

private:
    uint64_t FBytes = 0;
};

} // namespace

// One directory record; overflowing System Use entries go to a continuation area.
std::string IsoViews::Record(uint32_t lba, uint32_t size, const Time& time, bool dir, const std::string& id,
                             const std::vector<std::string>& su, ContinuationAreas& ce)
{
    // 33 fixed bytes and the name, plus a zero when the name's length is even, so that the System
    // Use entries start at an even offset: a 1-byte name gives 34, a 12-byte one 46.
    size_t base = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
    // A record is padded to an even length, and its length is one byte: 254 at most.
    size_t avail = 254 - base;
    size_t total = 0;
    for (auto& s : su)
        total += s.size();
    std::string inline_, overflow;
    if (total <= avail) {
        for (auto& s : su)
            inline_ += s;
    } else {
        size_t i = 0;
        // Room for the entry that points to the continuation is held back at each step. Entries
        // keep their order: from the first that doesn't fit, all the rest move out, even smaller
        // ones.
        for (; i < su.size() && inline_.size() + su[i].size() + ContinuationEntrySize <= avail; ++i)
            inline_ += su[i];
        for (; i < su.size(); ++i)
            overflow += su[i];
        auto [block, offset] = ce.Add(overflow);
        inline_ += ContinuationEntry(block, offset, static_cast<uint32_t>(overflow.size()));
    }
    std::string r;
    r.reserve(255);
    // Zero-filled, so the pad byte and the fields not set below stay 0.
    r.assign(base, '\0');
    r += inline_;
    if (r.size() % 2)
        r += '\0';
    // Taken once the string has its final length, as appending could move its bytes.
    uint8_t* p = reinterpret_cast<uint8_t*>(r.data());
    p[0] = static_cast<uint8_t>(r.size());
    PutBoth32(p + 2, lba);
    PutBoth32(p + 10, size);
    PutIsoTime7(p + 18, time);
    // Flag 2 marks a directory.
    p[25] = dir ? 2 : 0;
    PutBoth16(p + 28, 1);
    p[32] = static_cast<uint8_t>(id.size());
    PutText(p + 33, id);
    return r;
}

// Hands the folder's records to 'emit' in their order on disk: itself, its parent, then the
// children. Measuring and writing differ in 'emit' alone.
template <typename Emit>
void IsoViews::Records(const Entry* d, Emit emit)
{
    auto rr = [&](RecordKind kind, const Entry* c) {
        return FRockRidge ? RockRidgeEntries(FVolume, kind, d, c) : std::vector<std::string>{};
    };
    const bool root = d == &FVolume.Root;
    // The root is its own parent, so its ".." record points back to it.
    const Entry* parent = root ? d : d->IsoParent;
    // The names of "." and ".." are the single bytes 0 and 1. The root's "." continues in its own
    // area, which lies after all the directories; the other records use the folder's area.
    emit(Record(d->IsoLba, d->IsoBytes, d->Modified, true, std::string(1, '\0'), rr(RecordKind::Dot, nullptr),
                root ? FRootCe : FCe));
    emit(Record(parent->IsoLba, parent->IsoBytes, parent->Modified, true, std::string(1, '\1'),
                rr(RecordKind::DotDot, nullptr), FCe));
    for (const Entry* c : d->IsoChildren) {
        auto su = rr(RecordKind::Child, c);
        // Three cases. A folder that lives here in the ISO tree gets a directory record, under its
        // MovedName if this folder is a synthetic one. A folder whose ISO parent is another leaves
        // an empty file record here with its real address. Files get the version suffix ";1".
        if (c->IsDir && c->IsoParent == d)
            emit(Record(c->IsoLba, c->IsoBytes, c->Modified, true, d->Synthetic ? c->MovedName : c->IsoName, su,
                        FCe));
        else if (c->IsDir)
            emit(Record(c->IsoLba, 0, c->Modified, false, c->IsoName, su, FCe));
        else
            emit(Record(c->Size ? c->DataLba : 0, static_cast<uint32_t>(c->Size), c->Modified, false, c->IsoName + ";1",
                        su, FCe));
    }
}

template <typename Emit>
void IsoViews::JolietRecords(const Entry* d, Emit emit)
{
    // Joliet follows the original Parent, so folders relocated for ISO 9660 stay in their own
    // place here.
    const Entry* parent = d == &FVolume.Root ? d : d->Parent;
    emit(Record(d->JolietLba, d->JolietBytes, d->Modified, true, std::string(1, '\0'), {}, FCe));
    emit(Record(parent->JolietLba, parent->JolietBytes, parent->Modified, true, std::string(1, '\1'), {}, FCe));
    for (const Entry* c : d->JolietChildren) {
        if (c->IsDir)
            emit(Record(c->JolietLba, c->JolietBytes, c->Modified, true, Ucs2(c->JolietName), {}, FCe));
        else
            emit(Record(c->Size ? c->DataLba : 0, static_cast<uint32_t>(c->Size), c->Modified, false,
                        Ucs2(c->JolietName), {}, FCe));
    }
}

template <typename Emit>
void IsoViews::ForEachRecord(const Entry* d, bool joliet, Emit emit)
{
    if (joliet)
        JolietRecords(d, emit);
    else
        Records(d, emit);
}

// Builds the records for their lengths alone; the addresses in them may still be unset.
uint32_t IsoViews::DirectoryBytes(const Entry* d, bool joliet, uint32_t& continuationSectors)
{
    SectorPlacement place;
    FCe.Reset(0);
    ForEachRecord(d, joliet, [&](const std::string& record) { place.Pad(record.size()); });
    continuationSectors = FCe.Blocks();
    return place.Bytes();
}

void IsoViews::WriteDirectory(const Entry* d, bool joliet, Writer& w)
{
    SectorPlacement place;
    // The area starts in the sector after the records: a folder at 40 with two sectors of records
    // continues at 42. The address and size from the layout must therefore be in place.
    FCe.Reset((joliet ? d->JolietLba : d->IsoLba) + (joliet ? d->JolietBytes : d->IsoBytes) / SectorSize);
    ForEachRecord(d, joliet, [&](const std::string& record) {
        w.Zeros(place.Pad(record.size()));
        w.Put(record.data(), record.size());
    });
    w.PadSector();
    // Written last, because making the records is what fills the area.
    w.Put(FCe.Data().data(), FCe.Data().size());
}

// Each entry is 8 bytes and the name, padded to an even length: 10 bytes for the root, 16 for an
// 8-byte name. Parents are given by number, not by address.
std::string IsoViews::PathTable(bool iso, bool bigEndian) const
{
    std::string t;
    for (const Entry* d : iso ? FVolume.IsoDirs : FVolume.JolietDirs) {
        const bool root = d == &FVolume.Root;
        // A folder under a synthetic one goes by its MovedName, matching its directory record.
        std::string id = root  ? std::string(1, '\0')
                         : iso ? (d->IsoParent->Synthetic ? d->MovedName : d->IsoName)
                               : Ucs2(d->JolietName);
        const Entry* parent = root ? d : iso ? d->IsoParent : d->Parent;
        uint8_t head[8] = {static_cast<uint8_t>(id.size()), 0};
        uint32_t lba = iso ? d->IsoLba : d->JolietLba;
        uint16_t number = iso ? parent->IsoNumber : parent->JolietNumber;
        if (bigEndian) {
            PutBE32(head + 2, lba);
            PutBE16(head + 6, number);
        } else {
            PutLE32(head + 2, lba);
            PutLE16(head + 6, number);
        }
        t.append(reinterpret_cast<char*>(head), 8);
        t += id;
        if (id.size() % 2)
            t += '\0';
    }
    return t;
}

void IsoViews::VolumeDescriptor(uint8_t* d, bool joliet) const
{
    const Volume& v = FVolume;
    // Fields not set below stay zero.
    std::fill(d, d + SectorSize, uint8_t(0));
    // Type 1 is the primary descriptor, type 2 the supplementary one that carries Joliet.
    d[0] = joliet ? 2 : 1;
    PutText(d + 1, "CD001");
    d[6] = 1;
    auto text = [&](uint8_t* p, size_t field, const std::string& ascii) {
        if (!joliet) {
            PutPadded(p, field, ascii);
            return;
        }
        std::u16string w(ascii.begin(), ascii.end());
        // Writes whole two-byte characters: a 37-byte field takes 18 of them and its last byte
        // stays 0.
        for (size_t i = 0; i + 1 < field; i += 2) {
            char16_t c = i / 2 < w.size() ? w[i / 2] : u' ';
            PutBE16(p + i, c);
        }
    };
    text(d + 8, 32, "");
    if (joliet) {
        std::u16string label = v.Label;
        // The field holds 16 units; if the 16th would be the first half of a surrogate pair, the
        // cut falls at 15.
        if (label.size() > 16)
            label.resize(label.size() > 16 && label[15] >= 0xD800 && label[15] <= 0xDBFF ? 15 : 16);
        for (size_t i = 0; i < 16; ++i)
            PutBE16(d + 40 + 2 * i, i < label.size() ? label[i] : u' ');
        // This escape sequence tells readers that the names are Joliet's two-byte ones.
        PutText(d + 88, "%/E");
    } else {
        std::string label;
        // Low surrogates are skipped, so a pair turns into one underscore and not two.
        for (char16_t c : v.Label)
            if (!(c >= 0xDC00 && c <= 0xDFFF))
                label += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '_';
        PutPadded(d + 40, 32, label);
    }
    PutBoth32(d + 80, v.TotalSectors);
    PutBoth16(d + 120, 1);
    PutBoth16(d + 124, 1);
    PutBoth16(d + 128, SectorSize);
    PutBoth32(d + 132, static_cast<uint32_t>(joliet ? v.JolietTableBytes : v.IsoTableBytes));
    // Unlike the size, each table address is stored in one byte order, that of the table it points
    // to.
    PutLE32(d + 140, joliet ? v.JolietTableL : v.IsoTableL);
    PutBE32(d + 148, joliet ? v.JolietTableM : v.IsoTableM);
    // The root's directory record, embedded: 33 bytes and the one-byte name 0. Its address and
    // size come from the layout.
    uint8_t* r = d + 156;
    r[0] = 34;
    PutBoth32(r + 2, joliet ? v.Root.JolietLba : v.Root.IsoLba);
    PutBoth32(r + 10, joliet ? v.Root.JolietBytes : v.Root.IsoBytes);
    PutIsoTime7(r + 18, v.Root.Modified);
    r[25] = 2;
    PutBoth16(r + 28, 1);
    r[32] = 1;
    text(d + 190, 128, "");
    text(d + 318, 128, "");
    text(d + 446, 128, "");
    text(d + 574, 128, "QUENTARA MKISOFS");
    text(d + 702, 37, "");
    text(d + 739, 37, "");
    text(d + 776, 37, "");
    PutIsoTime17(d + 813, v.Now);
    PutIsoTime17(d + 830, v.Now);
    // Sixteen '0' digits and a zero offset byte mean that no expiration or effective date is
    // given.
    std::fill(d + 847, d + 863, uint8_t('0'));
    std::fill(d + 864, d + 880, uint8_t('0'));
    d[881] = 1;
}

} // namespace iso
