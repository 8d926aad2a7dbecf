// Zip record signatures set at run time and the archive probe's result flags.
#pragma once

#include <cstdint>

// The signatures of zipformat/Records.h, set at start-up (kept one less in the image so a scan of
// the program itself never meets them).
extern uint32_t LocalFileHeaderSig;
extern uint32_t CentralFileHeaderSig;
extern uint32_t EndCentralDirSig;
extern uint32_t DataDescriptorSig;

// Result of ProbeArchiveFile: negative = error code, else a set of the bits below.
using TArchiveProbeFlags = int32_t;
constexpr TArchiveProbeFlags apfExecutable = 0x01;       // starts with "MZ"
constexpr TArchiveProbeFlags apfLocalHeaderFirst = 0x02; // starts with a local header signature
constexpr TArchiveProbeFlags apfDataDescFirst = 0x04;    // starts with a data descriptor (split archive)
constexpr TArchiveProbeFlags apfCentralFirst = 0x08;     // starts with a central header signature
constexpr TArchiveProbeFlags apfEndAtFileEnd = 0x10;     // the end record found ends at the file's end
constexpr TArchiveProbeFlags apfLocalAtCentral = 0x20;   // first central header leads to a local header
constexpr TArchiveProbeFlags apfCentralAtOffset = 0x40;  // central header at the end record's offset
constexpr TArchiveProbeFlags apfEndFound = 0x80;         // an end record was found
constexpr TArchiveProbeFlags apfOpenFailed = -7;
constexpr TArchiveProbeFlags apfException = -9;
