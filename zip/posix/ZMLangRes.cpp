#include "zip/ZMLangRes.h"

// Native programs carry no resources.
bool FindLanguageResource(const void*&, size_t&) { return false; }
