#include "Locator.h"

#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr char kNewMarker[MarkerLength] = {'N', 'E', 'W', '-', 'S', 'A', 'F', 'L', 'A', 'G'};
constexpr char kOldMarker[MarkerLength] = {'S', 'T', 'A', 'N', 'D', 'A', 'L', 'O', 'N', 'E'};

enum class TMarker { None, New, Old };

TMarker MarkerAt(const char* p)
{
    if (p[0] != kNewMarker[0] && p[0] != kOldMarker[0])
        return TMarker::None;
    if (std::memcmp(p, kNewMarker, MarkerLength) == 0)
        return TMarker::New;
    if (std::memcmp(p, kOldMarker, MarkerLength) == 0)
        return TMarker::Old;
    return TMarker::None;
}

} // namespace

bool FindEmbeddedData(TStream& source, int64_t& offset, int64_t& size)
{
    const int64_t fileSize = source.Size();
    if (fileSize < MinStandaloneSize)
        return false;
    // The trailer holds 32-bit signed positions: larger files cannot be addressed by it.
    if (fileSize > std::numeric_limits<int32_t>::max())
        return false;

    // The usual case: the marker ends the file.
    char last[MarkerLength];
    source.SetPosition(fileSize - MarkerLength);
    source.ReadBuffer(last, MarkerLength);
    TMarker kind = MarkerAt(last);
    int64_t marker = fileSize - MarkerLength;

    if (kind == TMarker::None) {
        // Something was appended after the trailer: the earliest marker in the window wins.
        std::vector<char> window(TrailerWindow);
        source.SetPosition(fileSize - TrailerWindow);
        source.ReadBuffer(window.data(), TrailerWindow);
        for (int32_t i = 0; i + MarkerLength < TrailerWindow; ++i) {
            kind = MarkerAt(window.data() + i);
            if (kind != TMarker::None) {
                marker = fileSize - TrailerWindow + i;
                break;
            }
        }
        if (kind == TMarker::None)
            return false;
    }

    uint8_t field[4];
    source.SetPosition(marker - 4);
    source.ReadBuffer(field, 4);
    const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8 |
                                               static_cast<uint32_t>(field[2]) << 16 |
                                               static_cast<uint32_t>(field[3]) << 24);
    // 64-bit arithmetic: a hostile length field must not wrap around into a plausible position.
    const int64_t start = kind == TMarker::New ? marker + MarkerLength - int64_t{value} : int64_t{value};
    if (start < 0 || start >= fileSize)
        return false;
    // The data ends right before the length field and begins with its signature, so a trailer
    // that puts the start there or beyond describes no menu data.
    const int64_t end = marker - 4;
    if (start + MenuDataSignatureLength > end)
        return false;

    char signature[MenuDataSignatureLength];
    source.SetPosition(start);
    source.ReadBuffer(signature, MenuDataSignatureLength);
    if (std::memcmp(signature, MenuDataSignature, MenuDataSignatureLength) != 0)
        return false;

    offset = start;
    size = end - start;
    return true;
}
