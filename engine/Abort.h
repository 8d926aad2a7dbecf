// The handles by which DZ_Abort reaches a running add: each run registers one for its lifetime.
#pragma once

#include <atomic>
#include <cstdint>

namespace dzeng {

// A run's entry in the registry: the handle it announces and the flag an abort sets.
struct AbortRegistration {
    uint32_t Handle;
    std::atomic<bool> Flag{false};
    AbortRegistration();
    ~AbortRegistration();
    AbortRegistration(const AbortRegistration&) = delete;
    AbortRegistration& operator=(const AbortRegistration&) = delete;
};

} // namespace dzeng
