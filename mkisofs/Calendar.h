// Broken-down UTC times for the three timestamp forms an image carries.
#pragma once

#include "mkisofs/Tree.h"

#include <cstdint>

namespace iso {

struct Civil {
    int Year, Month, Day, Hour, Minute, Second;
};

Civil ToCivil(int64_t seconds);                 // UTC
void PutIsoTime7(uint8_t* p, const Time& t);   // directory record form, offset 0
void PutIsoTime17(uint8_t* p, const Time& t);  // volume descriptor form "YYYYMMDDHHMMSScc" + offset
void PutUdfTime(uint8_t* p, const Time& t);    // ECMA-167 timestamp, UTC
// "Thu Dec 17 10:41:12 2026" in local time.
void FormatLocal(int64_t seconds, char out[32]);

} // namespace iso
