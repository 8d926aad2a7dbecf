// The Convert button's checks and messages, in order, with the window's part recorded.
#include "halvorn/ConvertFlow.h"
#include "halvorn/Res.h"
#include "TestFiles.h"

namespace {

// Calls RunConvert on real files in a scratch folder, with lambdas in place of the form. Messages,
// questions and focus requests all go into one log, so comparing the whole log checks wording,
// order and that nothing more was said. A test sets the two answer flags before a call and
// inspects the files afterwards; the second test also clears the log between scenarios.
class ConvertFlow : public ScratchFolder {
protected:
    // Everything the form would show or do, in order.
    std::vector<std::string> Log;
    bool AnswerYes = false;
    bool ValidPath = true;

    TConvertSteps Steps()
    {
        // The lambdas capture the fixture, not copies of its flags, so a flag changed later still
        // takes effect.
        TConvertSteps s;
        s.IsValidFilePath = [this](const WideString&) { return ValidPath; };
        s.ShowError = [this](const WideString& t) { Log.push_back("error: " + WideToUtf8(t)); };
        s.ShowInformation = [this](const WideString& t) { Log.push_back("info: " + WideToUtf8(t)); };
        s.AskYesNo = [this](const WideString& t) {
            Log.push_back("ask: " + WideToUtf8(t));
            return AnswerYes;
        };
        s.FocusSource = [this] { Log.push_back("focus source"); };
        s.FocusTarget = [this] { Log.push_back("focus target"); };
        return s;
    }
    std::string U(const WideString& s) { return WideToUtf8(s); }
};

TEST_F(ConvertFlow, FieldChecksComeFirstAndFocusTheirField)
{
    // The folder is named like an executable, so the name alone must not get it through.
    WideString folder = SubDir("folder.exe"), missing = Path("missing.exe");
    WideString source = Path("a.exe");
    WriteFile(source, MakeStandalone(500000, 99986, 0, true, 21).Image);
    WideString target = Path("a.qnt");

    EXPECT_FALSE(RunConvert(folder, target, Steps()));
    // Both fields are wrong here, yet only the source is reported: the target check is not
    // reached.
    EXPECT_FALSE(RunConvert(missing, u"", Steps()));
    EXPECT_FALSE(RunConvert(source, u"", Steps()));
    // The name itself is fine; now only the validator refuses it, with the same message as an
    // empty one.
    ValidPath = false;
    EXPECT_FALSE(RunConvert(source, target, Steps()));
    EXPECT_EQ(Log, (std::vector<std::string>{
                       "error: Unable to open source file '" + U(folder) + "'.", "focus source",
                       "error: Unable to open source file '" + U(missing) + "'.", "focus source",
                       "error: Target file name is empty or invalid.", "focus target",
                       "error: Target file name is empty or invalid.", "focus target"}));
    EXPECT_FALSE(Exists(target));
}

TEST_F(ConvertFlow, OverwriteQuestionAndOutcomes)
{
    TStandalone s = MakeStandalone(500000, 99986, 0, false, 22);
    WideString source = Path("b.exe"), target = Path("b.qnt");
    WriteFile(source, s.Image);
    WriteFile(target, "older");

    AnswerYes = false; // No: nothing written, nothing more said
    EXPECT_FALSE(RunConvert(source, target, Steps()));
    EXPECT_EQ(ReadFile(target), "older");
    const std::string ask =
        "ask: A file with the name '" + U(target) + "' already exists, do you want to overwrite it?";
    EXPECT_EQ(Log, (std::vector<std::string>{ask}));

    Log.clear();
    AnswerYes = true;
    EXPECT_TRUE(RunConvert(source, target, Steps()));
    EXPECT_EQ(Log, (std::vector<std::string>{ask, "info: Conversion finished successfully."}));
    // Compared inside EXPECT_TRUE, so a failure doesn't print the binary contents.
    EXPECT_TRUE(ReadFile(target) == s.Data);

    // The source as its own target: asked first, then refused without touching it.
    Log.clear();
    // AnswerYes is still true from the run above, so the refusal comes after a Yes.
    EXPECT_FALSE(RunConvert(source, source, Steps()));
    EXPECT_EQ(Log, (std::vector<std::string>{
                       "ask: A file with the name '" + U(source) + "' already exists, do you want to overwrite it?",
                       "error: Unable to write to '" + U(source) +
                           "', make sure you have write permission of this location."}));
    EXPECT_TRUE(ReadFile(source) == s.Image);

    // Not a stand-alone executable: a new target is not even created.
    Log.clear();
    WideString plain = Path("plain.exe"), fresh = Path("fresh.qnt");
    // At 600,000 bytes the file is above the locator's 512,000-byte minimum, so it is refused for
    // its contents, not its size.
    WriteFile(plain, std::string(600000, 'p'));
    EXPECT_FALSE(RunConvert(plain, fresh, Steps()));
    EXPECT_EQ(Log, (std::vector<std::string>{"error: '" + U(plain) + "' is not a stand-alone executable menu."}));
    EXPECT_FALSE(Exists(fresh));
}

} // namespace
