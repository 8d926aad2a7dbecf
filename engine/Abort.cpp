/*
 * Ties each live run's number to its stop flag, so that an abort arriving with only the number
 * sets that flag, or returns 0 once the run is gone.
 */
#include "engine/Abort.h"

#include "engine/ZipEngine.h"

#include <map>
#include <mutex>

namespace dzeng {

namespace {

std::mutex g_abortLock;
std::map<uint32_t, std::atomic<bool>*> g_aborts;
std::atomic<uint32_t> g_nextHandle{0x5A10};

} // namespace

AbortRegistration::AbortRegistration()
{
    std::lock_guard<std::mutex> g(g_abortLock);
    // After the counter wraps, 0 and handles still registered are skipped.
    do
        Handle = g_nextHandle++;
    while (Handle == 0 || g_aborts.count(Handle));
    g_aborts[Handle] = &Flag;
}

AbortRegistration::~AbortRegistration()
{
    std::lock_guard<std::mutex> g(g_abortLock);
    g_aborts.erase(Handle);
}

int32_t Abort(uint32_t handle)
{
    std::lock_guard<std::mutex> g(g_abortLock);
    auto f = g_aborts.find(handle);
    if (f == g_aborts.end())
        return 0;
    // Set under the lock, which the destructor also needs, so the flag still exists here.
    f->second->store(true);
    return 1;
}

} // namespace dzeng
