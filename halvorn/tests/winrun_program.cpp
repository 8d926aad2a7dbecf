// Halvorn.exe from the outside, as a user drives it: fields typed into, buttons clicked, every
// message box read and answered, the written menu data file compared with what the executable carries.
#include "TestFiles.h"
#include "rtl/win/WineFiles.h"
#include "tools/guidriver/GuiDriver.h"

namespace {

using namespace std::chrono_literals;
using namespace GuiDriver;

// Halvorn's main form: two path fields, Convert and Close.
class THalvorn : public TProgram {
public:
    explicit THalvorn(const WideString& arguments = {})
        : TProgram(ExePath(QU_HALVORN_EXE), IsForm(u"Halvorn"), arguments)
    {
        if (!Main())
            return;
        std::vector<HWND> edits = ChildrenOfClass(Main(), L"TxEDIT");
        if (edits.size() == 2) {
            FSource = edits[0];
            FTarget = edits[1];
        }
        FConvert = Button(u"&Convert");
        FClose = Button(u"Cl&ose");
    }
    bool Ready() const { return Main() && FSource && FTarget && FConvert && FClose; }
    HWND Button(const WideString& caption) const
    {
        return ChildOf(Main(), [&](HWND w) { return ClassOf(w) == L"TxBUTTON" && TextOf(w) == caption; });
    }
    HWND SourceField() const { return FSource; }
    // The ellipsis button drawn inside a field's border, on a window of its own.
    static HWND FieldButton(HWND field)
    {
        std::vector<HWND> inner = Children(field);
        return inner.empty() ? nullptr : inner.front();
    }
    HWND TargetField() const { return FTarget; }
    HWND ConvertButton() const { return FConvert; }
    void Fill(const WideString& source, const WideString& target)
    {
        TypeInto(FSource, source);
        TypeInto(FTarget, target);
    }
    WideString Source() const { return TextOf(FSource); }
    WideString Target() const { return TextOf(FTarget); }
    void PressConvert() { Click(FConvert); }
    void PressClose() { Click(FClose); }
    HICON Icons[3] = {}; // seen so far: error, information, question

private:
    HWND FSource = nullptr;
    HWND FTarget = nullptr;
    HWND FConvert = nullptr;
    HWND FClose = nullptr;
};

// Message texts as the user reads them.
WideString CannotOpen(const WideString& name) { return u"Unable to open source file '" + name + u"'."; }
WideString NotStandalone(const WideString& name) { return u"'" + name + u"' is not a stand-alone executable menu."; }
const WideString InvalidTarget = u"Target file name is empty or invalid.";
WideString Overwrite(const WideString& name)
{
    return u"A file with the name '" + name + u"' already exists, do you want to overwrite it?";
}
WideString CannotWrite(const WideString& name)
{
    return u"Unable to write to '" + name + u"', make sure you have write permission of this location.";
}
const WideString Converted = u"Conversion finished successfully.";

const std::vector<int> OkOnly = {IDOK};
const std::vector<int> YesNo = {IDYES, IDNO};

class HalvornProgram : public ScratchFolder {};

// The box shown, its caption, text and buttons; answered with OK.
void ExpectBox(THalvorn& program, const WideString& text, const std::vector<int>& buttons = OkOnly)
{
    TBox box = program.WaitBox();
    ASSERT_TRUE(box) << "no message box; expected: " << Str(text);
    EXPECT_EQ(Str(box.Caption), "Halvorn");
    EXPECT_EQ(Str(box.Text), Str(text));
    EXPECT_EQ(box.Buttons, buttons);
    // The icon of the kind of message; questions default to No.
    const bool question = buttons == YesNo;
    const bool success = text == Converted;
    // Icon handles don't cross processes: within one program each kind of message keeps one
    // icon, and the kinds have different ones.
    const int kind = question ? 2 : success ? 1 : 0;
    EXPECT_TRUE(box.Icon);
    for (int k = 0; k < 3; ++k) {
        if (k == kind && program.Icons[k]) {
            EXPECT_EQ(box.Icon, program.Icons[k]) << "the icon of this kind of message changed";
        } else if (k != kind) {
            EXPECT_NE(box.Icon, program.Icons[k]) << "the same icon as another kind of message";
        }
    }
    program.Icons[kind] = box.Icon;
    EXPECT_EQ(box.DefaultButton, question ? IDNO : IDOK);
    AnswerBox(box, buttons.front());
}

TEST_F(HalvornProgram, ConvertsBothTrailerFormsByteForByte)
{
    THalvorn program;
    ASSERT_TRUE(program.Ready());
    struct Case {
        const char* name;
        int64_t stub, data, tail;
        bool newForm;
    } cases[] = {
        {"new form, marker at the end.exe", 500000, 99986, 0, true},
        {"old form, tail after the marker.exe", 400000, 150000, 1000, false},
        {"new form, marker 20480 bytes from the end.exe", 512000, 64000, 20470, true},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStandalone s = MakeStandalone(c.stub, c.data, c.tail, c.newForm, seed++);
        WideString source = Path(c.name);
        WriteFile(source, s.Image);
        WideString target = Path(AsciiToWide(std::string(c.name) + ".qnt"));
        program.Fill(source, target);
        program.PressConvert();
        ExpectBox(program, Converted);
        EXPECT_TRUE(program.NoBox());
        ASSERT_TRUE(Exists(target));
        EXPECT_TRUE(ReadFile(target) == s.Data) << "the menu data differs";
        EXPECT_TRUE(ReadFile(source) == s.Image) << "the source was changed";
        // The form stays as it was.
        EXPECT_EQ(Str(program.Source()), Str(source));
        EXPECT_EQ(Str(program.Target()), Str(target));
    }
}

TEST_F(HalvornProgram, FieldChecksComeFirstAndFocusTheOffendingField)
{
    THalvorn program;
    ASSERT_TRUE(program.Ready());
    TStandalone s = MakeStandalone(500000, 20000, 0, true, 7);
    WideString good = Path("good.exe");
    WriteFile(good, s.Image);
    WideString folder = SubDir("a folder.exe");
    WideString missing = FDir + u"\\missing.exe";
    WideString target = Path("out.qnt");
    struct Case {
        WideString source, target, message;
        HWND focus;
    } cases[] = {
        // Each case moves the focus from where the one before left it.
        {good, u"", InvalidTarget, program.TargetField()},
        {folder, target, CannotOpen(folder), program.SourceField()},
        {good, FDir + u"\\what?.qnt", InvalidTarget, program.TargetField()},
        {missing, target, CannotOpen(missing), program.SourceField()},
        {good, FDir + u"\\*.qnt", InvalidTarget, program.TargetField()},
        {u"", target, CannotOpen(u""), program.SourceField()},
        {good, FDir + u"\\", InvalidTarget, program.TargetField()},
        // Both fields wrong: the source is reported first.
        {missing, u"", CannotOpen(missing), program.SourceField()},
        {good, u"C:out.qnt", InvalidTarget, program.TargetField()},
        // Taken as typed: a leading space makes another (missing) file.
        {u" " + good, target, CannotOpen(u" " + good), program.SourceField()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.source) + " -> " + Str(c.target));
        program.Fill(c.source, c.target);
        program.PressConvert();
        ExpectBox(program, c.message);
        EXPECT_TRUE(program.NoBox());
        EXPECT_EQ(WaitFocus(c.focus), c.focus);
        EXPECT_FALSE(Exists(target));
        EXPECT_EQ(Str(program.Source()), Str(c.source));
        EXPECT_EQ(Str(program.Target()), Str(c.target));
    }
}

