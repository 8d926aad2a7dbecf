// The native mkisofs, checked from outside: isoinfo, xorriso, 7z, udfinfo and bsdtar (libarchive)
// read every view of its images back, beside genisoimage's image of the same folder.
#include "IsoCheck.h"

#include "mkisofs/Image.h"
#include "mkisofs/TempName.h"
#include "mkisofs/posix/PosixHost.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <csignal>
#include <functional>
#include <regex>
#include <set>

using namespace isotest;

namespace {

const std::string Tool = QU_MKISOFS_EXE;
const std::string Label = "Quentara test volume label which is long";
const std::string Options = "-l -J -joliet-long -R -udf";

// Long folder names that take a path past 255 characters.
const std::string LongA(50, 'a'), LongB = "folder with a name of fifty characters, nearly!!", LongC(60, 'c');

// A folder with everything the images must carry; the symbolic link is the one entry left out.
fs::path MakeFixture(const fs::path& dir)
{
    fs::path src = dir / "src";
    WriteFile(src / "hello.txt", "Hello, image.\n");
    WriteFile(src / "empty.bin", "");
    WriteFile(src / ".hidden", "hidden file\n");
    WriteFile(src / "sizes" / "s2047", Pseudo(2047, 1));
    WriteFile(src / "sizes" / "s2048", Pseudo(2048, 2));
    WriteFile(src / "sizes" / "s2049", Pseudo(2049, 3));
    WriteFile(src / "sizes" / "s300k", Pseudo(300000, 4));
    // Names that meet once reduced to ISO 9660 characters.
    for (const char* n : {"a b.txt", "a_b.txt", "A-B.txt", "a+b.txt", "a.b.txt"})
        WriteFile(src / "clash" / n, n);
    WriteFile(src / "clash" / "a b", "no extension");
    fs::create_directories(src / "clash" / "A B.dir");
    WriteFile(src / "Ünïcödé 日本 ✓" / "naïve – файл.txt", "unicode\n");
    WriteFile(src / "Ünïcödé 日本 ✓" / "emoji 😀 outside the basic plane.txt", "emoji\n");
    WriteFile(src / (std::string(96, 'L') + ".txt"), "a name of one hundred characters\n");
    fs::create_directories(src / "empty folder");
    fs::create_directories(src / "sizes" / "empty inside");
    fs::path deep = src;
    for (int i = 1; i <= 12; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "deep%02d", i);
        deep /= name;
        WriteFile(deep / ("file" + std::to_string(i) + ".txt"), "level " + std::to_string(i) + "\n");
    }
    fs::create_directories(deep / "empty at the bottom");
    fs::path longPath = src / LongA / LongB / LongC / LongA / LongB / LongC;
    WriteFile(longPath / "at the end of a long path.txt", "far away\n");
    WriteFile(src / "tools" / "run.sh", "#!/bin/sh\n");
    fs::permissions(src / "tools" / "run.sh", fs::perms(0755));
    WriteFile(src / "tools" / "readonly.txt", "read only\n");
    fs::permissions(src / "tools" / "readonly.txt", fs::perms(0444));
    fs::create_symlink("hello.txt", src / "zz symlink");
    StampTimes(src, 1300000000);
    return src;
}

Tree Expected(const fs::path& src)
{
    Tree t = Snapshot(src);
    t.erase("zz symlink");
    return t;
}

// 'prefix' runs before the tool in the same shell (a limit for it).
std::string MakeImage(const fs::path& src, const fs::path& image, const std::string& options = Options,
                      const std::string& label = Label, const std::string& prefix = "")
{
    Result r = Shell(prefix + Quote(Tool) + " -V " + Quote(label) + " -o " + Quote(image.string()) + " " + options + " " +
                  Quote(src.string()));
    EXPECT_EQ(r.Code, 0) << r.Out;
    return r.Out;
}

Tree Extract(const std::string& how, const fs::path& image, const fs::path& out, const std::vector<std::string>& skip = {})
{
    fs::remove_all(out);
    std::string command;
    if (how == "udf")
        command = "7z x -y -tudf -o" + Quote(out.string()) + " " + Quote(image.string());
    else if (how == "bsdtar")
        command = "mkdir -p " + Quote(out.string()) + " && bsdtar -xpf " + Quote(image.string()) + " -C " +
                  Quote(out.string());
    else
        command = "xorriso -read_fs " + how + " -osirrox on -indev " + Quote(image.string()) + " -extract / " +
                  Quote(out.string());
    Result r = Shell(command);
    EXPECT_EQ(r.Code, 0) << command << "\n" << r.Out;
    if (how == "bsdtar") { // libarchive says nothing when all is well
        EXPECT_EQ(r.Out, "") << command;
    }
    fs::create_directories(out); // an image without entries gives no folder
    return Snapshot(out, skip);
}

// The paths bsdtar (libarchive) lists, without the root's "."; a listing with a complaint fails.
std::set<std::string> BsdtarListing(const fs::path& image)
{
    Result r = Shell("bsdtar -tf " + Quote(image.string()) + " 2>&1 >/dev/null");
    EXPECT_EQ(r.Code, 0) << r.Out;
    EXPECT_EQ(r.Out, "");
    std::set<std::string> out;
    for (auto& line : Lines(Shell("bsdtar -tf " + Quote(image.string()) + " 2>/dev/null").Out))
        if (line != ".")
            out.insert(line);
    return out;
}

std::set<std::string> Paths(const Tree& tree)
{
    std::set<std::string> out;
    for (auto& [path, item] : tree)
        out.insert(path);
    return out;
}

// Temporary files the tool left in a folder.
std::vector<std::string> Leftovers(const fs::path& dir)
{
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".tmp")
            out.push_back(e.path().filename().string());
    return out;
}

// Readers find nothing to complain about, whatever the amount of file data.
void ExpectCleanImage(const fs::path& image)
{
    BsdtarListing(image);
    Result v = Shell("isovfy -i " + Quote(image.string()));
    EXPECT_NE(v.Out.find("No errors found"), std::string::npos) << v.Out;
    Result z = Shell("7z t " + Quote(image.string()));
    EXPECT_EQ(z.Code, 0) << z.Out;
    EXPECT_EQ(z.Out.find("Warning"), std::string::npos) << z.Out;
    EXPECT_NE(z.Out.find("Type = Udf"), std::string::npos) << z.Out;
    EXPECT_EQ(Shell("udfinfo " + Quote(image.string())).Code, 0);
}

// One fixture and its image for the whole group: building them once keeps the tests quick.
class ImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dir = new fs::path(FreshDir("views"));
        Src = new fs::path(MakeFixture(*Dir));
        Image = new fs::path(*Dir / "image.iso");
        Log = new std::string(MakeImage(*Src, *Image));
    }
    static void TearDownTestSuite()
    {
        delete Dir;
        delete Src;
        delete Image;
        delete Log;
    }
    static fs::path *Dir, *Src, *Image;
    static std::string* Log;
};

fs::path *ImageTest::Dir, *ImageTest::Src, *ImageTest::Image;
std::string* ImageTest::Log;

// xorriso shows the relocation folder, empty; libarchive leaves it out.
TEST_F(ImageTest, RockRidgeViewGivesBackTheTreeWithModes)
{
    for (std::string how : {"any", "bsdtar"}) {
        SCOPED_TRACE(how);
        Tree got = Extract(how, *Image, *Dir / ("rr-" + how), how == "any" ? std::vector<std::string>{"rr_moved"}
                                                                             : std::vector<std::string>{});
        EXPECT_EQ(Diff(Expected(*Src), got, true), "");
    }
}

TEST_F(ImageTest, JolietViewGivesBackTheTree)
{
    Tree got = Extract("norock", *Image, *Dir / "joliet");
    EXPECT_EQ(Diff(Expected(*Src), got, false), "");
}

TEST_F(ImageTest, UdfViewGivesBackTheTree)
{
    Tree got = Extract("udf", *Image, *Dir / "udf");
    EXPECT_EQ(Diff(Expected(*Src), got, false), "");
}

TEST_F(ImageTest, Iso9660ViewHasShortUniqueNamesAndEightLevels)
{
    Tree got = Extract("ecma119", *Image, *Dir / "iso");
    size_t files = 0, wantFiles = 0;
    for (auto& [path, item] : Expected(*Src))
        wantFiles += item.Kind == 'f';
    static const std::regex component("[A-Z0-9_]{1,31}|[A-Z0-9_]*\\.[A-Z0-9_]*");
    for (auto& [path, item] : got) {
        files += item.Kind == 'f';
        // A relocated folder leaves an empty file at its place in this view.
        if (path.rfind("RR_MOVED/", 0) == 0 && path.find('/', 9) == std::string::npos)
            --files;
        int levels = 1;
        for (auto& part : Lines(std::regex_replace(path, std::regex("/"), "\n"))) {
            EXPECT_TRUE(std::regex_match(part, component) && part.size() <= 31) << path;
            ++levels;
        }
        EXPECT_LE(levels - (item.Kind == 'f'), 8) << path;
    }
    // Every file is there once: clashing reduced names were made unique.
    EXPECT_EQ(files, wantFiles);
}

