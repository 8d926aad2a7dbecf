// Helpers shared by the message tests: file reading and hand-made LZ77 token streams.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<uint8_t> ReadBinary(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void PutLe16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

// Builds a token stream group by group: Lit(b) and Ref(q, len) items, eight to a flag byte.
class TTokenWriter {
public:
    TTokenWriter& Lit(uint8_t b)
    {
        Start();
        FOut[FFlagAt] |= static_cast<uint8_t>(1u << FCount);
        FOut.push_back(b);
        ++FCount;
        return *this;
    }
    TTokenWriter& Ref(unsigned q, unsigned len)
    {
        Start();
        FOut.push_back(static_cast<uint8_t>(q & 0xFF));
        FOut.push_back(static_cast<uint8_t>(((q >> 4) & 0xF0) | ((len - 3) & 0x0F)));
        ++FCount;
        return *this;
    }
    // The block: expanded-size field, then the tokens.
    std::vector<uint8_t> Block(uint32_t expandedSize) const
    {
        std::vector<uint8_t> b(4 + FOut.size());
        for (int i = 0; i < 4; ++i)
            b[static_cast<size_t>(i)] = static_cast<uint8_t>(expandedSize >> (8 * i));
        if (!FOut.empty())
            std::memcpy(b.data() + 4, FOut.data(), FOut.size());
        return b;
    }
    const std::vector<uint8_t>& Tokens() const { return FOut; }

private:
    void Start()
    {
        if (FCount == 8 || FOut.empty()) {
            FFlagAt = FOut.size();
            FOut.push_back(0);
            FCount = 0;
        }
    }
    std::vector<uint8_t> FOut;
    size_t FFlagAt = 0;
    unsigned FCount = 0;
};

// A packed table around a block.
inline std::vector<uint8_t> PackedTable(uint16_t language, const std::string& name, const std::vector<uint8_t>& block)
{
    std::vector<uint8_t> t;
    PutLe16(t, language);
    PutLe16(t, static_cast<uint32_t>(block.size()));
    PutLe16(t, static_cast<uint32_t>(name.size()));
    t.insert(t.end(), name.begin(), name.end());
    t.insert(t.end(), block.begin(), block.end());
    return t;
}
