// The portable root of the picture classes: size, emptiness, stream loading/saving and a change event.
// Drawing on a device belongs to the window framework, which dispatches on the concrete class.
#pragma once

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

#include <functional>
#include <memory>

// Raised for an image file that is malformed, truncated, hostile or too large.
QU_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

class TGraphic {
public:
    TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;
    virtual ~TGraphic() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool Empty() const { return Width() <= 0 || Height() <= 0; }

    // Replaces the picture with the one in the stream (from its position); EInvalidGraphic on bad data,
    // in which case the object is left empty.
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) const = 0;
    void LoadFromFile(const WideString& fileName);
    void SaveToFile(const WideString& fileName) const;

    // A new object of the same class holding a copy of the picture.
    virtual std::unique_ptr<TGraphic> Clone() const = 0;

    // Fired by Changed(); the picture holder and the controls hook it.
    std::function<void(TGraphic*)> OnChange;
    void Changed()
    {
        if (OnChange)
            OnChange(this);
    }
};
