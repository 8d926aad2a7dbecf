// The mark that every build of our self-extractor stub carries: a section of its own, of this name,
// holding these bytes. A file that starts as our stub is known by it whichever build wrote it (the
// rest of a stub changes with every build: code, link dates, checksums).
#pragma once

namespace stubmark {

struct TMark {
    unsigned char Bytes[16];
};

inline constexpr char SectionName[8] = {'.', 'q', 'z', 's', 'f', 'x', 0, 0};
inline constexpr TMark Mark{{'Q', 'u', 'e', 'n', 't', 'a', 'r', 'a', '-', 'S', 'F', 'X', 0x1A, 0x71, 0x7A, 0x01}};

} // namespace stubmark
