// Builds one image from a folder: ISO 9660 with Rock Ridge, Joliet and a UDF bridge, every view
// pointing at one copy of each file's data.
#pragma once

#include "mkisofs/Host.h"
#include "mkisofs/Options.h"

namespace iso {

// 0 when the image was written and renamed into place, 1 otherwise (with an error line).
int BuildImage(const Options& options, Host& host, Target& target, Sink& sink);

} // namespace iso