TEST_F(HalvornProgram, SourceFaultsAfterTheFieldChecks)
{
    THalvorn program;
    ASSERT_TRUE(program.Ready());
    WideString small = Path("small.exe");
    WriteFile(small, std::string(511999, 'x'));
    TStandalone wrong = MakeStandalone(500000, 20000, 0, true, 9);
    wrong.Image.replace(500000, 11, "QNTDATAFILE");
    WideString noSignature = Path("no signature.exe");
    WriteFile(noSignature, wrong.Image);
    WideString plain = Path("plain.exe");
    WriteFile(plain, std::string(600000, 'p'));
    // Old form whose length field points past the trailer, where the tail happens to read
    // "QNTDataFile": the data would have a negative size.
    TStandalone past = MakeStandalone(500000, 20000, 100, false, 13);
    const int32_t marker = 500000 + 20000 + 4, start = marker + 20;
    past.Image.replace(size_t(marker - 4), 4, std::string{char(start), char(start >> 8), char(start >> 16), char(start >> 24)});
    past.Image.replace(size_t(start), 11, "QNTDataFile");
    WideString pastTrailer = Path("data after the trailer.exe");
    WriteFile(pastTrailer, past.Image);

    TStandalone s = MakeStandalone(500000, 20000, 0, true, 10);
    WideString locked = Path("locked.exe");
    WriteFile(locked, s.Image);
    HANDLE lock = CreateFileW(W(locked), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);

    WideString target = Path("out.qnt");
    struct Case {
        WideString source, message;
    } cases[] = {
        {small, NotStandalone(small)},
        {noSignature, NotStandalone(noSignature)},
        {plain, NotStandalone(plain)},
        {pastTrailer, NotStandalone(pastTrailer)},
        {locked, CannotOpen(locked)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.source));
        program.Fill(c.source, target);
        program.PressConvert();
        ExpectBox(program, c.message);
        EXPECT_TRUE(program.NoBox());
        EXPECT_FALSE(Exists(target));
    }
    CloseHandle(lock);
    // Once the other program lets go, the same file converts.
    program.Fill(locked, target);
    program.PressConvert();
    ExpectBox(program, Converted);
    EXPECT_TRUE(ReadFile(target) == s.Data);
}

