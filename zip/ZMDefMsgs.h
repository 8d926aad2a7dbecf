// The built-in US English message table, packed (generated at build time).
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint8_t DefaultMessageTable[];
extern const size_t DefaultMessageTableSize;
