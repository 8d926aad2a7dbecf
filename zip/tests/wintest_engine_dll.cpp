// The real DelZip179.dll through the binding: it loads from its folder, adds files through the command
// record and calls back, holding the archive it adds to all the while; engines of the wrong version or without an entry point, and a missing engine, give
// their message numbers; a DelZip179.dll in the current folder is never picked up.
#include "zip/ZMCmdRec.h"
#include "zip/ZMDBind.h"
#include "zip/ZMStructs.h"
#include "zip/ZMUtils.h"
#include "zip/ZMXcpt.h"

#include "rtl/TempName.h"
#include "tools/testfiles/WinTestFiles.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string WinPath(std::string p) {
  for (auto& c : p)
    if (c == '/') c = '\\';
  return p.size() > 1 && p[0] == '\\' ? "Z:" + p : p;
}

std::vector<int> g_actions;
int32_t DZ_STDCALL Callback(void*, TZipCallbackRecord* r) {
  g_actions.push_back(r->ActionCode & DZ_ACTION_MASK);
  return 0;
}

class EngineDllTest : public ::testing::Test {
protected:
  void SetUp() override {
    bind_ = std::make_unique<TZMDynamicBind>(nullptr);
    bind_->NotMainThread = true;
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    work_ = std::string(tmp) + "dzdll-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(work_.c_str(), nullptr);
  }
  void TearDown() override {
    bind_.reset();
    SetCurrentDirectoryA(WinPath(QU_BINARY_DIR).c_str());
  }

  int32_t Raised(std::string folder) {
    bind_->SetDllFolder(folder);
    try {
      bind_->CheckDllVersion();
    } catch (const EZipMaster& e) {
      text_ = e.Message();
      return e.MessageNumber();
    }
    return 0;
  }

  // Adds every file below `in` to `archive` through the command record (level 6, no folder entries);
  // what the engine returns, or the number of the error its result gives where `mayFail`.
  int32_t Add(const std::string& in, const std::string& archive, TZipCallback callback, bool mayFail = false) {
    TZipCommandRecord* rec = NewCommandRecord();
    rec->Version = rec->Version2 = DZ_RECORD_VERSION;
    rec->Callback = callback;
    rec->Check = DZ_COMMAND_CHECK;
    rec->Level = 6;
    rec->Recurse = DZ_TRUE;
    rec->NoDirEntries = DZ_TRUE;
    rec->ArchiveName = NewText(archive);
    rec->RootDir = NewText(in);
    FillFileSpecs(*rec, {"*.*"});
    int32_t added = -100;
    try {
      added = bind_->ExecZip(rec);
    } catch (const EZipMaster& e) {
      if (mayFail)
        added = e.MessageNumber();
      else
        ADD_FAILURE() << e.Message();
    }
    FreeCommandRecord(rec);
    return added;
  }

  std::unique_ptr<TZMDynamicBind> bind_;
  std::string work_, text_;
};

