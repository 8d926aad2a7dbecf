// Expander of the component's LZ77 blocks (message tables, packed engine library).
#pragma once

#include "rtl/Classes.h"

// Reads a block of count bytes (its 4-byte expanded-size field included) from src's
// position and appends the expanded bytes to dst. 0: success; -2: block consumed but
// the output size differs from the size field; -1: block not consumed to its end.
int ExpandLZ77(TStream& dst, TStream& src, int count);
