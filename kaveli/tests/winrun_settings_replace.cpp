// Kaveli's Close rewriting the settings file as the system's file calls fail on the way (the test
// build of the program meets the faults its environment names) and as the file's mode is private:
// the settings are never lost, the user is told where they are, and the mode stays as it was.
#include "kaveli/tests/KaveliDriver.h"

#include "rtl/win/WineFiles.h"

namespace {

enum class TOutcome {
    Saved,   // Kaveli.ini holds the new list, nothing else is left
    Kept,    // Kaveli.ini is gone; the new list is whole under the temporary name, which Close names
    Refused, // Close says it can't write; the old file stays as it was
};

// The file's mode as stat(1) tells it.
std::string ModeOf(const WideString& name)
{
    const std::string out = Platform::UnixNameOf(name) + ".mode";
    Platform::RunUnix({"/bin/sh", "-c", "stat -c %a \"$1\" > \"$2\"", "sh", Platform::UnixNameOf(name), out});
    std::string mode = FileBytes(name + u".mode");
    DeleteFileW(W(name + u".mode"));
    while (!mode.empty() && (mode.back() == '\n' || mode.back() == '\r'))
        mode.pop_back();
    return mode;
}

} // namespace

TEST_F(KaveliUi, CloseNeverLosesTheSettingsAndKeepsTheirMode)
{
    struct Case {
        const char* name;
        const char* faults; // KAVELI_FILE_FAULTS of the test build
        const char* mode;   // of the settings file before Close
        bool link;          // the settings file is a link to a file in the scratch folder
        TOutcome outcome;
    } cases[] = {
        {"private", "", "600", false, TOutcome::Saved},
        {"group may read", "", "640", false, TOutcome::Saved},
        {"replace stopped half-way, moved on a later try", "halfway:2", "600", false, TOutcome::Saved},
        {"replace stopped half-way, never moved", "halfway:1000", "644", false, TOutcome::Kept},
        {"volume that can't flush", "flush:1", "644", false, TOutcome::Saved},
        {"flush that fails", "flush:112", "644", false, TOutcome::Refused},
        {"final path can't be asked", "nofinalpath", "640", false, TOutcome::Saved},
        {"final path can't be asked, a link", "nofinalpath", "644", true, TOutcome::Refused},
    };
    const AnsiString sub = root + "\\sub";
    const std::string general = "[General]\r\nShowQNTMessage=0\r\n";
    const WideString kept = SettingsFile() + u".~1.tmp";
    const WideString real = AnsiToWide(root) + u"\\real.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WideString file = c.link ? real : SettingsFile();
        ASSERT_TRUE(PutBytes(file, general));
        if (c.link) {
            ASSERT_EQ(Platform::RunUnix({"/bin/ln", "-s", UnixName(real), UnixName(SettingsFile())}), 0);
        }
        ASSERT_EQ(Platform::RunUnix({"/bin/chmod", c.mode, UnixName(file)}), 0);
        ASSERT_EQ(ModeOf(file), c.mode);
        SetEnvironmentVariableA("KAVELI_FILE_FAULTS", c.faults);
        const char drive = MapAndClose(
            sub,
            [&](TKaveli& app) {
                if (c.outcome == TOutcome::Saved) {
                    EXPECT_EQ(app.WaitExit(), 0); // a message would hold it open
                    return;
                }
                TBox box = app.WaitBox();
                ASSERT_TRUE(box);
                EXPECT_EQ(Str(box.Caption), "Kaveli");
                if (c.outcome == TOutcome::Kept)
                    EXPECT_EQ(box.Text, u"The old settings file was removed, but the new one could not take its name. "
                                        u"The settings are saved in:\n\n" +
                                            kept);
                else
                    EXPECT_EQ(box.Text, u"Unable to write to " + SettingsFile());
                EXPECT_TRUE(AnswerBox(box, IDOK));
            },
            KAVELI_FAULTED_EXE);
        SetEnvironmentVariableA("KAVELI_FILE_FAULTS", nullptr);
        ASSERT_NE(drive, '\0');
        const std::string saved = general + "\r\n[DriveList]\r\n" + AnsiString(1, drive) + "=" + sub + "\r\n";
        switch (c.outcome) {
        case TOutcome::Saved:
            EXPECT_EQ(FileBytes(file), saved);
            EXPECT_EQ(ModeOf(file), c.mode);
            EXPECT_EQ(GetFileAttributesW(W(kept)), INVALID_FILE_ATTRIBUTES);
            break;
        case TOutcome::Kept:
            EXPECT_EQ(GetFileAttributesW(W(SettingsFile())), INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(FileBytes(kept), saved);
            break;
        case TOutcome::Refused:
            EXPECT_EQ(FileBytes(file), general);
            EXPECT_EQ(GetFileAttributesW(W(kept)), INVALID_FILE_ATTRIBUTES);
            break;
        }
        if (c.link) {
            EXPECT_EQ(Platform::RunUnix({"/usr/bin/test", "-L", UnixName(SettingsFile())}), 0);
            // Gone before what it leads to: Wine can't remove a link that leads nowhere.
            Platform::RunUnix({"/bin/rm", "-f", UnixName(SettingsFile())});
        }
        DeleteFileW(W(kept));
        DeleteFileW(W(real));
        ASSERT_TRUE(SubstDelete(drive));
        CleanSettings();
    }
}
