// Finds the menu data file that a stand-alone executable carries before its trailer.
#pragma once

#include "rtl/Classes.h"

#include <cstdint>

// Smaller files are never stand-alone executables.
constexpr int64_t MinStandaloneSize = 512000;
// The trailer's marker lies within this many bytes of the end of the file.
constexpr int32_t TrailerWindow = 20480;
constexpr int32_t MarkerLength = 10;
// Every menu data file begins with these bytes.
constexpr char MenuDataSignature[] = "QNTDataFile";
constexpr int32_t MenuDataSignatureLength = 11;

// Locates the embedded menu data of an open, seekable source. True: Offset is the position of its
// first byte and Size its length (both below 2 GiB, the data lies wholly before the trailer).
// False: not a stand-alone executable. A read error of the stream raises (EReadError).
// The stream position is left wherever the search ended.
bool FindEmbeddedData(TStream& source, int64_t& offset, int64_t& size);
