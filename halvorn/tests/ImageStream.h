// A stand-alone executable image for tests and the fuzzer: a stream of any size that holds one filler
// byte everywhere except where bytes were put, so files of hundreds of kilobytes (or gigabytes)
// cost no memory.
#pragma once

#include "rtl/Classes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

class TImageStream : public TStream {
public:
    explicit TImageStream(int64_t size, char filler = 'x') : FSize(size), FFiller(filler) {}

    // Later puts win where they overlap earlier ones.
    void Put(int64_t position, std::string_view bytes) { FPatches.emplace_back(position, std::string(bytes)); }
    void PutInt32(int64_t position, int32_t value)
    {
        auto v = static_cast<uint32_t>(value);
        char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        Put(position, std::string_view(b, 4));
    }

    int32_t Read(void* buffer, int32_t count) override
    {
        if (count <= 0 || FPosition >= FSize || FPosition < 0)
            return 0;
        int32_t n = static_cast<int32_t>(std::min<int64_t>(count, FSize - FPosition));
        auto* out = static_cast<char*>(buffer);
        std::memset(out, FFiller, static_cast<size_t>(n));
        for (const auto& [at, bytes] : FPatches) {
            int64_t from = std::max(at, FPosition);
            int64_t to = std::min<int64_t>(at + static_cast<int64_t>(bytes.size()), FPosition + n);
            if (from < to)
                std::memcpy(out + (from - FPosition), bytes.data() + (from - at), static_cast<size_t>(to - from));
        }
        FPosition += n;
        FBytesRead += n;
        return n;
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : FSize;
        FPosition = base + offset;
        return FPosition;
    }
    int64_t Size() override { return FSize; }
    int64_t BytesRead() const { return FBytesRead; }

    // The whole image, for writing it to a file.
    std::string Bytes()
    {
        std::string all(static_cast<size_t>(FSize), '\0');
        int64_t keep = FPosition;
        FPosition = 0;
        Read(all.data(), static_cast<int32_t>(FSize));
        FPosition = keep;
        FBytesRead = 0;
        return all;
    }

private:
    int64_t FSize;
    char FFiller;
    int64_t FPosition = 0;
    int64_t FBytesRead = 0;
    std::vector<std::pair<int64_t, std::string>> FPatches;
};

// A well-formed image: data (signature + filler) from dataStart to the length field, marker at
// marker, anything after it is tail.
inline void PutTrailer(TImageStream& image, int64_t dataStart, int64_t marker, bool newForm)
{
    image.Put(dataStart, "QNTDataFile");
    image.PutInt32(marker - 4, static_cast<int32_t>(newForm ? marker + 10 - dataStart : dataStart));
    image.Put(marker, newForm ? "NEW-SAFLAG" : "STANDALONE");
}
