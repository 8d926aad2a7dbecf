/*
 * Builds the System Use bytes of a directory record as a list of whole entries. RockRidgeEntries
 * picks them and their order; bytes placed with ContinuationAreas::Add are pointed at by passing
 * the sector and offset it returns to ContinuationEntry. PL and CL copy IsoLba as it stands, so it
 * must be set before the final bytes are built, though entry lengths don't depend on it.
 */
#include "mkisofs/RockRidge.h"

#include "mkisofs/Bytes.h"
#include "mkisofs/Calendar.h"

#include <algorithm>

namespace iso {

namespace {

// POSIX type bits.
constexpr uint32_t ModeDir = 0040000, ModeFile = 0100000;

std::string Both32(uint32_t v)
{
    uint8_t b[8];
    PutBoth32(b, v);
    return std::string(reinterpret_cast<char*>(b), 8);
}

// The header of an entry of 'length' bytes, with room for the rest.
std::string SuHeader(const char* sig, size_t length)
{
    std::string s;
    s.reserve(length);
    s.assign(sig, 2);
    s += static_cast<char>(length);
    s += static_cast<char>(1);
    return s;
}

std::string PX(const Entry* e)
{
    // Two links plus one per subfolder, so three subfolders give 5. The relocation folder counts
    // IsoChildren, as it is not in the scanned tree that SubDirs is counted from.
    const uint32_t links =
        e->IsDir ? 2 + (e->Synthetic ? static_cast<uint32_t>(e->IsoChildren.size()) : e->SubDirs) : 1;
    std::string s = SuHeader("PX", 36);
    s += Both32((e->IsDir ? ModeDir : ModeFile) | (e->Mode & 07777));
    s += Both32(links);
    s += Both32(e->Uid);
    s += Both32(e->Gid);
    return s;
}

std::string TF(const Entry* e)
{
    std::string s = SuHeader("TF", 5 + 3 * 7);
    s += static_cast<char>(0x0E); // modify, access, attributes
    for (const Time* t : {&e->Modified, &e->Accessed, &e->Changed}) {
        uint8_t b[7];
        PutIsoTime7(b, *t);
        s.append(reinterpret_cast<char*>(b), 7);
    }
    return s;
}

std::string Pointer(const char* sig, uint32_t lba) { return SuHeader(sig, 12) + Both32(lba); }

// Each flag bit announces an entry of the record and must match what is added: 0x01 PX, 0x08 NM,
// 0x10 CL, 0x20 PL, 0x40 RE, 0x80 TF.
std::string RR(uint8_t flags) { return SuHeader("RR", 5) + static_cast<char>(flags); }

// The length is one byte, so a piece holds at most 250 name bytes after 5 of header and flags. A
// 600-byte name gives 250, 250 and 100, the first two flagged 1 for "continues".
std::vector<std::string> NM(const std::string& name)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < name.size(); at += 250) {
        size_t n = std::min<size_t>(250, name.size() - at);
        std::string s = SuHeader("NM", 5 + n);
        s += static_cast<char>(at + n < name.size() ? 1 : 0);
        s += name.substr(at, n);
        out.push_back(s);
    }
    return out;
}

std::string ER()
{
    static const std::string id = "RRIP_1991A";
    static const std::string des =
        "THE ROCK RIDGE INTERCHANGE PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS";
    static const std::string src = "PLEASE CONTACT DISC PUBLISHER FOR SPECIFICATION SOURCE.  SEE PUBLISHER IDENTIFIER "
                                   "IN PRIMARY VOLUME DESCRIPTOR FOR CONTACT INFORMATION.";
    std::string s = SuHeader("ER", 8 + id.size() + des.size() + src.size());
    s += static_cast<char>(id.size());
    s += static_cast<char>(des.size());
    s += static_cast<char>(src.size());
    s += static_cast<char>(1);
    return s + id + des + src;
}

} // namespace

std::vector<std::string> RockRidgeEntries(const Volume& v, RecordKind kind, const Entry* d, const Entry* c)
{
    std::vector<std::string> su;
    su.reserve(6);
    const Entry* root = &v.Root;
    if (kind == RecordKind::Dot) {
        // SP must come first in the root's dot record, where readers look for it. Its last zero
        // needs a sized string, as a literal would end there.
        if (d == root)
            su.push_back(SuHeader("SP", 7) + "\xBE\xEF" + std::string(1, '\0'));
        su.push_back(RR(0x81));
        su.push_back(PX(d));
        su.push_back(TF(d));
        if (d == root)
            su.push_back(ER());
    } else if (kind == RecordKind::DotDot) {
        // A relocated folder's parent is the folder it came from. PL, CL and RE come right after RR,
        // where a long name can't push them out of the record: libarchive heeds them only there.
        const Entry* p = d == root ? d : d->Relocated ? d->Parent : d->IsoParent;
        su.push_back(RR(d->Relocated ? 0xA1 : 0x81));
        if (d->Relocated)
            su.push_back(Pointer("PL", d->Parent->IsoLba));
        su.push_back(PX(p));
        su.push_back(TF(p));
    } else {
        // True for the record left at a relocated folder's original place; CL leads from it to the
        // folder's real extent.
        bool placeholder = c->IsDir && c->IsoParent != d;
        bool moved = d->Synthetic;
        su.push_back(RR(static_cast<uint8_t>(0x89 | (placeholder ? 0x10 : 0) | (moved ? 0x40 : 0))));
        if (placeholder)
            su.push_back(Pointer("CL", c->IsoLba));
        if (moved)
            su.push_back(SuHeader("RE", 4));
        su.push_back(PX(c));
        su.push_back(TF(c));
        for (auto& nm : NM(c->Name))
            su.push_back(nm);
    }
    return su;
}

std::string ContinuationEntry(uint32_t block, uint32_t offset, uint32_t size)
{
    return SuHeader("CE", ContinuationEntrySize) + Both32(block) + Both32(offset) + Both32(size);
}

void ContinuationAreas::Reset(uint32_t baseLba)
{
    FBase = baseLba;
    FData.clear();
    // A full offset makes the first Add open a sector, so an unused area has no blocks.
    FOffset = SectorSize;
    FBlocks = 0;
}

// Bytes are never split over two sectors, so they must fit one, and the first call needs at least
// one byte to open a sector. With base 100 and 2048-byte sectors, 1500 bytes go to (100, 0), the
// next 600 to (101, 0) and 200 more to (101, 600).
std::pair<uint32_t, uint32_t> ContinuationAreas::Add(const std::string& bytes)
{
    if (FOffset + bytes.size() > SectorSize) {
        ++FBlocks;
        FOffset = 0;
        FData.resize(size_t(FBlocks) * SectorSize, 0);
    }
    uint32_t offset = FOffset;
    std::copy(bytes.begin(), bytes.end(), FData.begin() + (FBlocks - 1) * SectorSize + offset);
    FOffset += static_cast<uint32_t>(bytes.size());
    return {FBase + FBlocks - 1, offset};
}

} // namespace iso
