// The image stream: buffered writes to the target, a line of progress for every percent.
#pragma once

#include "mkisofs/Host.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace iso {

class Writer {
public:
    Writer(Target& target, Sink& sink, uint64_t total, bool quiet);

    uint64_t Position() const { return FWritten; }
    uint32_t Lba() const;
    bool Failed() const { return !FError.empty(); }
    const std::string& Error() const { return FError; }

    void Put(const void* data, size_t count);
    void Zeros(uint64_t count);
    void PadSector();
    void ZerosTo(uint32_t lba);
    // Fails the image unless the stream stands at the start of sector 'lba', as the layout said.
    void At(uint32_t lba);

    // Room for a direct read into the buffer (at least one byte), then how much of it was filled.
    uint8_t* Space(size_t& room);
    void Commit(size_t n);

    void Flush();
    void Fail(std::string error);

private:
    void Progress();

    Target& FTarget;
    Sink& FSink;
    uint64_t FTotal;
    bool FQuiet;
    std::vector<uint8_t> FBuffer;
    size_t FFill = 0;
    size_t FChunk;
    uint64_t FWritten = 0;
    int FLastPercent = 0;
    std::chrono::steady_clock::time_point FStart;
    int64_t FStartWall = 0;
    std::string FError;
};

} // namespace iso
