/*
 * Builds the three zip records the engine writes as byte vectors: local header, central header and
 * end record. Each builder starts from a zero-filled fixed part, puts the fields at the offsets
 * zipformat names, and appends the name or comment behind it. One EntryFields serves both headers
 * of an entry: the local one is built while crc and sizes are still 0, the central one when they
 * and the offset are known.
 */
#include "engine/Records.h"

#include "zipformat/Bytes.h"

namespace dzeng {

using namespace zipformat;

// Name must be set and at most 65535 bytes long, as its length field has 16 bits. A name of 7
// bytes gives 30 + 7 = 37 bytes.
std::vector<uint8_t> LocalHeaderBytes(const EntryFields& e)
{
    std::vector<uint8_t> h(LocalHeader::FixedSize);
    uint8_t* p = h.data();
    Put32(p + LocalHeader::Signature, SigLocal);
    Put16(p + LocalHeader::Needed, e.Needed);
    Put16(p + LocalHeader::Flags, e.Flags);
    Put16(p + LocalHeader::Method, e.Method);
    Put32(p + LocalHeader::Time, e.DosTime); // time and date
    Put32(p + LocalHeader::Crc, e.Crc);
    Put32(p + LocalHeader::CompressedSize, e.CompressedSize);
    Put32(p + LocalHeader::Size, e.Size);
    Put16(p + LocalHeader::NameLength, uint32_t(e.Name->size()));
    Put16(p + LocalHeader::ExtraLength, 0);
    h.insert(h.end(), e.Name->begin(), e.Name->end());
    return h;
}

std::vector<uint8_t> CentralHeaderBytes(const EntryFields& e)
{
    std::vector<uint8_t> c(CentralHeader::FixedSize); // extra field, comment, disk and internal attributes 0
    uint8_t* p = c.data();
    Put32(p + CentralHeader::Signature, SigCentral);
    Put16(p + CentralHeader::MadeBy, 20); // MS-DOS attributes, version 2.0
    Put16(p + CentralHeader::Needed, e.Needed);
    Put16(p + CentralHeader::Flags, e.Flags);
    Put16(p + CentralHeader::Method, e.Method);
    Put32(p + CentralHeader::Time, e.DosTime);
    Put32(p + CentralHeader::Crc, e.Crc);
    Put32(p + CentralHeader::CompressedSize, e.CompressedSize);
    Put32(p + CentralHeader::Size, e.Size);
    Put16(p + CentralHeader::NameLength, uint32_t(e.Name->size()));
    Put32(p + CentralHeader::ExternalAttributes, e.ExternalAttributes);
    Put32(p + CentralHeader::LocalOffset, e.LocalOffset);
    c.insert(c.end(), e.Name->begin(), e.Name->end());
    return c;
}

// The count goes in twice, for this disk and for the whole archive, which are the same in a
// single-part archive.
std::vector<uint8_t> EndRecordBytes(uint16_t entries, uint32_t dirSize, uint32_t dirOffset, const std::string& comment)
{
    std::vector<uint8_t> r(EndRecord::FixedSize); // disk numbers 0
    uint8_t* p = r.data();
    Put32(p + EndRecord::Signature, SigEnd);
    Put16(p + EndRecord::DiskEntries, entries);
    Put16(p + EndRecord::Entries, entries);
    Put32(p + EndRecord::DirSize, dirSize);
    Put32(p + EndRecord::DirOffset, dirOffset);
    Put16(p + EndRecord::CommentLength, uint32_t(comment.size()));
    r.insert(r.end(), comment.begin(), comment.end());
    return r;
}

} // namespace dzeng
