// The UDF 1.02 bridge: volume recognition, volume descriptor and integrity sequences, anchors,
// the file set, and a file entry and file identifiers for every folder and file.
#pragma once

#include "mkisofs/Volume.h"
#include "mkisofs/Writer.h"

namespace iso::udf {

// Places the file set, the folders' entries with their identifiers and the files' entries from
// sector 'lba' on; returns the sector after them.
uint32_t Place(Volume& v, uint32_t lba);
// Sectors 19 to 256: recognition sequence, both descriptor sequences, integrity, first anchor.
void WriteHead(const Volume& v, Writer& w);
// The file set and the entries, where Place put them.
void WriteTree(const Volume& v, Writer& w);
// The closing anchor after the file data.
void WriteTail(const Volume& v, Writer& w);

} // namespace iso::udf
