// System handles of the control library and the skeleton: nothing is left selected or loaded
// behind the owner's back, so painting and making windows again do not use up handles.
#include "controls/app/xMainForm.h"
#include "controls/xGraphics.h"

#include <gtest/gtest.h>

TEST(Handles, WideTextLeavesNoFontInTheDeviceContext)
{
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 80, 20);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
    const HGDIOBJ before = GetCurrentObject(mem, OBJ_FONT);
    HGDIOBJ used = nullptr;
    {
        // As the PNG button draws its caption into its off-screen canvas.
        TCanvas canvas;
        canvas.SetHandle(mem);
        canvas.Font().SetName(u"Tahoma");
        canvas.Font().SetHeight(-11);
        canvas.Brush().SetStyle(bsClear);
        DrawWideText(canvas, u"Browse", Rect(0, 0, 80, 20), DT_VCENTER | DT_SINGLELINE);
        used = GetCurrentObject(mem, OBJ_FONT);
        canvas.SetHandle(nullptr);
    }
    EXPECT_NE(used, before);                            // the caption's font was used
    EXPECT_EQ(GetCurrentObject(mem, OBJ_FONT), before); // and let go of with the canvas
    SelectObject(mem, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(mem);
}

TEST(Handles, FormMadeAgainReusesItsIcons)
{
    Application->Initialize();
    TxMainForm form(nullptr);
    form.HandleNeeded();
    auto icons = [&] {
        return std::pair{SendMessageW(form.Handle(), WM_GETICON, ICON_BIG, 0),
                         SendMessageW(form.Handle(), WM_GETICON, ICON_SMALL, 0)};
    };
    const auto first = icons();
    ASSERT_NE(first.first, 0);
    ASSERT_NE(first.second, 0);
    form.RecreateWnd();
    form.HandleNeeded();
    // Icons loaded anew for every window and never destroyed would show as new handles here.
    EXPECT_EQ(icons(), first);
}