TEST_F(HalvornProgram, ExistingTargetAskedAboutNoKeepsItYesReplacesIt)
{
    THalvorn program;
    ASSERT_TRUE(program.Ready());
    TStandalone s = MakeStandalone(500000, 30000, 0, false, 11);
    WideString source = Path("Menu.exe");
    WriteFile(source, s.Image);
    WideString target = Path("Menu.qnt");
    const std::string old(100000, 'o'); // longer than the data: the new file must be truncated
    WriteFile(target, old);

    program.Fill(source, target);
    program.PressConvert();
    TBox box = program.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(Str(box.Text), Str(Overwrite(target)));
    EXPECT_EQ(box.Buttons, YesNo);
    AnswerBox(box, IDNO);
    EXPECT_TRUE(program.NoBox());
    EXPECT_TRUE(ReadFile(target) == old) << "No must leave the file as it is";

    program.PressConvert();
    ExpectBox(program, Overwrite(target), YesNo); // Yes
    ExpectBox(program, Converted);
    EXPECT_TRUE(program.NoBox());
    EXPECT_TRUE(ReadFile(target) == s.Data) << "replaced and truncated to exactly the data";
}

// A target replaced keeps its mode under Wine, its owner's alone included, and holds exactly the
// data; a new one gets what any new file in its folder gets.
TEST_F(HalvornProgram, AReplacedTargetKeepsItsModeANewOneGetsTheFoldersDefault)
{
    if (!Platform::UnderWine())
        GTEST_SKIP() << "the access list is the mode under Wine only";
    THalvorn program;
    ASSERT_TRUE(program.Ready());
    TStandalone s = MakeStandalone(500000, 30000, 0, true, 15);
    const WideString source = Path("Private.exe"), target = Path("Private.qnt"), plain = Path("plain.txt");
    WriteFile(source, s.Image);
    WriteFile(plain, "");
    // The mode stat(1) gives `name` is the one given, or that of `like`.
    const auto modeIs = [](const WideString& name, const std::string& mode, const WideString& like) {
        return Platform::RunUnix({"/bin/sh", "-c", "test \"$(stat -c %a \"$1\")\" = \"${2:-$(stat -c %a \"$3\")}\"",
                                  "sh", Platform::UnixNameOf(name), mode, Platform::UnixNameOf(like)}) == 0;
    };
    for (const char* mode : {"600", "640", "644", ""}) {
        SCOPED_TRACE(*mode ? mode : "a new target");
        Platform::FileDelete(target);
        if (*mode) {
            WriteFile(target, std::string(100000, 'o'));
            ASSERT_EQ(Platform::RunUnix({"/bin/chmod", mode, Platform::UnixNameOf(target)}), 0);
        }
        program.Fill(source, target);
        program.PressConvert();
        if (*mode)
            ExpectBox(program, Overwrite(target), YesNo); // Yes
        ExpectBox(program, Converted);
        EXPECT_TRUE(program.NoBox());
        EXPECT_TRUE(ReadFile(target) == s.Data) << "replaced and truncated to exactly the data";
        EXPECT_TRUE(modeIs(target, mode, plain));
        EXPECT_FALSE(Exists(target + u".~1.tmp"));
    }
}

