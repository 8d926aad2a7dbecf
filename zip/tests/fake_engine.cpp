// A stand-in engine that reports the version it was built with (for the version checks).
#include <cstdint>

extern "C" {
__declspec(dllexport) int32_t DZ_UnzExec(void*) { return -5; }
__declspec(dllexport) int32_t DZ_ZipExec(void*) { return -5; }
__declspec(dllexport) int32_t DZ_Version() { return FAKE_ENGINE_VERSION; }
__declspec(dllexport) int32_t DZ_PrivVersion() { return FAKE_ENGINE_VERSION * 10000; }
__declspec(dllexport) int32_t DZ_Abort(uint32_t) { return 0; }
__declspec(dllexport) const char* DZ_Path() { return "fake engine"; }
}
