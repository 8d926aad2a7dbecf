// Every archive a user ships carries the stub, so it carries no exception runtime: the unwinder, the
// personality routine, their tables for every function and the thread library they need are most of
// what the C++ runtime would add. The stub is built without exceptions, and the few places where the
// library would throw end the program with a message instead. Only running out of memory gets
// there in practice; an index out of range would be a fault of the stub itself. Replacing these
// functions keeps the library's own versions, which throw, out of the link.
#include "WinTarget.h"

#include <cstdlib>
#include <new>

namespace {
[[noreturn]] void OutOfMemory() { sfx::FatalError(L"Out of memory."); }

void* Allocate(std::size_t size)
{
    if (void* p = std::malloc(size ? size : 1))
        return p;
    OutOfMemory();
}
} // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace std {
void __throw_bad_alloc() { OutOfMemory(); }
void __throw_bad_array_new_length() { OutOfMemory(); }
void __throw_length_error(const char*) { OutOfMemory(); } // a size no container can hold
void __throw_out_of_range_fmt(const char*, ...) { sfx::FatalError(L"The extraction failed: internal error."); }
void __throw_bad_function_call() { sfx::FatalError(L"The extraction failed: internal error."); }
} // namespace std
