// The real DelZip179.dll through the binding: it loads from its folder, adds files through the command
// record and calls back, holding the archive it adds to all the while; engines of the wrong version or without an entry point, and a missing engine, give
// their message numbers; a DelZip179.dll in the current folder is never picked up.
#include "zip/ZMCmdRec.h"
#include "zip/ZMDBind.h"
#include "zip/ZMXcpt.h"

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
  // what the engine returns.
  int32_t Add(const std::string& in, const std::string& archive, TZipCallback callback) {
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
