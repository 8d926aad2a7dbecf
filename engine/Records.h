// The bytes of the records the engine writes. The local header goes out before the data, so its crc
// and sizes are patched afterwards at the offsets named here.
#pragma once

#include "zipformat/Records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dzeng {

struct EntryFields {
    uint16_t Needed = 20; // version needed to extract: 1.0 for a folder, 2.0 else
    uint16_t Flags = 0;
    uint16_t Method = 0;
    uint32_t DosTime = 0;
    uint32_t Crc = 0, CompressedSize = 0, Size = 0;
    uint32_t ExternalAttributes = 0;
    uint32_t LocalOffset = 0;
    const std::string* Name = nullptr;
};

std::vector<uint8_t> LocalHeaderBytes(const EntryFields& e);
std::vector<uint8_t> CentralHeaderBytes(const EntryFields& e);
std::vector<uint8_t> EndRecordBytes(uint16_t entries, uint32_t dirSize, uint32_t dirOffset, const std::string& comment);

} // namespace dzeng