TEST_F(ImageTest, DescriptorsCarryTheLabelCutToEachFieldAndVerify)
{
    ExpectCleanImage(*Image);
    Result d = Shell("isoinfo -d -i " + Quote(Image->string()));
    EXPECT_NE(d.Out.find("Volume id: " + Label.substr(0, 32) + "\n"), std::string::npos) << d.Out;
    EXPECT_NE(d.Out.find("Joliet with UCS level 3 found"), std::string::npos) << d.Out;
    EXPECT_NE(d.Out.find("Rock Ridge signatures version 1 found"), std::string::npos) << d.Out;

    Result v = Shell("isovfy -i " + Quote(Image->string()));
    EXPECT_NE(v.Out.find("No errors found"), std::string::npos) << v.Out;

    Result u = Shell("udfinfo " + Quote(Image->string()));
    EXPECT_EQ(u.Code, 0) << u.Out;
    for (std::string want : {"lvid=" + Label, "vid=" + Label.substr(0, 30), "fsid=" + Label.substr(0, 30),
                             std::string("udfrev=1.02"), std::string("integrity=closed"), std::string("accesstype=readonly")})
        EXPECT_NE(u.Out.find(want + "\n"), std::string::npos) << want << "\n" << u.Out;

    // The Joliet descriptor holds 16 UCS-2 characters at offset 40 of sector 17.
    std::string image = ReadFile(*Image);
    std::string joliet;
    for (int i = 0; i < 16; ++i)
        joliet += image[17 * 2048 + 40 + 2 * i + 1];
    EXPECT_EQ(joliet, Label.substr(0, 16));
    EXPECT_EQ(image.substr(17 * 2048 + 1, 5), "CD001");
}

TEST_F(ImageTest, StandardErrorShowsProgressForEveryPercentAndTheSkippedLink)
{
    static const std::regex progress(R"( *(\d{1,3}\.\d\d)% done, estimate finish \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4})");
    double last = 0;
    int count = 0;
    for (auto& line : Lines(*Log)) {
        std::smatch m;
        if (!std::regex_match(line, m, progress))
            continue;
        double percent = std::stod(m[1]);
        EXPECT_LE(int(percent) - int(last), 1) << line; // no whole percent passes without a line
        last = percent;
        ++count;
    }
    EXPECT_GT(count, 0) << *Log;
    EXPECT_EQ(last, 100.0) << *Log;
    EXPECT_NE(Log->find("skipped symbolic link " + (*Src / "zz symlink").string()), std::string::npos) << *Log;
}

// ---- Beside genisoimage ---------------------------------------------------------------------------

// "dir/name kind size" lines of an isoinfo listing (sizes of folders depend on layout and are left out).
std::set<std::string> IsoinfoListing(const fs::path& image, const std::string& view)
{
    Result r = Shell("isoinfo " + view + " -l -i " + Quote(image.string()));
    std::set<std::string> out;
    std::string dir;
    static const std::regex entry(R"(^([-dl][-rwxsStT]{9})\s+\d+\s+\d+\s+\d+\s+(\d+) .*\]  (.*) $)");
    for (auto& line : Lines(r.Out)) {
        if (line.rfind("Directory listing of ", 0) == 0) {
            dir = line.substr(21);
            continue;
        }
        std::smatch m;
        if (!std::regex_match(line, m, entry))
            continue;
        std::string name = m[3];
        if (name == "." || name == ".." || name == "zz symlink")
            continue;
        bool isDir = m[1].str()[0] == 'd';
        std::string mode = view == "-R" ? " " + m[1].str() : "";
        out.insert(dir + name + (isDir ? " dir" : " " + m[2].str()) + mode);
    }
    return out;
}

std::set<std::string> XorrisoFind(const fs::path& image)
{
    Result r = Shell("xorriso -indev " + Quote(image.string()) + " -find / 2>/dev/null");
    std::set<std::string> out;
    for (auto& line : Lines(r.Out))
        if (line.size() > 2 && line[0] == '\'' && line.find("zz symlink") == std::string::npos)
            out.insert(line);
    return out;
}

std::set<std::string> SevenZipUdf(const fs::path& image)
{
    Result r = Shell("7z l -slt -tudf " + Quote(image.string()));
    std::set<std::string> out;
    std::string path;
    for (auto& line : Lines(r.Out)) {
        if (line.rfind("Path = ", 0) == 0)
            path = line.substr(7);
        else if (line.rfind("Size = ", 0) == 0 && !path.empty() && path.find("zz symlink") == std::string::npos)
            out.insert(path + " " + line.substr(7));
        else if (line.rfind("Folder = +", 0) == 0 && !path.empty())
            out.insert(path + " dir");
    }
    return out;
}

// Lines in one listing only, marked with the side they are on.
// genisoimage cuts a name at its first character outside the basic plane, so that file is left out.
std::string SetDiff(const std::set<std::string>& ours, const std::set<std::string>& theirs)
{
    std::string out;
    for (auto& s : ours)
        if (!theirs.count(s) && s.find("emoji") == std::string::npos)
            out += "ours only: " + s + "\n";
    for (auto& s : theirs)
        if (!ours.count(s) && s.find("emoji") == std::string::npos)
            out += "genisoimage only: " + s + "\n";
    return out;
}

TEST_F(ImageTest, ListedLikeGenisoimagesImageOfTheSameFolder)
{
    fs::path reference = *Dir / "genisoimage.iso";
    // genisoimage refuses labels longer than its field.
    Result g = Shell("genisoimage -quiet -input-charset utf-8 -V " + Quote(Label.substr(0, 32)) + " -o " + Quote(reference.string()) + " " +
                  Options + " " + Quote(Src->string()));
    ASSERT_EQ(g.Code, 0) << g.Out;
    EXPECT_EQ(SetDiff(IsoinfoListing(*Image, "-R"), IsoinfoListing(reference, "-R")), "");
    EXPECT_EQ(SetDiff(IsoinfoListing(*Image, "-J"), IsoinfoListing(reference, "-J")), "");
    EXPECT_EQ(SetDiff(XorrisoFind(*Image), XorrisoFind(reference)), "");
    EXPECT_EQ(SetDiff(SevenZipUdf(*Image), SevenZipUdf(reference)), "");
    EXPECT_GT(SevenZipUdf(*Image).size(), 30u);
    std::set<std::string> theirs = BsdtarListing(reference);
    theirs.erase("zz symlink"); // genisoimage keeps links
    EXPECT_EQ(SetDiff(BsdtarListing(*Image), theirs), "");
}

// ---- Option sets ------------------------------------------------------------------------------------

