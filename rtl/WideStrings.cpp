#include "WideStrings.h"

WideString TWideStringList::Text() const
{
    WideString text;
    for (const WideString& line : FLines) {
        text += line;
        text += u"\r\n";
    }
    return text;
}

void TWideStringList::SaveToStream(TStream& stream) const
{
    const WideString text = u"\xFEFF" + Text();
    // Little-endian whatever the host's order.
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

void TWideStringList::SaveToFile(const WideString& fileName) const
{
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}
