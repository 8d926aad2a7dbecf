// The zip records this system reads and writes: signatures and the byte offset of every field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipformat {

constexpr uint32_t SigLocal = 0x04034B50;
constexpr uint32_t SigCentral = 0x02014B50;
constexpr uint32_t SigEnd = 0x06054B50;
constexpr uint32_t SigEnd64 = 0x06064B50;
constexpr uint32_t SigLocator64 = 0x07064B50;
constexpr uint32_t SigDataDescriptor = 0x08074B50; // also opens the first part of a split archive

// General purpose flags and extra field tags.
constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagStrongEncryption = 0x0040;
constexpr uint16_t FlagUtf8 = 0x0800;
constexpr uint16_t TagZip64 = 0x0001;
constexpr uint16_t TagTimestamp = 0x5455;
constexpr uint16_t TagUnicodePath = 0x7075;

// Local file header; the name and the extra field follow.
namespace LocalHeader {
constexpr size_t Signature = 0, Needed = 4, Flags = 6, Method = 8, Time = 10, Date = 12, Crc = 14, CompressedSize = 18,
                 Size = 22, NameLength = 26, ExtraLength = 28;
constexpr size_t FixedSize = 30;
} // namespace LocalHeader

// Central file header; the name, the extra field and the comment follow.
namespace CentralHeader {
constexpr size_t Signature = 0, MadeBy = 4, HostSystem = 5, Needed = 6, Flags = 8, Method = 10, Time = 12, Date = 14,
                 Crc = 16, CompressedSize = 20, Size = 24, NameLength = 28, ExtraLength = 30, CommentLength = 32,
                 DiskStart = 34, InternalAttributes = 36, ExternalAttributes = 38, LocalOffset = 42;
constexpr size_t FixedSize = 46;
} // namespace CentralHeader

// End of central directory record; the archive comment follows.
namespace EndRecord {
constexpr size_t Signature = 0, Disk = 4, DirDisk = 6, DiskEntries = 8, Entries = 10, DirSize = 12, DirOffset = 16,
                 CommentLength = 20;
constexpr size_t FixedSize = 22;
constexpr size_t MaxSearch = FixedSize + 65535; // the record and the longest comment
} // namespace EndRecord

// Zip64 end record locator: stands right before the end record.
namespace Locator64 {
constexpr size_t Signature = 0, DirDisk = 4, End64Offset = 8, Disks = 16;
constexpr size_t FixedSize = 20;
} // namespace Locator64

// Zip64 end of central directory record (its fixed part).
namespace End64Record {
constexpr size_t Signature = 0, Entries = 32, DirSize = 40, DirOffset = 48;
constexpr size_t FixedSize = 56;
} // namespace End64Record

} // namespace zipformat