TEST(MkisofsOptions, EachExtensionIsWrittenOnlyWhenAsked)
{
    fs::path dir = FreshDir("options");
    WriteFile(dir / "src" / "A long file name.text", "x");
    struct Case {
        std::string options;
        bool joliet, rockRidge, udf;
        std::string isoName; // as isoinfo lists the plain ISO 9660 view
    } cases[] = {
        {"", false, false, false, "A_LONG_F.TEX;1"},
        {"-l", false, false, false, "A_LONG_FILE_NAME.TEXT;1"},
        {"-J", true, false, false, "A_LONG_F.TEX;1"},
        {"-R", false, true, false, "A_LONG_F.TEX;1"},
        {"-udf", false, false, true, "A_LONG_F.TEX;1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        fs::path image = dir / "o.iso";
        MakeImage(dir / "src", image, c.options, "L");
        Result d = Shell("isoinfo -d -i " + Quote(image.string()));
        EXPECT_EQ(d.Out.find("Joliet with UCS") != std::string::npos, c.joliet) << d.Out;
        EXPECT_EQ(d.Out.find("Rock Ridge signatures") != std::string::npos, c.rockRidge) << d.Out;
        EXPECT_EQ(Shell("udfinfo " + Quote(image.string())).Code == 0, c.udf);
        EXPECT_NE(Shell("isoinfo -l -i " + Quote(image.string())).Out.find(c.isoName), std::string::npos);
    }
}

TEST(MkisofsOptions, NamesLongerThanAViewHoldsAreCutAndKeptApart)
{
    fs::path dir = FreshDir("long-names");
    std::string stem(180, 'n');
    WriteFile(dir / "src" / (stem + "1.txt"), "one");
    WriteFile(dir / "src" / (stem + "2.txt"), "two");
    fs::path image = dir / "long.iso";
    MakeImage(dir / "src", image, Options, "LONG");
    // Rock Ridge and UDF keep the whole names.
    EXPECT_EQ(Diff(Snapshot(dir / "src"), Extract("any", image, dir / "rr"), false), "");
    EXPECT_EQ(Diff(Snapshot(dir / "src"), Extract("bsdtar", image, dir / "bsdtar"), false), "");
    EXPECT_EQ(Diff(Snapshot(dir / "src"), Extract("udf", image, dir / "udf"), false), "");
    // Joliet: 103 characters at most, the extension kept, the two names still apart.
    Tree joliet = Extract("norock", image, dir / "joliet");
    ASSERT_EQ(joliet.size(), 2u);
    std::set<std::string> contents;
    for (auto& [name, item] : joliet) {
        EXPECT_LE(name.size(), 103u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".txt") << name;
        contents.insert(item.Content);
    }
    EXPECT_EQ(contents, (std::set<std::string>{"one", "two"}));
    // Without -joliet-long, 64.
    MakeImage(dir / "src", image, "-J", "LONG");
    for (auto& [name, item] : Extract("norock", image, dir / "joliet64"))
        EXPECT_LE(name.size(), 64u) << name;
}

TEST(MkisofsOptions, EmptyFolderAndEmptyFilesGiveCleanImages)
{
    fs::path dir = FreshDir("empty");
    fs::create_directories(dir / "nothing");
    WriteFile(dir / "zero" / "zero.bin", "");
    fs::create_directories(dir / "zero" / "empty folder");
    for (const char* name : {"nothing", "zero"}) {
        SCOPED_TRACE(name);
        fs::path image = dir / (std::string(name) + ".iso");
        MakeImage(dir / name, image, Options, "EMPTY");
        ExpectCleanImage(image);
        EXPECT_EQ(Diff(Snapshot(dir / name), Extract("udf", image, dir / (std::string(name) + "-udf")), false), "");
    }
}

// ---- Names that meet -------------------------------------------------------------------------------

// Names of one folder in an isoinfo listing of a view ("-R", "-J"), without "." and "..".
std::vector<std::string> ListedNames(const fs::path& image, const std::string& view, const std::string& folder)
{
    std::vector<std::string> out;
    bool in = false;
    static const std::regex entry(R"(^[-dl][-rwxsStT]{9}\s.*\]  (.*) $)");
    for (auto& line : Lines(Shell("isoinfo " + view + " -l -i " + Quote(image.string())).Out)) {
        if (line.rfind("Directory listing of ", 0) == 0) {
            in = line.substr(21) == folder;
            continue;
        }
        std::smatch m;
        if (in && std::regex_match(line, m, entry) && m[1] != "." && m[1] != "..")
            out.push_back(m[1]);
    }
    return out;
}

// libarchive knows the relocation folder by the name "rr_moved" or ".rr_moved", the first of the
// root's folders so called: with or without long ISO 9660 names (which order the root's records
// differently), the user's own "rr_moved" is its own folder to it as well.
TEST(MkisofsNames, RelocationFolderTakesARockRidgeNameNoEntryHas)
{
    fs::path dir = FreshDir("own-rr-moved");
    WriteFile(dir / "src" / "rr_moved" / "own.txt", "the user's own folder");
    WriteFile(dir / "src" / "rr_moved_1" / "also.txt", "and one more");
    WriteFile(dir / "src" / "d1" / "d2" / "d3" / "d4" / "d5" / "d6" / "d7" / "d8" / "d9" / "deep.txt", "deep");
    StampTimes(dir / "src", 1300000000);
    for (std::string options : {Options, std::string("-J -R -udf")}) {
        SCOPED_TRACE(options);
        fs::path image = dir / "image.iso";
        MakeImage(dir / "src", image, options, "OWN");
        std::vector<std::string> names = ListedNames(image, "-R", "/");
        std::set<std::string> unique(names.begin(), names.end());
        EXPECT_EQ(unique.size(), names.size()) << Shell("isoinfo -R -l -i " + Quote(image.string())).Out;
        EXPECT_EQ(unique.size(), 4u);
        std::string relocation;
        for (auto& name : unique)
            if (!fs::exists(dir / "src" / name))
                relocation = name;
        ASSERT_FALSE(relocation.empty());
        Result find = Shell("xorriso -indev " + Quote(image.string()) + " -find /");
        EXPECT_EQ(find.Out.find("collision"), std::string::npos) << find.Out;
        // The user's folder is found under its own name, the relocated tree at its place.
        EXPECT_EQ(Shell("isoinfo -R -x /rr_moved/own.txt -i " + Quote(image.string())).Out, "the user's own folder");
        EXPECT_EQ(Diff(Snapshot(dir / "src"), Extract("any", image, dir / "rr", {relocation}), true), "");
        EXPECT_EQ(Diff(Snapshot(dir / "src"), Extract("bsdtar", image, dir / "bsdtar"), true), "");
    }
}

// An entry of the input folder spelt exactly "rr_moved" or ".rr_moved", of any kind, takes that
// name from the relocation folder (xorriso renames one of a file and a folder of one name); another
// spelling is another name, and a file whose ISO 9660 name is the relocation folder's with an empty
// extension is numbered away from it (xorriso reads both as one name). libarchive knows the
// relocation folder by those two names only: with both taken and Rock Ridge asked for, the run is
// refused before anything is written.
TEST(MkisofsNames, RelocationFolderNeedsOneOfItsTwoNamesFree)
{
    struct Case {
        std::string name;
        std::vector<std::string> folders, files; // in the input folder
        std::string options;
        bool refused;
        std::string relocation; // its Rock Ridge name, where the image has that view
    } cases[] = {
        {"both folders", {"rr_moved", ".rr_moved"}, {}, Options, true, ""},
        {"both files", {}, {"rr_moved", ".rr_moved"}, Options, true, ""},
        {"a folder and a file", {"rr_moved"}, {".rr_moved"}, Options, true, ""},
        {"a file and a folder", {".rr_moved"}, {"rr_moved"}, "-J -R", true, ""},
        {"both folders in other case", {"RR_MOVED", ".Rr_Moved"}, {}, Options, false, "rr_moved"},
        {"files in other case", {}, {"RR_MOVED", ".RR_MOVED", "Rr Moved"}, Options, false, "rr_moved"},
        {"one folder", {"rr_moved"}, {}, Options, false, ".rr_moved"},
        {"one file", {}, {"rr_moved"}, Options, false, ".rr_moved"},
        {"one file, short names", {}, {"rr_moved"}, "-J -R -udf", false, ".rr_moved"},
        {"the other name", {".rr_moved"}, {}, Options, false, "rr_moved"},
        {"both folders, no Rock Ridge", {"rr_moved", ".rr_moved"}, {}, "-l -J -udf", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = FreshDir("relocation-names"), src = dir / "src", out = dir / "out";
        fs::create_directories(out);
        WriteFile(src / "d1" / "d2" / "d3" / "d4" / "d5" / "d6" / "d7" / "d8" / "d9" / "deep.txt", "deep");
        for (auto& name : c.folders)
            WriteFile(src / name / "inside.txt", "the user's folder " + name);
        for (auto& name : c.files)
            WriteFile(src / name, "the user's file " + name);
        StampTimes(src, 1300000000);
        fs::path image = out / "image.iso";
        WriteFile(image, "the image of an earlier run");
        Result r = Shell(Quote(Tool) + " -quiet -o " + Quote(image.string()) + " " + c.options + " " + Quote(src.string()));
        if (c.refused) {
            EXPECT_EQ(r.Code, 1) << r.Out;
            EXPECT_NE(r.Out.find("holds both rr_moved and .rr_moved"), std::string::npos) << r.Out;
            EXPECT_TRUE(ReadFile(image) == "the image of an earlier run");
            EXPECT_TRUE(Leftovers(out).empty());
            continue;
        }
        ASSERT_EQ(r.Code, 0) << r.Out;
        const Tree want = Snapshot(src);
        // Each view's root holds each name once, as xorriso reads it too.
        for (std::string view : {"any", "norock", "ecma119"}) {
            Result find = Shell("xorriso -read_fs " + view + " -indev " + Quote(image.string()) + " -find /");
            EXPECT_EQ(find.Out.find("collision"), std::string::npos) << view << "\n" << find.Out;
        }
        std::set<std::string> isoNames;
        for (std::string name : ListedNames(image, "", "/")) {
            name = name.substr(0, name.find(';'));
            if (!name.empty() && name.back() == '.')
                name.pop_back();
            EXPECT_TRUE(isoNames.insert(name).second) << name;
        }
        EXPECT_EQ(isoNames.size(), c.folders.size() + c.files.size() + 2);
        if (!c.relocation.empty()) {
            std::vector<std::string> names = ListedNames(image, "-R", "/");
            std::set<std::string> expected(c.folders.begin(), c.folders.end());
            expected.insert(c.files.begin(), c.files.end());
            expected.insert({"d1", c.relocation});
            EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
            EXPECT_EQ(names.size(), expected.size());
        }
        // Extracted whole, the user's entries as they were.
        EXPECT_EQ(Diff(want, Extract("any", image, dir / "xorriso", {c.relocation}), !c.relocation.empty()), "");
        EXPECT_EQ(Diff(want, Extract("bsdtar", image, dir / "bsdtar"), !c.relocation.empty()), "");
        EXPECT_TRUE(Leftovers(out).empty());
    }
}

// ISO 9660 records of every length up to the most a record holds, and past it (the rest continued):
// every reader of the Rock Ridge view finds each name, whatever room its record leaves in the sector.
TEST(MkisofsNames, NamesOfEveryLengthAreFound)
{
    fs::path dir = FreshDir("lengths");
    for (size_t n = 1; n <= 255; ++n) {
        WriteFile(dir / "src" / std::string(n, 'f'), std::to_string(n));
        if (n >= 90 && n <= 200)
            fs::create_directories(dir / "src" / "folders" / std::string(n, 'd'));
    }
    StampTimes(dir / "src", 1300000000);
    fs::path image = dir / "image.iso";
    MakeImage(dir / "src", image, "-l -R -udf", "LENGTHS");
    const Tree want = Snapshot(dir / "src");
    EXPECT_EQ(Diff(want, Extract("any", image, dir / "rr"), true), "");
    EXPECT_EQ(Diff(want, Extract("bsdtar", image, dir / "bsdtar"), true), "");
    static const std::regex entry(R"(.*\]  (f+|d+) $)");
    size_t listed = 0;
    for (auto& line : Lines(Shell("isoinfo -R -l -i " + Quote(image.string())).Out))
        listed += std::regex_match(line, entry);
    EXPECT_EQ(listed, want.size() - 1); // all but "folders"
    ExpectCleanImage(image);
}

// A name that each view can carry as it is keeps it; a name that had to change takes the counter.
TEST(MkisofsNames, NamesThatNeedNoChangeKeepTheirSpelling)
{
    fs::path dir = FreshDir("spelling");
    const std::string replacement = "\xEF\xBF\xBD"; // U+FFFD
    WriteFile(dir / "src" / "a*b.txt", "changed for Joliet");
    WriteFile(dir / "src" / "a_b.txt", "as it is");
    WriteFile(dir / "src" / "\x80.txt", "not UTF-8"); // sorts before the real U+FFFD
    WriteFile(dir / "src" / (replacement + ".txt"), "a real replacement character");
    fs::path image = dir / "image.iso";
    MakeImage(dir / "src", image, Options, "SPELLING");
    struct View {
        std::string how;
        std::vector<std::pair<std::string, std::string>> want;
    } views[] = {
        {"norock", {{"a_b.txt", "as it is"}, {replacement + ".txt", "a real replacement character"}}},
        {"udf", {{"a*b.txt", "changed for Joliet"}, {replacement + ".txt", "a real replacement character"}}},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.how);
        Tree got = Extract(v.how, image, dir / v.how);
        EXPECT_EQ(got.size(), 4u);
        for (auto& [name, content] : v.want)
            EXPECT_EQ(got[name].Content, content) << name;
    }
}

// ---- Failures ---------------------------------------------------------------------------------------

TEST(MkisofsFailures, ClearLineNonZeroExitNothingLost)
{
    fs::path dir = FreshDir("failures");
    fs::path good = dir / "good";
    WriteFile(good / "a.txt", "a");
    fs::path out = dir / "out";
    fs::create_directories(out);
    // Checks of unreadable entries run as an ordinary user: root reads everything.
    Shell("chmod 0777 " + Quote(dir.string()) + " " + Quote(out.string()));
    std::string asUser = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    fs::path unreadableFile = dir / "unreadable-file";
    WriteFile(unreadableFile / "secret.txt", "s");
    fs::permissions(unreadableFile / "secret.txt", fs::perms(0));
    fs::path unreadableDir = dir / "unreadable-dir";
    fs::create_directories(unreadableDir / "locked");
    fs::permissions(unreadableDir / "locked", fs::perms(0));
    fs::path huge = dir / "huge";
    fs::create_directories(huge);
    Shell("truncate -s 4G " + Quote((huge / "four-gib.bin").string()));

    fs::path threeMb = dir / "three-mb";
    WriteFile(threeMb / "data.bin", Pseudo(3 << 20, 5));

    const std::string image = (out / "x.iso").string();
    struct Case {
        std::string name, args, prefix;
        int code;
        std::string says;
    } cases[] = {
        {"missing folder", "-o " + Quote(image) + " -R " + Quote((dir / "nowhere").string()), "", 1, "No such file"},
        {"unreadable file", "-o " + Quote(image) + " " + Options + " " + Quote(unreadableFile.string()), asUser, 1, "can't read"},
        {"unreadable folder", "-o " + Quote(image) + " " + Options + " " + Quote(unreadableDir.string()), asUser, 1,
         "can't read folder"},
        {"file of 4 GiB", "-o " + Quote(image) + " " + Options + " " + Quote(huge.string()), "", 1, "4 GiB"},
        // A file size limit of 1 MB stands in for a full disk.
        {"disk full", "-o " + Quote(image) + " " + Options + " " + Quote(threeMb.string()), "ulimit -f 2000; ", 1,
         "can't write the image"},
        {"output in a missing folder", "-o " + Quote((dir / "no-such" / "x.iso").string()) + " " + Quote(good.string()), "", 1,
         "can't create the image"},
        {"unknown option", "-o " + Quote(image) + " -Z " + Quote(good.string()), "", 2, "Usage: mkisofs"},
        {"option without its value", Quote(good.string()) + " -o", "", 2, "Usage: mkisofs"},
        {"no output", Quote(good.string()), "", 2, "Usage: mkisofs"},
        {"no folder", "-o " + Quote(image), "", 2, "Usage: mkisofs"},
        {"two folders", "-o " + Quote(image) + " " + Quote(good.string()) + " " + Quote(good.string()), "", 2, "Usage: mkisofs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(image, "the image of an earlier run");
        Shell("chmod 0666 " + Quote(image));
        Result r = Shell(c.prefix + Quote(Tool) + " " + c.args);
        EXPECT_EQ(r.Code, c.code) << r.Out;
        EXPECT_NE(r.Out.find(c.says), std::string::npos) << r.Out;
        EXPECT_EQ(ReadFile(image), "the image of an earlier run");
        EXPECT_TRUE(Leftovers(out).empty());
    }
    fs::permissions(unreadableDir / "locked", fs::perms(0755));

    // The same output written successfully replaces the earlier file.
    Result r = Shell(Quote(Tool) + " -o " + Quote(image) + " -R " + Quote(good.string()));
    EXPECT_EQ(r.Code, 0) << r.Out;
    EXPECT_EQ(ReadFile(image).substr(32769, 5), "CD001");
    EXPECT_TRUE(Leftovers(out).empty());
}

bool IsImage(const fs::path& path)
{
    std::string bytes = ReadFile(path);
    return bytes.size() > 32774 && bytes.compare(32769, 5, "CD001") == 0;
}

// -o naming a link writes the file it leads to; an output that is no regular file is refused.
TEST(MkisofsFailures, OutputThroughALinkOrOntoSomethingElse)
{
    fs::path dir = FreshDir("output-kinds");
    WriteFile(dir / "src" / "a.txt", "a");
    fs::path out = dir / "out", real = dir / "real";
    fs::create_directories(out);
    fs::create_directories(real);
    WriteFile(real / "target.iso", "the image of an earlier run");
    fs::create_symlink("../real/target.iso", out / "relative.iso");
    fs::create_symlink(out / "relative.iso", out / "chain.iso");
    fs::create_symlink((real / "absent.iso").string(), out / "dangling.iso");
    struct Link {
        std::string name;
        fs::path leadsTo;
    } links[] = {{"relative.iso", real / "target.iso"},
                 {"chain.iso", real / "target.iso"},
                 {"dangling.iso", real / "absent.iso"}};
    for (const Link& l : links) {
        SCOPED_TRACE(l.name);
        fs::path link = out / l.name;
        std::error_code ec;
        fs::path before = fs::read_symlink(link, ec);
        Result r = Shell(Quote(Tool) + " -quiet -o " + Quote(link.string()) + " -R " + Quote((dir / "src").string()));
        EXPECT_EQ(r.Code, 0) << r.Out;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link, ec), before);
        EXPECT_TRUE(IsImage(l.leadsTo));
        EXPECT_TRUE(Leftovers(out).empty());
        EXPECT_TRUE(Leftovers(real).empty());
        WriteFile(real / "target.iso", "the image of an earlier run");
    }

    fs::path fifo = out / "fifo.iso", folder = out / "folder.iso", device = out / "device.iso";
    mkfifo(fifo.c_str(), 0666);
    WriteFile(folder / "inside.txt", "kept");
    // A device node of our own (the null device's numbers), where the system lets us make one.
    bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    struct Other {
        fs::path path;
        fs::file_type type;
    } others[] = {{fifo, fs::file_type::fifo}, {folder, fs::file_type::directory}, {device, fs::file_type::character}};
    for (const Other& o : others) {
        SCOPED_TRACE(o.path.filename().string());
        if (o.type == fs::file_type::character && !haveDevice)
            continue;
        Result r = Shell(Quote(Tool) + " -quiet -o " + Quote(o.path.string()) + " -R " + Quote((dir / "src").string()));
        EXPECT_EQ(r.Code, 1) << r.Out;
        EXPECT_NE(r.Out.find("not a regular file"), std::string::npos) << r.Out;
        EXPECT_EQ(fs::symlink_status(o.path).type(), o.type);
        EXPECT_TRUE(Leftovers(out).empty());
    }
    EXPECT_EQ(ReadFile(folder / "inside.txt"), "kept");
}

