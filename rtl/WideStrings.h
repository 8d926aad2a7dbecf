// A list of wide text lines, saved as a UTF-16 little-endian text file.
#pragma once

#include "Classes.h"

#include <vector>

class TWideStringList {
public:
    void Add(const WideString& line) { FLines.push_back(line); }
    void Clear() { FLines.clear(); }
    int Count() const { return int(FLines.size()); }
    const WideString& Strings(int index) const { return FLines.at(size_t(index)); }
    // Every line followed by CR LF.
    WideString Text() const;
    // A byte-order mark, then Text() in UTF-16 little-endian. Raises the stream errors.
    void SaveToStream(TStream& stream) const;
    void SaveToFile(const WideString& fileName) const;

private:
    std::vector<WideString> FLines;
};
