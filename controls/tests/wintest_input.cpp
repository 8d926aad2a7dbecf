// The framework's controls under real mouse input (SendInput), the way a user meets them: one
// click runs one action, and a message box keeps the program's windows disabled also while
// another program is in front.
#include "controls/app/xMainForm.h"
#include "tools/guidriver/GuiDriver.h"
#include "ui/ComCtrls.h"
#include "ui/tests/Pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Everything the input so far made has been handled: input reaches the thread in order, so once a
// key pressed now has come through its queue the earlier input has too, and once a message posted
// after that comes back, so has everything that input posted.
void HandleInputSoFar(HWND window)
{
    constexpr WORD kMarker = VK_F24; // a key that nothing here answers
    ASSERT_TRUE(GuiDriver::PressKey(window, kMarker));
    bool markerUp = false;
    ASSERT_TRUE(Pump::Until([&] { return markerUp; }, Pump::Patience,
                            [&](const MSG& m) { markerUp |= m.message == WM_KEYUP && m.wParam == kMarker; }));
    ASSERT_TRUE(Pump::Posted());
}

// A click through the shared driver: the window must be visible, enabled and not covered.
void ClickAt(HWND wnd, POINT at) { ASSERT_TRUE(GuiDriver::ClickAt(wnd, at)); }
void ClickCentre(HWND wnd) { ASSERT_TRUE(GuiDriver::Click(wnd)); }

class RealInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application->Initialize();
        form.SetBounds(100, 100, 400, 260);
        form.SetCaption(u"Input");
    }
    void Show()
    {
        form.Show();
        SetForegroundWindow(form.Handle());
        ASSERT_TRUE(Pump::Until([&] { return GetForegroundWindow() == form.Handle(); }));
    }
    TForm form{nullptr};
};

} // namespace

TEST_F(RealInput, OneClickRunsOneAction)
{
    auto* button = FormButton(&form, 8, 8, u"&Convert");
    int buttonClicks = 0;
    button->OnClick = [&](TObject*) { ++buttonClicks; };

    auto* field = PathField(&form, 8, 48, 353);
    int browseClicks = 0;
    field->OnButtonClick = [&](TObject*) { ++browseClicks; };

    auto* track = new TTrackBar(&form);
    track->SetBounds(16, 90, 337, 23);
    track->SetRange(0, 9);
    track->SetPosition(5);
    track->SetParent(&form);
    int trackChanges = 0, trackClicks = 0;
    track->OnChange = [&](TObject*) { ++trackChanges; };
    track->OnClick = [&](TObject*) { ++trackClicks; };
    Show();

    ClickCentre(button->Handle());
    ASSERT_TRUE(Pump::Until([&] { return buttonClicks > 0; }));
    HandleInputSoFar(form.Handle());
    EXPECT_EQ(buttonClicks, 1);

    // The ellipsis button is drawn on the field's panel.
    ClickCentre(field->ButtonPanel()->Handle());
    ASSERT_TRUE(Pump::Until([&] { return browseClicks > 0; }));
    HandleInputSoFar(form.Handle());
    EXPECT_EQ(browseClicks, 1);

    // Near the right end of the channel: the thumb moves a page; the track bar has no click.
    RECT r;
    GetClientRect(track->Handle(), &r);
    ClickAt(track->Handle(), POINT{r.right - 12, r.bottom / 2});
    ASSERT_TRUE(Pump::Until([&] { return track->Position() > 5; }));
    HandleInputSoFar(form.Handle());
    EXPECT_GE(trackChanges, 1);
    EXPECT_EQ(trackClicks, 0);
}

TEST_F(RealInput, AboutBoxButtonClosesItWithOneClick)
{
    Show();
    TAboutInfo info{u"Input", u"v1.2", u"Test", u"Copyright"};
    TfrmAbout about(&form, info);
    int clicks = 0;
    about.Button1->OnClick = [&](TObject*) { ++clicks; };
    // The box runs its own modal loop; a timer of this thread clicks once it shows.
    bool clicked = false;
    UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);
    auto previous = Application->OnIdle;
    Application->OnIdle = [&](TObject*, bool&) {
        if (!clicked && about.Button1->HandleAllocated() && IsWindowVisible(about.Button1->Handle()) &&
            GetForegroundWindow() == about.Handle()) {
            clicked = true;
            ClickCentre(about.Button1->Handle());
        }
    };
    const int result = about.ShowModal();
    Application->OnIdle = previous;
    KillTimer(nullptr, timer);
    HandleInputSoFar(form.Handle());
    EXPECT_TRUE(clicked);
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(clicks, 1);
}

TEST_F(RealInput, MessageBoxDisablesTheProgramWhileAnotherProgramIsInFront)
{
    Show();
    // Another window, of a thread of its own, takes the foreground as another program would.
    GuiDriver::TForegroundWindow other;
    // The form's thread learns of it through its own messages.
    ASSERT_TRUE(Pump::Until([&] { return other.InFront() && GetActiveWindow() == nullptr; }));

    // A job's result box comes up now; a helper looks at the program while it shows and
    // answers it with a click.
    std::atomic<bool> formEnabledDuringBox{true};
    std::atomic<bool> sawBox{false};
    std::thread watcher([&] {
        GuiDriver::TBox box = GuiDriver::WaitBox(GetCurrentProcessId());
        if (box) {
            sawBox = true;
            formEnabledDuringBox = IsWindowEnabled(form.Handle()) != FALSE;
            GuiDriver::AnswerBox(box, IDOK);
        }
    });
    Application->SetTitle(u"Input test");
    const int answer = MsgBox(u"Self extracting file creation is complete successfully.", MB_INFO_OK);
    watcher.join();
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(sawBox);
    EXPECT_FALSE(formEnabledDuringBox); // clicks and keys could reach the form under the box
    EXPECT_TRUE(IsWindowEnabled(form.Handle())); // and all is enabled again after it
}
