// Stream routines of the self-extractor writer: end record search, copying an archive's central
// directory behind a new prefix, the stripped copy for detached archives, replacing the stub's icon,
// and deleting an existing target through the shell.
#pragma once

#include "rtl/Classes.h"

#include <cstdint>
#include <vector>

// How an existing file is removed: htdFinal 0 (for good), htdAllowUndo 1 (recycle bin); zip/ZMWrkr.h.
enum TDeleteOpts : uint8_t;

// An icon as its .ico file holds it (header, entries, images); the stub's icon is replaced from it.
class TZMIcon {
public:
    bool Empty() const { return FData.empty(); }
    void Clear() { FData.clear(); }
    void LoadFromStream(TStream& source);
    void LoadFromFile(const WideString& fileName);
    void Assign(const TZMIcon& other) { FData = other.FData; }
    const std::vector<uint8_t>& Data() const { return FData; }

private:
    std::vector<uint8_t> FData;
};

// Deletes a file, if it exists, without asking: to the recycle bin with htdAllowUndo, else for good.
void ShellDeleteFile(const AnsiString& fileName, TDeleteOpts how);

// Position of the end-of-central-directory record; record receives its 22 bytes (11011 when none).
int64_t FindEndRecord(TStream& stream, uint8_t (&record)[22]);

// Copies count central headers and the end record from source's position to target's, moving
// the local offsets of entries on the given disk by shift.
void CopyCentralDirectory(TStream& source, TStream& target, int32_t count, uint16_t disk, int64_t shift);
// The same without extra fields, file comments and the archive comment.
void CopyStrippedDirectory(TStream& source, TStream& target, int32_t count, uint16_t disk, int64_t shift);

// Overwrites the image of the first language of RT_ICON 1 in the executable that target holds.
void ReplaceStubIcon(TStream& target, const TZMIcon& icon);
// A one-image icon file made from icon's image of that size and colour depth; its length or 0.
int32_t BuildIconImage(TStream* target, const TZMIcon& icon, int32_t width, int32_t bitCount, int32_t height);