TEST(MkisofsFailures, EndedRunLeavesNoPartialImage)
{
    fs::path dir = FreshDir("ended");
    fs::create_directories(dir / "src");
    Shell("truncate -s 3G " + Quote((dir / "src" / "sparse.bin").string()));
    fs::path out = dir / "out", image = out / "kept.iso";
    WriteFile(image, "the image of an earlier run");
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl(Tool.c_str(), Tool.c_str(), "-o", image.c_str(), "-R", "-udf", (dir / "src").c_str(), (char*)nullptr);
            _exit(127);
        }
        // Wait until a good part of the image is on disk, then end the run.
        bool writing = false;
        for (int i = 0; i < 2400 && !writing; ++i) {
            for (auto& e : fs::directory_iterator(out))
                writing |= e.path().extension() == ".tmp" && fs::file_size(e.path()) > (64u << 20);
            if (!writing)
                usleep(50000);
        }
        EXPECT_TRUE(writing);
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_TRUE(Leftovers(out).empty());
        EXPECT_EQ(ReadFile(image), "the image of an earlier run");
    }
}

TEST(MkisofsFailures, ImageInsideTheInputFolderIsLeftOut)
{
    fs::path dir = FreshDir("inside");
    WriteFile(dir / "src" / "a.txt", "a");
    fs::path image = dir / "src" / "self.iso";
    for (int run = 0; run < 2; ++run) { // the second run meets the first image too
        SCOPED_TRACE(run);
        std::string log = MakeImage(dir / "src", image, "-R -J -udf", "SELF");
        EXPECT_EQ(XorrisoFind(image), (std::set<std::string>{"'/'", "'/a.txt'"})) << log;
        EXPECT_NE(log.find("left out the image file itself"), std::string::npos) << log;
        EXPECT_TRUE(Leftovers(dir / "src").empty());
    }
}

