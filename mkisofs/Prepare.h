// The scanned tree made ready for the views: sorted, relocated where ISO 9660 runs out of
// levels, named in every view and put in path table order.
#pragma once

#include "mkisofs/Host.h"
#include "mkisofs/Options.h"
#include "mkisofs/Volume.h"

namespace iso {

// False, with an error line written, when the tree can't be read or can't go into an image.
bool PrepareTree(Volume& v, const Options& options, Host& host, Sink& sink);

} // namespace iso
