// ECMA-167 building blocks as UDF 1.02 restricts them: tags, entity identifiers, OSTA compressed
// Unicode strings and character set specifications.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace iso::udf {

constexpr uint16_t TagPrimaryVolume = 1, TagAnchor = 2, TagImplUse = 4, TagPartition = 5,
                   TagLogicalVolume = 6, TagUnallocated = 7, TagTerminating = 8, TagIntegrity = 9,
                   TagFileSet = 256, TagFileId = 257, TagFileEntry = 261;

uint16_t Crc(const uint8_t* data, size_t count); // CRC-ITU-T, polynomial 0x1021, start 0
// Fills the 16-byte tag at 'd' for a descriptor of 'length' bytes recorded at 'location'.
void PutTag(uint8_t* d, uint16_t id, uint32_t location, size_t length);
// Entity identifier: flags 0, the identifier, then the suffix bytes.
void PutRegid(uint8_t* p, std::string_view id, std::string_view suffix = {});
// Suffix of "*OSTA UDF Compliant" and the UDF identifiers: revision 1.02.
std::string UdfSuffix();
std::string ImplSuffix();
void PutCharspec(uint8_t* p);
// OSTA compressed Unicode: compression id 8 when every unit fits a byte, else 16 (big-endian).
std::string Compress(const std::u16string& s);
// A dstring field: as many characters as fit, the used length in the last byte.
void PutDString(uint8_t* p, size_t field, const std::u16string& s);

} // namespace iso::udf