// A killed run's temporary image is no part of the next image of that target, wherever the target lies
// in the input folder; a temporary file of another target is an ordinary file.
TEST(MkisofsFailures, StaleTemporaryImagesOfTheTargetAreLeftOut)
{
    fs::path dir = FreshDir("stale");
    fs::path src = dir / "src";
    WriteFile(src / "a.txt", "a");
    for (fs::path folder : {src, src / "images"}) {
        SCOPED_TRACE(folder.string());
        fs::path image = folder / "self.iso";
        WriteFile(folder / ".self.iso.4242.tmp", "what a killed run left");
        WriteFile(folder / ".self.iso.1.tmp", "and another one");
        WriteFile(folder / ".other.iso.4242.tmp", "another target's");
        std::string log = MakeImage(src, image, "-R -J -udf", "STALE");
        std::set<std::string> found = XorrisoFind(image);
        std::string at = folder == src ? "'/" : "'/images/";
        EXPECT_EQ(found.count(at + ".self.iso.4242.tmp'") + found.count(at + ".self.iso.1.tmp'"), 0u) << log;
        EXPECT_EQ(found.count(at + ".other.iso.4242.tmp'"), 1u) << log;
        EXPECT_NE(log.find("left out an earlier temporary image: " + (folder / ".self.iso.4242.tmp").string()),
                  std::string::npos)
            << log;
        fs::remove(image);
    }
}

// Output names up to the longest a folder holds: the image is made and replaced, and what a killed
// run of the same target left (under the shorter temporary name such a target takes) is left out.
TEST(MkisofsFailures, OutputNamesUpToTheLimitWork)
{
    fs::path dir = FreshDir("long-output");
    fs::path src = dir / "src";
    WriteFile(src / "a.txt", "a");
    for (size_t length : {245u, 250u, 255u}) {
        SCOPED_TRACE(length);
        std::string name = std::string(length - 4, 'i') + ".iso";
        fs::path image = src / name;
        fs::path stale = src / iso::TemporaryName<char>(name, 4242);
        WriteFile(stale, "what a killed run left");
        for (int run = 0; run < 2; ++run) { // a new image, then one replacing it
            SCOPED_TRACE(run);
            std::string log = MakeImage(src, image, "-R -J -udf", "LONG");
            EXPECT_TRUE(IsImage(image)) << log;
            EXPECT_NE(log.find("left out an earlier temporary image: " + stale.string()), std::string::npos) << log;
            EXPECT_EQ(XorrisoFind(image), (std::set<std::string>{"'/'", "'/a.txt'"})) << log;
            EXPECT_EQ(Leftovers(src), std::vector<std::string>{stale.filename().string()});
        }
        fs::remove(image);
        fs::remove(stale);
    }
}

// An output name longer than its folder holds (in bytes) is refused before the input is read: the
// message names the limit, and no image or temporary file is left.
TEST(MkisofsFailures, OutputNameLongerThanItsFolderHoldsIsRefusedFirst)
{
    fs::path dir = FreshDir("too-long-output"), src = dir / "src", out = dir / "out";
    WriteFile(src / "a.txt", "a");
    fs::create_directories(out);
    const long limit = pathconf(out.c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 4);
    const std::string accent = "\xC3\xA9"; // two bytes
    std::string accents;
    while (accents.size() + accent.size() + 4 <= size_t(limit) + 1)
        accents += accent;
    struct Case {
        std::string name, output;
        fs::path input;
        bool refused;
    } cases[] = {
        {"at the limit", std::string(limit - 4, 'i') + ".iso", src, false},
        {"one byte more", std::string(limit - 3, 'i') + ".iso", src, true},
        {"one byte more, input missing", std::string(limit - 3, 'i') + ".iso", dir / "nowhere", true},
        {"fewer characters than the limit, more bytes", accents + ".iso", src, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.output.size() > size_t(limit), c.refused);
        fs::path image = out / c.output;
        Result r = Shell(Quote(Tool) + " -quiet -o " + Quote(image.string()) + " -R " + Quote(c.input.string()));
        if (c.refused) {
            EXPECT_EQ(r.Code, 1) << r.Out;
            EXPECT_NE(r.Out.find(": the name is " + std::to_string(c.output.size()) +
                                 " bytes long, and names in its folder hold at most " + std::to_string(limit) + " bytes"),
                      std::string::npos)
                << r.Out;
            EXPECT_TRUE(fs::is_empty(out));
        } else {
            EXPECT_EQ(r.Code, 0) << r.Out;
            EXPECT_EQ(XorrisoFind(image), (std::set<std::string>{"'/'", "'/a.txt'"}));
            EXPECT_TRUE(Leftovers(out).empty());
            fs::remove(image);
        }
    }
}

// ---- Access to the image ------------------------------------------------------------------------------

