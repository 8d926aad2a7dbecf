// The library's start-up work, before the program's main block, in unit order; clean-up in
// the reverse order at exit.
#include "controls/xControls.h"
#include "controls/xGraphics.h"
#include "controls/xRirede.h"
#include "controls/xWindows.h"

namespace {
struct TControlsStartup {
    TControlsStartup()
    {
        InitializeGraphicsUnit();
        InitializeWindowsUnit();
        InitializeControlsUnit();
        InitializeRiredeUnit();
    }
    ~TControlsStartup()
    {
        FinalizeRiredeUnit();
        FinalizeGraphicsUnit();
    }
};
__attribute__((init_priority(200))) TControlsStartup gControlsStartup;
} // namespace

// Referenced from the library's units so that every program linking one of them gets the start-up.
int ControlsStartupAnchor = 0;