TEST_F(HalvornProgram, TargetThatCannotBeWrittenAndTheSourceItself)
{
    THalvorn program;
    ASSERT_TRUE(program.Ready());
    TStandalone s = MakeStandalone(500000, 30000, 0, true, 12);
    WideString source = Path("Self.exe");
    WriteFile(source, s.Image);
    WideString otherSpelling = FDir + u"\\.\\SELF.EXE";
    WideString inMissingFolder = FDir + u"\\no such folder\\Self.qnt";

    // The source named as the target: asked first, then refused; the source is untouched.
    for (const WideString& target : {source, otherSpelling}) {
        SCOPED_TRACE(Str(target));
        program.Fill(source, target);
        program.PressConvert();
        ExpectBox(program, Overwrite(target), YesNo); // Yes
        ExpectBox(program, CannotWrite(target));
        EXPECT_TRUE(program.NoBox());
        EXPECT_TRUE(ReadFile(source) == s.Image);
    }

    program.Fill(source, inMissingFolder);
    program.PressConvert();
    ExpectBox(program, CannotWrite(inMissingFolder));
    EXPECT_TRUE(program.NoBox());

    // A target another program holds open without sharing.
    WideString held = Path("held.qnt");
    WriteFile(held, "old");
    HANDLE lock = CreateFileW(W(held), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    program.Fill(source, held);
    program.PressConvert();
    ExpectBox(program, Overwrite(held), YesNo);
    ExpectBox(program, CannotWrite(held));
    EXPECT_TRUE(program.NoBox());
    CloseHandle(lock);
    EXPECT_TRUE(ReadFile(held) == "old");
}


// ---- dropped files, file dialogs, About box, Close

// Posted: there is no drag source here to drop with the mouse. Input is handled after what was
// posted before it, so once a Tab from the source field has reached the target the drop has been
// handled.
void DropAndSettle(THalvorn& program, const std::vector<WideString>& names)
{
    ASSERT_TRUE(Click(program.SourceField()));
    ASSERT_EQ(WaitFocus(program.SourceField()), program.SourceField());
    TRemoteDrop drop(program.Process(), names);
    ASSERT_TRUE(drop.Handle());
    PostMessageW(program.Main(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop.Handle()), 0);
    PressKey(program.Main(), VK_TAB);
    ASSERT_EQ(WaitFocus(program.TargetField()), program.TargetField()) << "Tab did not reach the target field";
}

TEST_F(HalvornProgram, DroppedExecutableFillsBothFieldsAnythingElseIsIgnored)
{
    THalvorn program;
    ASSERT_TRUE(program.Ready());
    WideString upper = Path("DEMO.EXE");
    WriteFile(upper, "MZ");
    WideString lower = Path("menu.v2.exe");
    WriteFile(lower, "MZ");
    WideString folder = SubDir("folder.exe");
    WideString data = Path("Demo.qnt");
    WriteFile(data, "QNTDataFile");
    WideString missing = FDir + u"\\gone.exe";

    struct Case {
        const char* what;
        std::vector<WideString> names;
        bool fills;
    } cases[] = {
        {"an executable, upper case", {upper}, true},
        {"a folder named like an executable", {folder}, false},
        {"a menu data file", {data}, false},
        {"an executable that is not there", {missing}, false},
        {"several, the first not an executable", {data, lower}, false},
        {"several, the first an executable", {lower, data}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program.Fill(u"before", u"before.qnt");
        DropAndSettle(program, c.names);
        if (HasFatalFailure())
            return;
        if (c.fills) {
            const WideString& name = c.names.front();
            EXPECT_EQ(Str(program.Source()), Str(name));
            EXPECT_EQ(Str(program.Target()), Str(name.substr(0, name.size() - 4) + u".qnt"));
        } else {
            EXPECT_EQ(Str(program.Source()), "before");
            EXPECT_EQ(Str(program.Target()), "before.qnt");
        }
        EXPECT_TRUE(program.NoBox()) << "a drop shows no message";
    }
    EXPECT_EQ(WaitForSingleObject(program.Process(), 0), WAIT_TIMEOUT) << "the program ended";
}

HWND WaitDialog(THalvorn& program, const WideString& caption) { return program.WaitWindow(IsDialog(caption)); }

// The dialogs start in the folder of the command line, quoted with or without a closing
// backslash: a bare name typed there is a file of it.
TEST_F(HalvornProgram, BrowseButtonsStartInTheCommandLineFolder)
{
    // A folder of its own for each start: the system's dialogs remember where they were last.
    struct Case {
        const char* folder;
        bool closingBackslash;
    } cases[] = {{"Menus", false}, {"My Menus", true}};
    for (const Case& c : cases) {
        WideString menus = SubDir(c.folder);
        WideString demo = Path(AsciiToWide(std::string(c.folder) + "\\Demo.exe"));
        WriteFile(demo, "MZ");
        WideString argument = u"\"" + menus + (c.closingBackslash ? u"\\\"" : u"\"");
        SCOPED_TRACE(Str(argument));
        THalvorn program(argument);
        ASSERT_TRUE(program.Ready());

        ASSERT_TRUE(Click(program.SourceField()));
        ASSERT_TRUE(PressKey(program.SourceField(), VK_F4));
        HWND open = WaitDialog(program, u"Open");
        ASSERT_TRUE(open) << "F4 in the source field opens the open dialog";
        HWND edit = FileNameEdit(open);
        ASSERT_TRUE(edit);
        ASSERT_TRUE(TypeInto(edit, u"Demo.exe"));
        PressKey(edit, VK_RETURN);
        EXPECT_TRUE(WaitText(program.SourceField(), demo)) << Str(program.Source());
        EXPECT_EQ(Str(program.Target()), Str(menus + u"\\Demo.qnt"));

        // The target's button proposes the bare name; Escape keeps the field.
        ASSERT_TRUE(Click(program.TargetField()));
        ASSERT_TRUE(PressKey(program.TargetField(), VK_F4));
        HWND save = WaitDialog(program, u"Save As");
        ASSERT_TRUE(save) << "F4 in the target field opens the save dialog";
        edit = FileNameEdit(save);
        ASSERT_TRUE(edit);
        EXPECT_EQ(Str(TextOf(edit)), "Demo.qnt");
        PressKey(save, VK_ESCAPE);
        EXPECT_TRUE(WaitGone(save));
        EXPECT_EQ(Str(program.Target()), Str(menus + u"\\Demo.qnt"));

        // Confirmed with another bare name: a file of the same folder.
        ASSERT_TRUE(Click(program.TargetField()));
        ASSERT_TRUE(PressKey(program.TargetField(), VK_F4));
        save = WaitDialog(program, u"Save As");
        ASSERT_TRUE(save);
        edit = FileNameEdit(save);
        ASSERT_TRUE(edit);
        ASSERT_TRUE(TypeInto(edit, u"Restored.qnt"));
        PressKey(edit, VK_RETURN);
        WideString expected = menus + u"\\Restored.qnt";
        EXPECT_TRUE(WaitText(program.TargetField(), expected)) << Str(program.Target());
        FMade.push_back(expected);
    }
}

// One gesture, one run: the run's box shows once and nothing follows it once it is answered.
TEST_F(HalvornProgram, OneClickOrKeyRunsConvertOnce)
{
    THalvorn program;
    ASSERT_TRUE(program.Ready());
    TStandalone s = MakeStandalone(500000, 20000, 0, true, 21);
    WideString source = Path("Once.exe");
    WriteFile(source, s.Image);
    WideString missing = FDir + u"\\missing.exe";
    struct Gesture {
        const char* what;
        std::function<bool()> press;
    } gestures[] = {
        {"a click on Convert", [&] { return Click(program.ConvertButton()); }},
        {"Alt+C", [&] { return PressKeys(program.Main(), {VK_MENU, 'C'}); }},
        {"Space on the focused Convert",
         [&] {
             // Tab from the target field moves to Convert.
             return Click(program.TargetField()) && PressKey(program.Main(), VK_TAB) &&
                    WaitFocus(program.ConvertButton()) == program.ConvertButton() && PressKey(program.Main(), VK_SPACE);
         }},
    };
    int n = 0;
    for (const Gesture& g : gestures) {
        SCOPED_TRACE(g.what);
        // Converted: one success box, and no question about overwriting the file just written.
        WideString target = Path(AsciiToWide("once" + std::to_string(++n) + ".qnt"));
        program.Fill(source, target);
        ASSERT_TRUE(g.press());
        TBox box = program.WaitBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(Str(box.Text), Str(Converted));
        EXPECT_EQ(program.BoxCount(), 1u);
        ASSERT_TRUE(AnswerBox(box, IDOK));
        EXPECT_TRUE(program.NoBox()) << "a second run followed the first";
        EXPECT_TRUE(ReadFile(target) == s.Data);
        // Refused: the error box once.
        program.Fill(missing, target);
        ASSERT_TRUE(g.press());
        box = program.WaitBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(Str(box.Text), Str(CannotOpen(missing)));
        ASSERT_TRUE(AnswerBox(box, IDOK));
        EXPECT_TRUE(program.NoBox()) << "the error was reported twice";
    }
}

// The ellipsis button inside a field opens its dialog once per click.
TEST_F(HalvornProgram, FieldButtonOpensItsDialogOnce)
{
    THalvorn program;
    ASSERT_TRUE(program.Ready());
    struct Case {
        HWND field;
        const char16_t* dialog;
    } cases[] = {{program.SourceField(), u"Open"}, {program.TargetField(), u"Save As"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.dialog));
        HWND button = THalvorn::FieldButton(c.field);
        ASSERT_TRUE(button);
        ASSERT_TRUE(Click(button));
        HWND dialog = WaitDialog(program, c.dialog);
        ASSERT_TRUE(dialog);
        PressKey(dialog, VK_ESCAPE);
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
        ASSERT_TRUE(Settle(program.Main()));
        EXPECT_FALSE(program.WaitWindow(IsDialog(c.dialog), 0ms)) << "the dialog opened a second time";
        EXPECT_TRUE(AcceptsInput(program.Main()));
    }
}

TEST_F(HalvornProgram, CloseButtonEndsTheProgram)
{
    THalvorn program;
    ASSERT_TRUE(program.Ready());
    program.PressClose();
    EXPECT_EQ(program.WaitExit(), 0);
}

} // namespace