// A replaced image keeps its mode and, where the system lets the tool give it, its owner and group;
// a new image takes its mode from the mask.
TEST(MkisofsAccess, ReplacedImageKeepsModeAndOwnerNewOneFollowsTheMask)
{
    fs::path dir = FreshDir("access");
    WriteFile(dir / "src" / "a.txt", "a");
    const bool root = geteuid() == 0;
    struct Case {
        std::string name;
        bool old; // an earlier image is there
        mode_t oldMode;
        bool toNobody; // the earlier image belongs to another user and group (root only)
        std::string umask;
        mode_t want;
    } cases[] = {
        {"private image of another user", true, 0600, true, "022", 0600},
        {"private image", true, 0600, false, "022", 0600},
        {"image the group reads", true, 0640, false, "077", 0640},
        {"image everybody writes", true, 0666, false, "022", 0666},
        {"new image, mask 022", false, 0, false, "022", 0644},
        {"new image, mask 027", false, 0, false, "027", 0640},
        {"new image, mask 0", false, 0, false, "0", 0666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.toNobody && !root)
            continue;
        fs::path image = dir / "image.iso";
        fs::remove(image);
        if (c.old) {
            WriteFile(image, "the image of an earlier run");
            ASSERT_EQ(chmod(image.c_str(), c.oldMode), 0);
            if (c.toNobody) {
                ASSERT_EQ(chown(image.c_str(), 65534, 65534), 0);
            }
        }
        Result r = Shell("umask " + c.umask + "; " + Quote(Tool) + " -quiet -o " + Quote(image.string()) + " -R " +
                         Quote((dir / "src").string()));
        EXPECT_EQ(r.Code, 0) << r.Out;
        EXPECT_TRUE(IsImage(image));
        struct stat st {};
        ASSERT_EQ(stat(image.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.want);
        EXPECT_EQ(st.st_uid, c.toNobody ? 65534u : geteuid());
        EXPECT_EQ(st.st_gid, c.toNobody ? 65534u : getegid());
        EXPECT_TRUE(Leftovers(dir).empty());
    }
}

// The temporary image is its owner's alone from the start, whatever the mask, and is claimed
// under a name of its own: what a killed run of the same process id left is neither used nor harmed.
TEST(MkisofsAccess, TemporaryImageIsPrivateAndClaimedAfresh)
{
    fs::path dir = FreshDir("temporary");
    fs::path image = dir / "x.iso";
    fs::path left = dir / iso::TemporaryName<char>("x.iso", static_cast<unsigned long>(getpid()));
    WriteFile(left, "what a killed run left");
    mode_t before = umask(0);
    {
        iso::PosixTarget target;
        std::string error;
        ASSERT_TRUE(target.Create(image.string(), error)) << error;
        fs::path temp = target.TemporaryPath();
        EXPECT_NE(temp, left);
        EXPECT_EQ(iso::TemporaryTarget(std::string_view(temp.filename().string())), "x.iso") << temp;
        struct stat st {};
        ASSERT_EQ(stat(temp.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_TRUE(target.Write("image", 5, error)) << error;
        ASSERT_TRUE(target.Commit(error)) << error;
        EXPECT_FALSE(fs::exists(temp));
    }
    umask(before);
    EXPECT_EQ(ReadFile(image), "image");
    EXPECT_EQ(fs::status(image).permissions(), fs::perms(0666)); // a new image under the mask 0
    EXPECT_EQ(ReadFile(left), "what a killed run left");
}

// An access list as getfacl gives it (numeric ids, no header); empty where the tool is missing.
std::string AccessList(const fs::path& path)
{
    std::string list = Shell("getfacl -cnp " + Quote(path.string())).Out;
    while (list.size() > 1 && list.compare(list.size() - 2, 2, "\n\n") == 0)
        list.pop_back();
    return list;
}

mode_t ModeOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Whether setfacl is there and the folder's file system keeps access lists.
bool AccessListsWork(const fs::path& dir)
{
    fs::path probe = dir / "acl-probe";
    WriteFile(probe, "");
    bool ok = Shell("setfacl -m u:4242:r " + Quote(probe.string())).Code == 0;
    fs::remove(probe);
    return ok;
}

// A new image gets what any new file gets in its folder: the folder's default access list, or the mask.
TEST(MkisofsAccess, NewImageGetsWhatANewFileGetsInItsFolder)
{
    fs::path dir = FreshDir("new-access");
    WriteFile(dir / "src" / "a.txt", "a");
    if (!AccessListsWork(dir))
        GTEST_SKIP() << "no access lists here (package acl)";
    struct Case {
        std::string name, defaults, umask;
        mode_t want;
    } cases[] = {
        {"default list that denies others", "u::rw,g::rw,o::-", "022", 0660},
        {"named user and a mask", "u::rw,g::r,o::r,u:4242:rw,m::rw", "077", 0664},
        {"named group, mask narrower", "u::rwx,g::rwx,o::rx,g:4242:rwx,m::rx", "022", 0644},
        {"no default list", "", "027", 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path out = dir / c.name;
        fs::create_directories(out);
        if (!c.defaults.empty()) {
            ASSERT_EQ(Shell("setfacl -d -m " + c.defaults + " " + Quote(out.string())).Code, 0);
        }
        fs::path image = out / "image.iso", touched = out / "touched";
        Result r = Shell("umask " + c.umask + "; touch " + Quote(touched.string()) + " && " + Quote(Tool) +
                         " -quiet -o " + Quote(image.string()) + " -R " + Quote((dir / "src").string()));
        EXPECT_EQ(r.Code, 0) << r.Out;
        EXPECT_TRUE(IsImage(image));
        EXPECT_EQ(ModeOf(image), c.want);
        EXPECT_EQ(ModeOf(image), ModeOf(touched));
        EXPECT_EQ(AccessList(image), AccessList(touched));
        EXPECT_TRUE(Leftovers(out).empty());
    }
}

// A replaced image keeps its access list: named entries, the mask and the owning group's entry
// as they were. An old image without one takes none from its folder.
TEST(MkisofsAccess, ReplacedImageKeepsItsAccessList)
{
    fs::path dir = FreshDir("old-access");
    WriteFile(dir / "src" / "a.txt", "a");
    if (!AccessListsWork(dir))
        GTEST_SKIP() << "no access lists here (package acl)";
    struct Case {
        std::string name;
        mode_t mode;
        std::string entries, folderDefaults;
        std::string want; // a line the list must have
    } cases[] = {
        {"named user", 0640, "u:4242:rw", "", "group::r--\n"},
        {"named group, mask narrower", 0664, "g:4242:rw,m::r", "", "group:4242:rw-"},
        {"no list, in a folder with a default one", 0640, "", "u:4242:rwx", "group::r--\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path out = dir / c.name;
        fs::create_directories(out);
        fs::path image = out / "image.iso";
        WriteFile(image, "the image of an earlier run");
        ASSERT_EQ(chmod(image.c_str(), c.mode), 0);
        if (!c.entries.empty()) {
            ASSERT_EQ(Shell("setfacl -m " + c.entries + " " + Quote(image.string())).Code, 0);
        }
        if (!c.folderDefaults.empty()) {
            ASSERT_EQ(Shell("setfacl -d -m " + c.folderDefaults + " " + Quote(out.string())).Code, 0);
        }
        const std::string list = AccessList(image);
        const mode_t mode = ModeOf(image);
        EXPECT_NE(list.find(c.want), std::string::npos) << list;
        Result r = Shell(Quote(Tool) + " -quiet -o " + Quote(image.string()) + " -R " + Quote((dir / "src").string()));
        EXPECT_EQ(r.Code, 0) << r.Out;
        EXPECT_TRUE(IsImage(image));
        EXPECT_EQ(AccessList(image), list);
        EXPECT_EQ(ModeOf(image), mode);
        EXPECT_TRUE(Leftovers(out).empty());
    }
}

// An old image whose owner or group the tool can't give: the image is the runner's, set-id bits
// that came with the owner or group go, the sticky bit stays, another group gets no more than
// everybody had (in the mode, or in the owning group's entry of the list). As root, every owner is kept.
TEST(MkisofsAccess, OwnerThatCantBeKeptTakesOnlyTheSetIdBits)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: images of other users";
    fs::path dir = FreshDir("other-owner");
    WriteFile(dir / "src" / "a.txt", "a");
    Shell("chmod 0777 " + Quote(dir.string()));
    const bool lists = AccessListsWork(dir);
    const std::string asRunner = "setpriv --reuid=4243 --regid=4243 --clear-groups ";
    struct Case {
        std::string name, as;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        std::string entries;
        uid_t wantUid;
        gid_t wantGid;
        mode_t wantMode;
        std::string wantList; // "" when the image has no named entries
    } cases[] = {
        {"other owner and group", asRunner, 4242, 4242, 07764, "", 4243, 4243, 01744, ""},
        {"other owner, the runner's group", asRunner, 4242, 4243, 06775, "", 4243, 4243, 0775, ""},
        {"other owner and group, with a list", asRunner, 4242, 4242, 01660, "u:65534:rw", 4243, 4243, 01660,
         "user::rw-\nuser:65534:rw-\ngroup::---\nmask::rw-\nother::---\n"},
        {"root keeps every owner", "", 4242, 4242, 06755, "u:65534:r", 4242, 4242, 06755,
         "user::rwx\nuser:65534:r--\ngroup::r-x\nmask::r-x\nother::r-x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.entries.empty() && !lists)
            continue;
        fs::path out = dir / c.name;
        fs::create_directories(out);
        Shell("chmod 0777 " + Quote(out.string()));
        fs::path image = out / "image.iso";
        WriteFile(image, "the image of an earlier run");
        ASSERT_EQ(chown(image.c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(chmod(image.c_str(), c.mode), 0);
        if (!c.entries.empty()) {
            ASSERT_EQ(Shell("setfacl -m " + c.entries + " " + Quote(image.string())).Code, 0);
        }
        ASSERT_EQ(ModeOf(image), c.mode);
        Result r =
            Shell(c.as + Quote(Tool) + " -quiet -o " + Quote(image.string()) + " -R " + Quote((dir / "src").string()));
        EXPECT_EQ(r.Code, 0) << r.Out;
        EXPECT_TRUE(IsImage(image));
        struct stat st {};
        ASSERT_EQ(stat(image.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.wantUid);
        EXPECT_EQ(st.st_gid, c.wantGid);
        EXPECT_EQ(st.st_mode & 07777, c.wantMode);
        if (!c.wantList.empty()) {
            EXPECT_EQ(AccessList(image), c.wantList);
        } else if (lists) {
            EXPECT_EQ(AccessList(image).find("mask::"), std::string::npos) << AccessList(image); // no named entries
        }
        EXPECT_TRUE(Leftovers(out).empty());
    }
}

// A link planted at the output name while the image is written (to a set-id file of another user
// where the system allows one) hands the image nothing: its access comes from what was there when
// the run began, the link is replaced and the file it led to is left alone.
TEST(MkisofsAccess, LinkPlantedDuringTheWriteHandsNothingOn)
{
    fs::path dir = FreshDir("planted");
    fs::path victim = dir / "victim";
    WriteFile(victim, "another user's program");
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(victim.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(victim.c_str(), 06755), 0);
    struct stat before {};
    ASSERT_EQ(stat(victim.c_str(), &before), 0);
    struct Case {
        std::string name;
        bool old;
        mode_t want;
    } cases[] = {
        {"no image before", false, 0644},
        {"a private image before", true, 0600},
    };
    mode_t mask = umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path image = dir / "image.iso";
        fs::remove(image);
        if (c.old) {
            WriteFile(image, "the image of an earlier run");
            ASSERT_EQ(chmod(image.c_str(), 0600), 0);
        }
        iso::PosixTarget target;
        std::string error;
        ASSERT_TRUE(target.Create(image.string(), error)) << error;
        ASSERT_TRUE(target.Write("image", 5, error)) << error;
        fs::remove(image);
        fs::create_symlink(victim, image);
        ASSERT_TRUE(target.Commit(error)) << error;
        ASSERT_EQ(fs::symlink_status(image).type(), fs::file_type::regular);
        EXPECT_EQ(ReadFile(image), "image");
        struct stat st {};
        ASSERT_EQ(stat(image.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.want);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_gid, getegid());
        struct stat after {};
        ASSERT_EQ(stat(victim.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(ReadFile(victim), "another user's program");
        EXPECT_TRUE(Leftovers(dir).empty());
    }
    umask(mask);
}

// ---- Depth ---------------------------------------------------------------------------------------------

// A chain of 'levels' folders called 'name' below 'root', 'content' in end.txt at the bottom; made
// one level relative to the last, as the whole path may pass the system's limit. The bottom folder.
int MakeChain(const fs::path& root, int levels, const std::string& name, const std::string& content)
{
    fs::create_directories(root);
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        mkdirat(fd, name.c_str(), 0755);
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    int file = openat(fd, "end.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(write(file, content.data(), content.size()), ssize_t(content.size()));
    close(file);
    return fd;
}

// Folders whose paths pass the system's limit are imaged whole, with a bounded number of descriptors
// (the limit set below the depth). Readers stop at their own limits of path length or depth, so each
// tree is read back by those that hold it: isoinfo lists every folder of the relocated ISO 9660 tree
// and reads the file at the bottom; 7z reads the UDF and Joliet views, and bsdtar the Rock Ridge
// view, where they fit their depths (libarchive stops at 1,000 levels).
TEST(MkisofsDepth, FoldersPastThePathLimitAreImagedWhole)
{
    struct Case {
        std::string name;
        int levels;
        std::string folder;
        bool sevenZip, libarchive;
    } cases[] = {
        {"1,500 folders of four letters", 1500, "abcd", false, false},
        {"forty folders of 200 letters", 40, std::string(200, 'n'), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = FreshDir("depth");
        close(MakeChain(dir / "src", c.levels, c.folder, "at the bottom\n"));
        fs::path image = dir / "deep.iso";
        Result r = Shell("ulimit -n 200; " + Quote(Tool) + " -quiet -V DEEP -o " + Quote(image.string()) + " " +
                         Options + " " + Quote((dir / "src").string()));
        ASSERT_EQ(r.Code, 0) << r.Out.substr(0, 2000);

        // Every folder once: the root, the chain and the relocation folder.
        std::string listing = Shell("isoinfo -R -l -i " + Quote(image.string())).Out;
        size_t folders = 0;
        for (auto& line : Lines(listing))
            folders += line.rfind("Directory listing of ", 0) == 0;
        EXPECT_EQ(folders, size_t(c.levels) + 2);
        std::string bottom;
        for (auto& line : Lines(Shell("isoinfo -l -i " + Quote(image.string())).Out)) {
            if (line.rfind("Directory listing of ", 0) == 0)
                bottom = line.substr(21);
            else if (line.find("]  END.TXT;1 ") != std::string::npos)
                break;
        }
        EXPECT_EQ(Shell("isoinfo -x " + Quote(bottom + "END.TXT;1") + " -i " + Quote(image.string())).Out,
                  "at the bottom\n");
        Result v = Shell("isovfy -i " + Quote(image.string()));
        EXPECT_NE(v.Out.find("No errors found"), std::string::npos) << v.Out.substr(0, 2000);
        EXPECT_EQ(Shell("udfinfo " + Quote(image.string())).Code, 0);
        if (c.sevenZip) {
            std::string path;
            for (int i = 0; i < c.levels; ++i)
                path += c.folder + "/";
            EXPECT_EQ(Shell("7z x -so -tudf " + Quote(image.string()) + " " + Quote(path + "end.txt")).Out,
                      "at the bottom\n");
            size_t deepest = 0;
            for (auto& line : Lines(Shell("7z l -tiso " + Quote(image.string())).Out))
                if (line.size() > 7 && line.compare(line.size() - 7, 7, "end.txt") == 0)
                    deepest = size_t(std::count(line.begin(), line.end(), '/'));
            EXPECT_EQ(deepest, size_t(c.levels)) << "the file at the bottom of the Joliet view";
        }
        if (c.libarchive) {
            std::set<std::string> want;
            std::string path;
            for (int i = 0; i < c.levels; ++i)
                want.insert(path += (i ? "/" : "") + c.folder);
            want.insert(path + "/end.txt");
            EXPECT_EQ(BsdtarListing(image), want);
            EXPECT_EQ(Shell("bsdtar -xOf " + Quote(image.string()) + " " + Quote(path + "/end.txt")).Out,
                      "at the bottom\n");
        }
    }
}

// Branches far down, deeper than the folders a low descriptor limit keeps open: a folder is found
// again for each of its subfolders and for the files of each, and every view gives back the whole tree.
TEST(MkisofsDepth, BranchesFarDownAreFoundAgain)
{
    fs::path dir = FreshDir("branches");
    fs::path src = dir / "src";
    const int levels = 140;
    close(MakeChain(src, levels, "abcd", "bottom\n"));
    fs::path deep = src;
    for (int i = 1; i <= levels; ++i) {
        deep /= "abcd";
        if (i % 40 == 0 || i > levels - 4)
            WriteFile(deep / ("file at " + std::to_string(i) + ".txt"), std::to_string(i));
    }
    for (std::string side : {"left", "right"})
        for (std::string leaf : {"one", "two"}) {
            WriteFile(deep / side / leaf / "leaf.txt", side + " " + leaf);
            WriteFile(deep / side / (leaf + ".txt"), side + leaf);
        }
    StampTimes(src, 1300000000);
    fs::path image = dir / "branches.iso";
    MakeImage(src, image, Options, "BRANCHES", "ulimit -n 40; ");
    const Tree want = Snapshot(src);
    EXPECT_EQ(Diff(want, Extract("any", image, dir / "rr", {"rr_moved"}), true), "");
    EXPECT_EQ(Diff(want, Extract("bsdtar", image, dir / "bsdtar"), true), "");
    EXPECT_EQ(Diff(want, Extract("norock", image, dir / "joliet"), false), "");
    EXPECT_EQ(Diff(want, Extract("udf", image, dir / "udf"), false), "");
}

// Folders relocated from inside relocated folders, again and again: libarchive joins a relocated
// folder to its place at its CL entry, and one relocated from inside it only while it still waits
// below the relocation folder, so these trees depend on the order of the directories' extents. A
// file at every level (some empty), side branches relocated beside the chain, and the first two
// relocated folders with names too long for their records. Each reader gives back the whole tree;
// isoinfo lists every folder of the ISO 9660 tree and every file once. (Joliet cuts the long names.)
TEST(MkisofsDepth, RelocatedFoldersInsideRelocatedOnesAreReadByEveryReader)
{
    for (int levels : {14, 20, 60, 300}) {
        SCOPED_TRACE(levels);
        fs::path dir = FreshDir("relocated");
        fs::path src = dir / "src", deep = src;
        int folders = 0;
        for (int i = 1; i <= levels; ++i) {
            std::string name = "d" + std::to_string(i);
            deep /= i == 8 || i == 14 ? std::string(150, 'n') + name : name;
            WriteFile(deep / ("f" + std::to_string(i) + ".txt"), i % 3 ? "level " + std::to_string(i) : "");
            if (i % 5 == 0) {
                WriteFile(deep / "side" / "inner" / "s.txt", "side of " + std::to_string(i));
                folders += 2;
            }
        }
        folders += levels;
        StampTimes(src, 1300000000);
        fs::path image = dir / "deep.iso";
        MakeImage(src, image, Options, "DEEP");
        const Tree want = Snapshot(src);

        EXPECT_EQ(BsdtarListing(image), Paths(want));
        EXPECT_EQ(Diff(want, Extract("bsdtar", image, dir / "bsdtar"), true), "");
        EXPECT_EQ(Diff(want, Extract("any", image, dir / "rr", {"rr_moved"}), true), "");
        EXPECT_EQ(Diff(want, Extract("udf", image, dir / "udf"), false), "");

        std::multiset<std::string> wantFiles, listedFiles;
        for (auto& [path, item] : want)
            if (item.Kind == 'f')
                wantFiles.insert(fs::path(path).filename().string() + " " + std::to_string(item.Size));
        size_t listings = 0;
        static const std::regex file(R"(^-[-rwx]{9}\s+\d+\s+\d+\s+\d+\s+(\d+) .*\]  (.*) $)");
        for (auto& line : Lines(Shell("isoinfo -R -l -i " + Quote(image.string())).Out)) {
            std::smatch m;
            listings += line.rfind("Directory listing of ", 0) == 0;
            if (std::regex_match(line, m, file))
                listedFiles.insert(m[2].str() + " " + m[1].str());
        }
        EXPECT_EQ(listings, size_t(folders) + 2); // with the root and the relocation folder
        EXPECT_EQ(listedFiles, wantFiles);
        ExpectCleanImage(image);
    }
}

// 'chains' chains of 'levels' folders below 'root', a file at every level.
void MakeChains(const fs::path& root, int chains, int levels)
{
    for (int c = 0; c < chains; ++c) {
        int fd = MakeChain(root / ("chain " + std::to_string(c)), levels - 1, "d", "bottom\n");
        for (int level = levels - 1; level >= 1 && fd >= 0; --level) {
            std::string text = "chain " + std::to_string(c) + " level " + std::to_string(level) + "\n";
            int file = openat(fd, "at.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            EXPECT_EQ(write(file, text.data(), text.size()), ssize_t(text.size()));
            close(file);
            int up = openat(fd, "..", O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = up;
        }
        close(fd);
    }
}

// Folders and files below 'root'.
size_t CountEntries(const fs::path& root)
{
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        ++n;
    return n;
}

struct LineSink : iso::Sink {
    std::string Text;
    void Line(std::string_view line) override { Text += std::string(line) + "\n"; }
};

// The tool's core run in this process on the POSIX host, so that a test can count what the host does
// or step in between the scan and the reading of a file.
struct InProcess {
    iso::Options Options;
    iso::PosixTarget Target;
    LineSink Sink;
    std::unique_ptr<iso::PosixHost> Host;
    InProcess(const fs::path& src, const fs::path& image)
    {
        Options.Input = src.string();
        Options.Output = image.string();
        Options.Label = "IN PROCESS";
        Options.LongIso = Options.Joliet = Options.JolietLong = Options.RockRidge = Options.Udf = Options.Quiet = true;
        std::string error;
        EXPECT_TRUE(Target.Create(image.string(), error)) << error;
        Host = std::make_unique<iso::PosixHost>(src.string(), Target.Own());
    }
    int Build(iso::Host& through) { return iso::BuildImage(Options, through, Target, Sink); }
};

// Files are written level by level across the branches of the tree; going from one branch to another
// opens no folder again above the fork: every folder is opened a bounded number of times, whatever the
// shape of the tree, and the image holds it whole.
TEST(MkisofsDepth, FoldersAreOpenedABoundedNumberOfTimes)
{
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"six chains of 150 folders, a file at every level", [](const fs::path& src) { MakeChains(src, 6, 150); }},
        {"a full binary tree of eleven levels, a file in every folder",
         [](const fs::path& src) {
             std::vector<fs::path> level{src};
             for (int depth = 0; depth < 11; ++depth) {
                 std::vector<fs::path> next;
                 for (const fs::path& p : level) {
                     WriteFile(p / "at.txt", p.string());
                     if (depth < 10)
                         for (const char* side : {"l", "r"})
                             next.push_back(p / side);
                 }
                 level = std::move(next);
             }
         }},
    };
    for (const Case& c : cases) {
        fs::path dir = FreshDir("opens");
        fs::path src = dir / "src", image = dir / "image.iso";
        c.make(src);
        StampTimes(src, 1300000000);
        const size_t entries = CountEntries(src);
        const Tree want = Snapshot(src);
        // As many folders kept as the usual limit allows, and fewer than the branches, so that folders
        // are reached again from far above: through several at once, or a folder at a time as where
        // the system can't refuse links on a longer way (each step an open, so no bound then).
        struct Way {
            std::string name;
            size_t keep;
            bool steps;
        } ways[] = {
            {"usual limit", SIZE_MAX, false},
            {"four kept", 4, false},
            {"four kept, a folder at a time", 4, true},
        };
        for (const Way& w : ways) {
            SCOPED_TRACE(c.name + ", " + w.name);
            InProcess run(src, image);
            run.Host->Way().KeepAtMost(w.keep);
            if (w.steps)
                run.Host->Way().StepByStep();
            ASSERT_EQ(run.Build(*run.Host), 0) << run.Sink.Text;
            EXPECT_GE(run.Host->Opens(), entries / 2) << "every file is opened";
            if (!w.steps) {
                EXPECT_LE(run.Host->Opens(), 2 * entries);
            }
            EXPECT_EQ(Diff(want, Extract("any", image, dir / "rr", {"rr_moved"}), true), "");
        }
    }
}

// A low descriptor limit, the hard one too, only keeps fewer folders open: the others are opened again
// from the nearest kept one, and the tree is imaged whole.
TEST(MkisofsDepth, LowDescriptorLimitStillImagesTheTree)
{
    fs::path dir = FreshDir("low-limit");
    fs::path src = dir / "src";
    MakeChains(src, 2, 100);
    StampTimes(src, 1300000000);
    const Tree want = Snapshot(src);
    // Down to a limit that still leaves the sanitizers' checks their few descriptors.
    for (int limit : {64, 24}) {
        SCOPED_TRACE(limit);
        fs::path image = dir / "low.iso";
        MakeImage(src, image, Options, "LOW", "ulimit -n " + std::to_string(limit) + " && ");
        EXPECT_EQ(Diff(want, Extract("any", image, dir / "rr", {"rr_moved"}), true), "");
        EXPECT_EQ(Diff(want, Extract("udf", image, dir / "udf"), false), "");
    }
}

// The host around the POSIX one that swaps a file for something else just before it is read.
class SwappingHost : public iso::Host {
public:
    SwappingHost(iso::Host& inner, std::string name, std::function<void()> swap)
        : FInner(inner), FName(std::move(name)), FSwap(std::move(swap))
    {}
    bool Scan(iso::Entry& root, iso::Sink& sink) override { return FInner.Scan(root, sink); }
    std::unique_ptr<iso::Reader> Open(const iso::Entry& file, std::string& error) override
    {
        if (file.Name == FName && FSwap)
            std::exchange(FSwap, nullptr)();
        return FInner.Open(file, error);
    }

private:
    iso::Host& FInner;
    std::string FName;
    std::function<void()> FSwap;
};

// A file replaced during the write by a fifo, a device or anything but the file the scan found is
// never waited on or read: the run ends with a line naming it, and the old image stays.
TEST(MkisofsFailures, FileReplacedDuringTheWriteIsRefused)
{
    fs::path dir = FreshDir("replaced");
    fs::path src = dir / "src", victim = src / "inner" / "victim.bin";
    auto bindSocket = [](const fs::path& path) {
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        bool ok = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(s);
        return ok;
    };
    struct Case {
        std::string name;
        std::function<bool(const fs::path&)> swap; // false where the system doesn't let us make it
        std::string says;
    } cases[] = {
        {"fifo", [](const fs::path& p) { return mkfifo(p.c_str(), 0644) == 0; }, "replaced by a fifo"},
        {"device", [](const fs::path& p) { return mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; },
         "replaced by a device"},
        {"folder", [](const fs::path& p) { return mkdir(p.c_str(), 0755) == 0; }, "replaced by a folder"},
        {"symbolic link", [](const fs::path& p) { return symlink("/etc/passwd", p.c_str()) == 0; },
         "replaced by a symbolic link"},
        {"socket", bindSocket, "replaced by a socket"},
        // Made beside it first, so that it can't take the number of the file it replaces.
        {"another file",
         [](const fs::path& p) {
             fs::path other = p.parent_path() / "other.bin";
             WriteFile(other, Pseudo(5000, 8));
             return rename(other.c_str(), p.c_str()) == 0;
         },
         "replaced by another file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(src);
        WriteFile(src / "a first file.bin", Pseudo(70000, 6));
        WriteFile(victim, Pseudo(5000, 7));
        fs::path image = dir / "kept.iso";
        WriteFile(image, "the image of an earlier run");
        InProcess run(src, image);
        bool swapped = false;
        SwappingHost host(*run.Host, "victim.bin", [&] {
            if (c.name != "another file")
                fs::remove(victim);
            swapped = c.swap(victim);
        });
        EXPECT_EQ(run.Build(host), 1) << run.Sink.Text;
        if (!swapped)
            continue; // a device where nodes can't be made
        EXPECT_NE(run.Sink.Text.find("mkisofs: /inner/victim.bin: " + c.says + " since its folder was read"),
                  std::string::npos)
            << run.Sink.Text;
        EXPECT_TRUE(ReadFile(image) == "the image of an earlier run");
        EXPECT_TRUE(Leftovers(dir).empty());
    }
}

} // namespace
