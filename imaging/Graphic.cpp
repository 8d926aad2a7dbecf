/*
 * Wraps a named file in a stream and leaves the format to the virtual stream methods.
 */
#include "imaging/Graphic.h"

void TGraphic::LoadFromFile(const WideString& fileName)
{
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const WideString& fileName) const
{
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}
