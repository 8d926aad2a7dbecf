// The program's language resource (RCDATA 11610): packed message tables back to back.
#pragma once

#include <cstddef>

// Points data at the resource (it stays mapped for the life of the process); false when
// the program carries none.
bool FindLanguageResource(const void*& data, size_t& size);