TEST_F(EngineDllTest, LoadsAndAddsThroughTheCommandRecord) {
  ASSERT_EQ(Raised(WinPath(QU_DIST_DIR)), 0) << text_;
  EXPECT_EQ(bind_->DllVersion, 179);
  EXPECT_EQ(bind_->DllPrivVersion, 1790001);
  EXPECT_EQ(bind_->DllPath, WinPath(QU_DIST_DIR) + "\\DelZip179.dll");

  std::string in = work_ + "\\in";
  CreateDirectoryA(in.c_str(), nullptr);
  CreateDirectoryA((in + "\\sub").c_str(), nullptr);
  std::ofstream(in + "\\a.txt") << std::string(20000, 'a');
  {
    // A name outside the ANSI code page reaches the archive as UTF-8.
    std::wstring wide(in.begin(), in.end());
    HANDLE h = CreateFileW((wide + L"\\\u65e5\u672c.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done;
    WriteFile(h, "nihon", 5, &done, nullptr);
    CloseHandle(h);
  }
  std::ofstream(in + "\\sub\\b.txt") << "bee";
  SetFileAttributesA((in + "\\sub\\b.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
  std::string archive = work_ + "\\out.zip";
  DeleteFileA(archive.c_str());

  g_actions.clear();
  EXPECT_EQ(Add(in, archive, Callback), 2);  // the hidden file stays out
  ASSERT_FALSE(g_actions.empty());
  EXPECT_EQ(g_actions.front(), caAbortHandle);
  EXPECT_EQ(g_actions.back(), caEndOfBatch);
  std::ifstream f(archive, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(bytes.substr(0, 4), "PK\x03\x04");
  EXPECT_NE(bytes.find("a.txt"), std::string::npos);
  EXPECT_EQ(bytes.find("b.txt"), std::string::npos);
  size_t utf8 = bytes.find("\xE6\x97\xA5\xE6\x9C\xAC.txt");
  ASSERT_NE(utf8, std::string::npos);
  EXPECT_EQ(bytes.substr(utf8 - 30, 4), "PK\x03\x04");
  EXPECT_EQ(uint8_t(bytes[utf8 - 30 + 7]) & 0x08, 0x08);  // flag bit 11
  bind_->ReleaseVersionCheck();
  EXPECT_FALSE(bind_->IsDllLoaded());
}

// The archive the engine adds to is held without delete sharing from before the engine asks its caller
// anything until it returns, but for the instant of its renaming: at every callback nobody deletes or
// renames it, and from the end of batch on (after the new archive took the old one's place) the caller
// can hold the new one alongside, as Dorvane's job does to hand over without a gap.
struct HoldRun {
  std::wstring archive;
  int asked = 0, refused = 0, heldAlongside = 0;
  HANDLE callerHold = INVALID_HANDLE_VALUE;
};
HoldRun g_hold;
int32_t DZ_STDCALL HoldCallback(void*, TZipCallbackRecord* r) {
  const int action = r->ActionCode & DZ_ACTION_MASK;
  if (action == caAbortHandle)  // taken before the run starts: the component asks nothing there
    return 0;
  ++g_hold.asked;
  const std::wstring& a = g_hold.archive;
  auto inUse = [] { return GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_ACCESS_DENIED; };
  if (!DeleteFileW(a.c_str()) && inUse() && !MoveFileW(a.c_str(), (a + L".taken").c_str()) && inUse())
    ++g_hold.refused;
  if (action == caEndOfBatch && g_hold.callerHold == INVALID_HANDLE_VALUE) {
    g_hold.callerHold = CreateFileW(a.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    g_hold.heldAlongside += g_hold.callerHold != INVALID_HANDLE_VALUE;
  }
  return 0;
}

TEST_F(EngineDllTest, TheArchiveIsHeldAtEveryCallbackAndTheCallerHoldsTheNewOneAlongside) {
  ASSERT_EQ(Raised(WinPath(QU_DIST_DIR)), 0) << text_;
  const std::string in = work_ + "\\held";
  CreateDirectoryA(in.c_str(), nullptr);
  for (int i = 0; i < 5; ++i)
    std::ofstream(in + "\\f" + std::to_string(i) + ".txt") << std::string(300000, char('a' + i));
  // The archive there already: an empty one, as the self-extractor writer leaves it.
  const std::string archive = work_ + "\\held.zip";
  std::ofstream(archive, std::ios::binary) << std::string("PK\5\6", 4) + std::string(18, '\0');
  g_hold = {};
  g_hold.archive = std::wstring(archive.begin(), archive.end());

  EXPECT_EQ(Add(in, archive, HoldCallback), 5);
  EXPECT_GT(g_hold.asked, 3);
  EXPECT_EQ(g_hold.refused, g_hold.asked) << "taken away at a callback";
  EXPECT_EQ(g_hold.heldAlongside, 1);
  // The caller's hold alone keeps it too once the engine has returned.
  EXPECT_FALSE(DeleteFileW(g_hold.archive.c_str()));
  if (g_hold.callerHold != INVALID_HANDLE_VALUE)
    CloseHandle(g_hold.callerHold);
  std::ifstream f(archive, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), {});
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(bytes.find("f" + std::to_string(i) + ".txt"), std::string::npos) << i;
  EXPECT_EQ(GetFileAttributesW((g_hold.archive + L".taken").c_str()), INVALID_FILE_ATTRIBUTES);
  bind_->ReleaseVersionCheck();
}

// Read beside any holder, a claim's hold (which has delete access) included.
std::string FileBytes(const std::string& name) {
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  std::string bytes;
  if (h == INVALID_HANDLE_VALUE)
    return bytes;
  char buf[65536];
  DWORD n;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n)
    bytes.append(buf, n);
  CloseHandle(h);
  return bytes;
}

void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

unsigned long long IdentityOf(const std::string& name) { return wintest::FileIdentity(wintest::W(name)); }

int32_t DZ_STDCALL CancelAtFirstProgress(void*, TZipCallbackRecord* r) {
  return (r->ActionCode & DZ_ACTION_MASK) == caProgress;
}

// An empty archive, with a comment, as a job's self-extractor holds it and as a user may keep one.
const std::string EmptyWithComment = std::string("PK\5\6", 4) + std::string(16, '\0') + "\x0d" + '\0' + "kept comment.";

// Only the very file our own claim holds takes entries in place: an empty archive under any other
// name, ours included in any case, is replaced by a whole new file, so a cancelled add leaves it as it was.
TEST_F(EngineDllTest, OnlyTheFileOurClaimHoldsTakesEntriesInPlace) {
  ASSERT_EQ(Raised(WinPath(QU_DIST_DIR)), 0) << text_;
  const std::string in = work_ + "\\big", folder = work_ + "\\names\\";
  CreateDirectoryA(in.c_str(), nullptr);
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = char((i * 2654435761u) >> 13);
  WriteBytes(in + "\\big.bin", big);

  for (const char* name : {"user.zip", "~qz3", "~QZ42"}) {
    SCOPED_TRACE(name);
    const std::string archive = folder + name;
    WriteBytes(archive, EmptyWithComment);
    const auto before = IdentityOf(archive);
    EXPECT_EQ(Add(in, archive, CancelAtFirstProgress, true), 10120);
    EXPECT_EQ(FileBytes(archive), EmptyWithComment);
    EXPECT_EQ(IdentityOf(archive), before);
  }

  // Added to in full, a user's file is a new file; the file a claim of ours holds is written in
  // place, with the same bytes.
  const std::string user = folder + "user.zip";
  EXPECT_EQ(Add(in, user, Callback), 1);
  const std::string whole = FileBytes(user);
  EXPECT_NE(whole.find("kept comment."), std::string::npos);
  EXPECT_NE(whole.find("big.bin"), std::string::npos);

  TTempClaim claim;
  ASSERT_TRUE(claim.Claim(Utf8ToWide(folder + "out.exe")));
  const std::string ours = WideToUtf8(claim.FileName());
  {
    // Written beside the hold, as the self-extractor writer does.
    HANDLE h = CreateFileA(ours.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done;
    WriteFile(h, EmptyWithComment.data(), DWORD(EmptyWithComment.size()), &done, nullptr);
    CloseHandle(h);
  }
  const auto before = IdentityOf(ours);
  EXPECT_EQ(Add(in, ours, Callback), 1);
  EXPECT_EQ(IdentityOf(ours), before) << "written in place";
  EXPECT_TRUE(FileBytes(ours) == whole) << "the same bytes as a whole new file";
  claim.DeleteAndRelease();
  bind_->ReleaseVersionCheck();
}

// Another program that holds the archive with delete access may rename it and put a file of its own
// under its name; one may put a file where the new archive goes. The engine never reports such an add
// as done, copies old entries only from the file whose directory it read, and leaves the other file.
struct SwapRun {
  std::string archive;
  bool create = false;  // at the item count a file of its own appears under the archive's name
  std::vector<int32_t> codes;
  std::string texts;
};
SwapRun g_swap;
int32_t DZ_STDCALL SwapCallback(void*, TZipCallbackRecord* r) {
  const int action = r->ActionCode & DZ_ACTION_MASK;
  if (action == caMessage && r->Arg1 != 0) {
    g_swap.codes.push_back(r->Arg1);
    g_swap.texts += std::string(r->MsgP ? r->MsgP : "") + "\n";
  }
  if (action == caItemCount) {
    MoveFileA(g_swap.archive.c_str(), (g_swap.archive + ".aside").c_str());
    if (g_swap.create)
      WriteBytes(g_swap.archive, std::string(200000, 'o'));
  }
  return 0;
}

TEST_F(EngineDllTest, AnArchiveSwappedUnderTheAddIsNeverReportedAsAddedTo) {
  ASSERT_EQ(Raised(WinPath(QU_DIST_DIR)), 0) << text_;
  const std::string in = work_ + "\\swapin";
  CreateDirectoryA(in.c_str(), nullptr);
  WriteBytes(in + "\\new.txt", std::string(50000, 'n'));
  const std::string old = work_ + "\\old.zip";
  DeleteFileA(old.c_str());
  WriteBytes(in + "\\first.txt", "first");
  ASSERT_EQ(Add(in, old, Callback), 2);
  DeleteFileA((in + "\\first.txt").c_str());
  const std::string oldBytes = FileBytes(old);

  struct Case {
    const char* what;
    bool exists;      // an archive is there when the add starts
    bool heldDelete;  // another program holds it with delete access from before the add
    bool create;
    bool added;
  };
  const Case cases[] = {
      {"held with delete access by another program", true, true, true, false},
      {"renamed aside at the item count: refused, the add goes on", true, false, false, true},
      {"a file appears where a new archive goes", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = work_ + "\\swap.zip";
    DeleteFileA((archive + ".aside").c_str());
    DeleteFileA(archive.c_str());
    if (c.exists)
      WriteBytes(archive, oldBytes);
    HANDLE other = c.heldDelete ? CreateFileA(archive.c_str(), GENERIC_READ | DELETE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, 0, nullptr)
                                : INVALID_HANDLE_VALUE;
    ASSERT_EQ(other != INVALID_HANDLE_VALUE, c.heldDelete);
    g_swap = {};
    g_swap.archive = archive;
    g_swap.create = c.create;
    const int32_t result = Add(in, archive, SwapCallback, true);
    if (other != INVALID_HANDLE_VALUE)
      CloseHandle(other);
    if (c.added) {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(g_swap.codes.empty()) << g_swap.texts;
      EXPECT_EQ(GetFileAttributesA((archive + ".aside").c_str()), INVALID_FILE_ATTRIBUTES);
      const std::string now = FileBytes(archive);
      EXPECT_NE(now.find("first.txt"), std::string::npos);
      EXPECT_NE(now.find("new.txt"), std::string::npos);
      continue;
    }
    EXPECT_LE(result, 0);
    EXPECT_FALSE(g_swap.codes.empty());
    if (c.exists) {
      EXPECT_TRUE(FileBytes(archive) == oldBytes) << "the held archive stays as it was";
      EXPECT_NE(g_swap.texts.find("Could not open the archive"), std::string::npos) << g_swap.texts;
    } else {
      EXPECT_TRUE(FileBytes(archive) == std::string(200000, 'o')) << "the other program's file stays";
      EXPECT_NE(g_swap.texts.find("Another file took the name"), std::string::npos) << g_swap.texts;
    }
    // Nothing of ours is left beside it.
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((work_ + "\\~qz*").c_str(), &fd);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << fd.cFileName;
    if (find != INVALID_HANDLE_VALUE)
      FindClose(find);
  }
  bind_->ReleaseVersionCheck();
}

// The component reads an archive held with delete access beside our own claim's hold, never beside
// another program's.
TEST_F(EngineDllTest, TheComponentReadsBesideOurClaimsHoldAlone) {
  const std::string folder = work_ + "\\probe\\", theirs = folder + "theirs.zip";
  CreateDirectoryA(folder.c_str(), nullptr);
  WriteBytes(theirs, EmptyWithComment);
  HANDLE other = CreateFileA(theirs.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ProbeArchiveFile(theirs), apfOpenFailed);
  CloseHandle(other);
  EXPECT_NE(ProbeArchiveFile(theirs), apfOpenFailed);

  TTempClaim claim;
  ASSERT_TRUE(claim.Claim(Utf8ToWide(folder + "out.exe")));
  const std::string ours = WideToUtf8(claim.FileName());
  EXPECT_NE(ProbeArchiveFile(ours), apfOpenFailed);
  claim.DeleteAndRelease();
}

TEST_F(EngineDllTest, WrongEnginesAndAMissingEngineGiveTheirNumbers) {
  std::string dlls = WinPath(QU_BINARY_DIR) + "\\engine\\testdll\\";
  EXPECT_EQ(Raised(dlls + "v178"), 10651);
  EXPECT_EQ(Raised(dlls + "v301"), 10651);
  EXPECT_EQ(Raised(dlls + "noabort"), 10651);
  EXPECT_FALSE(bind_->IsDllLoaded());
  // No engine in the given folder nor in the program's folder.
  EXPECT_EQ(Raised(work_ + "\\nowhere"), 10650);
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string folder = exe;
  folder.resize(folder.find_last_of('\\') + 1);
  EXPECT_EQ(text_, "Failed to load " + folder + "DelZip179.dll");
}

TEST_F(EngineDllTest, AnEngineInTheCurrentFolderIsNeverLoaded) {
  // The current folder holds a DelZip179.dll (here one of version 178); the binding must not find it.
  SetCurrentDirectoryA((WinPath(QU_BINARY_DIR) + "\\engine\\testdll\\v178").c_str());
  EXPECT_EQ(Raised(""), 10650);
  EXPECT_EQ(Raised("."), 10650);
  EXPECT_EQ(text_.find("testdll"), std::string::npos) << text_;
}

}  // namespace
