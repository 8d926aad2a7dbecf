// Files that start as our self-extractor stub does, for the tests of what counts as ours.
#pragma once

#include "zipformat/StubMark.h"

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

inline std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A stub followed by a whole archive of one entry (its directory and end record), or of none.
inline std::string WholeSelfExtractor(bool entry = true)
{
    std::string b = Stub();
    const uint32_t at = uint32_t(b.size());
    if (entry)
        b += std::string("PK\1\2", 4) + std::string(42, '\0');
    std::string end("PK\5\6", 4);
    end += std::string(4, '\0');
    for (int i = 0; i < 2; ++i)
        end += std::string{char(entry), 0};
    end += Le32(entry ? 46 : 0) + Le32(entry ? at : uint32_t(b.size()));
    end += std::string(2, '\0');
    return b + end;
}

// The file signed as code signing does: a PE32 optional header whose certificate table entry points
// behind the archive (aligned to 8 bytes), to a table of `table` bytes that ends the file.
inline std::string Signed(std::string file, size_t table)
{
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            file[at + i] = char(v >> (8 * i));
    };
    // The optional header (magic, 16 data directories) pushes the section table behind it.
    const size_t optional = 0x98, size = 96 + 16 * 8;
    file.replace(optional + size, 40, file.substr(optional, 40));
    file.replace(optional, size, std::string(size, '\0'));
    put(0x94, size, 2);
    put(optional, 0x10B, 2);
    put(optional + 92, 16, 4);
    file.resize((file.size() + 7) / 8 * 8, '\0');
    put(optional + 96 + 4 * 8, uint32_t(file.size()), 4);
    put(optional + 96 + 4 * 8 + 4, uint32_t(table), 4);
    std::string certificate = Le32(uint32_t(table)) + std::string("\0\2\2\0", 4);
    certificate.resize(table, '\x30');
    return file + certificate;
}

} // namespace stubbytes
