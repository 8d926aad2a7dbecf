#include "zip/ZMStructs.h"

// One less than the signatures: the program image never holds the real values.
uint32_t LocalFileHeaderSig = 0x04034B4F;
uint32_t CentralFileHeaderSig = 0x02014B4F;
uint32_t EndCentralDirSig = 0x06054B4F;
uint32_t DataDescriptorSig = 0x08074B4F;

namespace {

struct TSignatureStartUp {
    TSignatureStartUp()
    {
        // volatile keeps the compiler from folding the real values into the image
        volatile uint32_t one = 1;
        LocalFileHeaderSig += one;
        CentralFileHeaderSig += one;
        EndCentralDirSig += one;
        DataDescriptorSig += one;
    }
} SignatureStartUp;

} // namespace
