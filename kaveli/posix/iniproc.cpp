// Native stand-ins: the settings file lies beside the program; there is no logon start.
#include "kaveli/iniproc.h"

#include "rtl/Platform.h"

WideString OwnExeName() { return Platform::ModuleFileName(); }

WideString GetAppDataFolder() { return {}; }
