// Files that start as our self-extractor stub does, for the tests of what counts as ours.
#pragma once

#include "rtl/StubMark.h"

#include <cstdint>
#include <string>

namespace stubbytes {

// The head of a program with our stub's mark in its section of its own (`mark` its bytes), `size`
// bytes long; as another build's would be, its other bytes differ with `build`.
inline std::string Stub(size_t size = 0x400, char build = 0, const stubmark::TMark& mark = stubmark::Mark)
{
    std::string b(0x400, build);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + i] = char(v >> (8 * i));
    };
    b[0] = 'M';
    b[1] = 'Z';
    put(0x3C, 0x80, 4);
    b.replace(0x80, 4, std::string("PE\0\0", 4));
    put(0x86, 1, 2); // one section
    put(0x94, 0, 2); // no optional header
    b.replace(0x98, 8, std::string(stubmark::SectionName, 8));
    put(0x98 + 16, 16, 4);
    put(0x98 + 20, 0x200, 4);
    b.replace(0x200, 16, std::string(reinterpret_cast<const char*>(mark.Bytes), 16));
    b.resize(size, build);
    return b;
}

// A stub followed by a whole archive of one entry (its directory and end record).
inline std::string WholeSelfExtractor()
{
    std::string b = Stub();
    const uint32_t at = uint32_t(b.size());
    b += std::string("PK\1\2", 4) + std::string(42, '\0');
    std::string end("PK\5\6", 4);
    end += std::string(4, '\0');
    for (uint32_t v : {1u, 1u})
        end += std::string{char(v), 0};
    for (uint32_t v : {46u, at})
        end += std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    end += std::string(2, '\0');
    return b + end;
}

} // namespace stubbytes
