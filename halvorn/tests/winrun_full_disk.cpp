// Halvorn.exe overwriting a menu data file when the disk takes no more: started by a shell whose
// files can't grow past 1 MB (writes beyond fail, as on a full disk), driven with mouse and keys.
#include "halvorn/Res.h"
#include "halvorn/tests/TestFiles.h"
#include "tools/guidriver/GuiDriver.h"

namespace {

using namespace GuiDriver;

class HalvornFullDisk : public ScratchFolder {
protected:
    void TearDown() override
    {
        if (HWND form = MainForm())
            EndOwnerOf(form);
        ScratchFolder::TearDown();
    }
    static HWND MainForm() { return FindTop(0, IsForm(u"Halvorn")); }
};

} // namespace

TEST_F(HalvornFullDisk, OverwriteThatFailsHalfWayKeepsTheOldFile)
{
    ASSERT_EQ(MainForm(), nullptr) << "another Halvorn runs";
    TStandalone s = MakeStandalone(600000, 3 << 20, 0, true, 21);
    const WideString source = Path("big.exe"), target = Path("old.qnt");
    Path("old.qnt.~1.tmp"); // removed after the test should it be left
    WriteFile(source, s.Image);
    WriteFile(target, "an older menu data file");

    ASSERT_TRUE(StartWithFileLimit(QU_HALVORN_EXE, 1024));
    HWND form = WaitWindow(0, IsForm(u"Halvorn"));
    ASSERT_TRUE(form);
    DWORD pid = 0;
    GetWindowThreadProcessId(form, &pid);
    std::vector<HWND> fields = ChildrenOfClass(form, L"TxEDIT");
    ASSERT_EQ(fields.size(), 2u);
    ASSERT_TRUE(TypeInto(fields[0], source));
    ASSERT_TRUE(TypeInto(fields[1], target));
    HWND convert = nullptr, close = nullptr;
    for (HWND b : ChildrenOfClass(form, L"TxBUTTON"))
        (TextOf(b) == u"&Convert" ? convert : close) = b;
    ASSERT_TRUE(convert && close);

    ASSERT_TRUE(Click(convert));
    TBox question = WaitBox(pid);
    ASSERT_TRUE(question.Handle);
    EXPECT_EQ(question.Text, FormatMessageText(SOverwriteQuery, target));
    ASSERT_TRUE(AnswerBox(question, IDYES));

    TBox failure = WaitBox(pid);
    ASSERT_TRUE(failure.Handle);
    EXPECT_EQ(failure.Text, FormatMessageText(SCannotWrite, target));
    ASSERT_TRUE(AnswerBox(failure, IDOK));

    ASSERT_TRUE(Exists(target)) << "the old file is gone";
    EXPECT_EQ(ReadFile(target), "an older menu data file"); // the old file as it was
    EXPECT_FALSE(Exists(target + u".~1.tmp"));               // and nothing beside it
    EXPECT_EQ(TextOf(fields[1]), target);                    // the fields unchanged

    Click(close);
    EXPECT_TRUE(WaitUntil([] { return MainForm() == nullptr; }));
}
