/*
 * Joins the lines into one text and writes it as bytes through a stream; saving to a file opens a
 * new one and takes the same path. An empty list saves as the byte-order mark alone.
 */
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
    // The byte-order mark, then the text, little-endian whatever the host's order.
    const WideString text = Text();
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    bytes.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        // Low byte first, to agree with the mark FF FE above: "A" is written as 41 00.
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
