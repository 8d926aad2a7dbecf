// Zip engine core: gathers the files the file specs select, compresses them on worker threads in
// pieces and writes the archive in order on the calling thread, which alone makes every callback.
#include "engine/ZipEngine.h"

#include "engine/EnginePlatform.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace dzeng {

namespace {

constexpr uint64_t kZipLimit = 0xFFFFFFFFull;  // no Zip64: sizes and offsets stay below this
constexpr size_t kDictSize = 32768;

// ---- abort registry ----------------------------------------------------------------------------------------
std::mutex g_abortLock;
std::map<uint32_t, std::atomic<bool>*> g_aborts;
std::atomic<uint32_t> g_nextHandle{0x5A10};

struct AbortRegistration {
  uint32_t Handle;
  std::atomic<bool> Flag{false};
  AbortRegistration() {
    std::lock_guard<std::mutex> g(g_abortLock);
    do Handle = g_nextHandle++;
    while (Handle == 0 || g_aborts.count(Handle));
    g_aborts[Handle] = &Flag;
  }
  ~AbortRegistration() {
    std::lock_guard<std::mutex> g(g_abortLock);
    g_aborts.erase(Handle);
  }
};

// ---- helpers -----------------------------------------------------------------------------------------------
std::string Lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Code points of a UTF-8 text, folded for case-insensitive comparison (ASCII and Latin-1).
std::u32string Fold(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    uint32_t cp = c;
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (n > 1) {
      cp = c & (0x3F >> (n - 1));
      for (int k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (s[i + k] & 0x3F);
    }
    i += size_t(n);
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) cp += 0x20;
    out += char32_t(cp);
  }
  return out;
}

bool MatchFold(const std::u32string& p, size_t pi, const std::u32string& n, size_t ni) {
  // Iterative glob with backtracking on the last '*'.
  size_t star = std::u32string::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      mark = ni;
    } else if (star != std::u32string::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

bool HasWild(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Windows wildcard rules: case-insensitive; "*.*" and "x.*" also match names without a dot; "x." matches x.
bool WildMatch(const std::string& pattern, const std::string& name) {
  std::u32string p = Fold(pattern), n = Fold(name);
  if (MatchFold(p, 0, n, 0)) return true;
  if (p.size() >= 2 && p.compare(p.size() - 2, 2, U".*") == 0 && n.find(U'.') == std::u32string::npos)
    return MatchFold(p.substr(0, p.size() - 2), 0, n, 0);
  if (!p.empty() && p.back() == U'.' && n.find(U'.') == std::u32string::npos)
    return MatchFold(p.substr(0, p.size() - 1), 0, n, 0);
  return false;
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return IsDelim(a.back()) ? a + b : a + PathDelim + b;
}

bool IsAbsolute(const std::string& p) {
#ifdef _WIN32
  return (p.size() >= 2 && p[1] == ':') || (!p.empty() && IsDelim(p[0]));
#else
  return !p.empty() && p[0] == '/';
#endif
}

// Stored form of a disk-relative path: '/' separators, no drive, no leading separators, no "." or "..".
std::string StoredForm(const std::string& path) {
  std::string p = path;
#ifdef _WIN32
  if (p.size() >= 2 && p[1] == ':') p = p.substr(2);
#endif
  std::string out;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = i;
    while (j < p.size() && !IsDelim(p[j]) && p[j] != '/') ++j;
    std::string part = p.substr(i, j - i);
    if (!part.empty() && part != "." && part != "..") {
      if (!out.empty()) out += '/';
      out += part;
    }
    i = j + 1;
  }
  return out;
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }
void Set32(uint8_t* p, uint32_t x) {
  p[0] = uint8_t(x);
  p[1] = uint8_t(x >> 8);
  p[2] = uint8_t(x >> 16);
  p[3] = uint8_t(x >> 24);
}

struct Failure {
  int32_t Code;       // message code, 0 for none
  std::string Text;   // message (UTF-8)
  int32_t Result;     // what the run returns
};

// ---- existing archive --------------------------------------------------------------------------------------
struct OldEntry {
  std::string Name;           // as stored (bytes)
  std::vector<uint8_t> Central;  // whole central header
  uint64_t Offset = 0;        // of its local header in the file
  uint64_t Length = 0;        // local header, data and descriptor
  bool Keep = true;
  uint32_t DosTime = 0;
};

struct OldArchive {
  bool Exists = false;
  uint64_t PrefixLength = 0;  // bytes kept as they are in front of the entries (stub, header)
  std::vector<OldEntry> Entries;
  std::string Comment;
};

// ---- items to add ------------------------------------------------------------------------------------------
struct Item {
  std::string DiskPath;
  std::string Name;  // stored name (UTF-8, '/')
  bool IsDir = false;
  uint64_t Size = 0;
  uint32_t DosTime = 0;
  uint32_t Attributes = 0;
  bool Deflate = false;
  size_t FirstTask = 0, TaskCount = 0;
};

struct Task {
  size_t ItemIndex;
  uint64_t Offset;
  size_t Length;
  bool Last;
};

struct Slot {
  size_t TaskIndex = SIZE_MAX;
  bool Ready = false;
  std::vector<uint8_t> In, Out;
  uint32_t Crc = 0;
  size_t InLength = 0;
  bool Stored = false;  // a single-piece item that deflate would enlarge
  int32_t ErrCode = 0;
  std::string ErrText;
};

// Buffered writer of the temporary file with patches of already written bytes.
class Output {
public:
  explicit Output(File& f) : f_(f) { buf_.reserve(kBuf); }
  bool Write(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (buf_.size() + n > kBuf && !Flush()) return false;
    if (n >= kBuf) {
      if (!f_.WriteAt(pos_, p, n)) return false;
      pos_ += n;
      bufStart_ = pos_;
      return true;
    }
    buf_.insert(buf_.end(), p, p + n);
    pos_ += n;
    return true;
  }
  bool Patch(uint64_t at, const void* data, size_t n) {
    if (at >= bufStart_) {
      std::memcpy(buf_.data() + (at - bufStart_), data, n);
      return true;
    }
    return f_.WriteAt(at, data, n);
  }
  bool Flush() {
    if (!buf_.empty() && !f_.WriteAt(bufStart_, buf_.data(), buf_.size())) return false;
    buf_.clear();
    bufStart_ = pos_;
    return true;
  }
  uint64_t Pos() const { return pos_; }

private:
  static constexpr size_t kBuf = 1u << 20;
  File& f_;
  std::vector<uint8_t> buf_;
  uint64_t pos_ = 0, bufStart_ = 0;
};

// ---- one run -----------------------------------------------------------------------------------------------
class Run {
public:
  Run(TZipCommandRecord* rec, const Tuning& t) : rec_(rec), tuning_(t) {}
  ~Run() {
    if (z1Ready_) deflateEnd(&z1_);
  }
  int32_t Execute();

private:
  // Callbacks: false when the component asked the run to end (result_ holds the answer).
  bool Call(int action, int32_t arg1, const std::string& text, int64_t size, TZipCallbackRecord* out = nullptr,
            const std::string* text2 = nullptr);
  bool Message(int32_t code, const std::string& text) { return Call(caMessage, code, text, 0); }
  [[noreturn]] void Fail(int32_t code, const std::string& text) { throw Failure{code, text, 0}; }
  bool Stopped() const { return stop_.load() || abort_.Flag.load(); }

  void CheckRequest();
  void ReadOldArchive();
  void Gather();
  void AddSpec(const std::string& spec, bool recurse);
  // True when the folder holds nothing at all.
  bool Walk(const std::string& dir, const std::string& rel, const std::string& pattern, bool recurse);
  void AddFile(const std::string& disk, const std::string& rel, const FileInfo& fi);
  bool Excluded(const std::string& rel, const std::string& name) const;
  bool StoreBySuffix(const std::string& name) const;
  void AskNames();
  void PlanTasks();
  void WriteArchive();
  void CopyRange(File& in, uint64_t from, uint64_t length);
  void Worker();
  void Compress(Slot& s, z_stream& z, bool& zReady, File& in, size_t& openItem);
  void WriteItem(size_t index);
  Slot& WaitSlot(size_t task);
  void ReleaseSlot(size_t task);
  void StopWorkers();
  void WriteCentral();

  TZipCommandRecord* rec_;
  Tuning tuning_;
  AbortRegistration abort_;
  std::atomic<bool> stop_{false};
  int32_t result_ = 0;  // the answer that ended the run early

  std::string archive_, temp_, base_;
  FileId archiveId_, tempId_;
  std::set<std::u32string> ownLeaves_;  // file names of the archive and its temporary file, folded
  int level_ = 6;
  bool hidden_ = false, dirEntries_ = false, junk_ = false, update_ = false, freshen_ = false, dateFilter_ = false;
  std::vector<std::string> suffixes_, excludes_;
  OldArchive old_;
  std::vector<Item> items_;
  std::set<std::string> names_, diskPaths_, replaced_;
  uint64_t total_ = 0;

  std::unique_ptr<File> out_;
  std::unique_ptr<Output> o_;
  uint64_t dataStart_ = 0;
  std::vector<std::vector<uint8_t>> central_;

  // Pipeline.
  std::vector<Task> tasks_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable workCv_, doneCv_;
  size_t nextTask_ = 0, consumed_ = 0;
  bool quit_ = false;
  // Compression state when everything runs on the calling thread.
  z_stream z1_{};
  bool z1Ready_ = false;
  File in1_;
  size_t open1_ = SIZE_MAX;
};

bool Run::Call(int action, int32_t arg1, const std::string& text, int64_t size, TZipCallbackRecord* out,
               const std::string* text2) {
  if (result_ != 0) return false;
  TZipCallbackRecord local;
  TZipCallbackRecord& r = out ? *out : local;
  std::memset(&r, 0, sizeof r);
  std::string ansi = Utf8ToAnsi(text), ansi2 = text2 ? Utf8ToAnsi(*text2) : std::string();
  r.IsZip = 1;
  r.ActionCode = action;
  r.Arg1 = arg1;
  r.MsgP = ansi.c_str();
  r.In.Size = size;
  r.In.Written = o_ ? int64_t(o_->Pos() - dataStart_) : 0;
  if (text2) r.In.MsgP2 = ansi2.c_str();
  int32_t answer;
  try {
    answer = rec_->Callback(rec_->Caller, &r);
  } catch (...) {
    answer = DZ_CALLBACK_HANDLER_ERROR;
  }
  if (answer != 0) result_ = answer == DZ_CALLBACK_HANDLER_ERROR ? DZ_RESULT_HANDLER : DZ_RESULT_CANCELLED;
  else if (abort_.Flag.load()) result_ = DZ_RESULT_ABORTED;
  if (result_ != 0) stop_ = true;
  return result_ == 0;
}

void Run::CheckRequest() {
  if (rec_->Encrypt) Fail(DZ_ERR_PARAM, "Encryption is not supported by this engine");
  for (int i = 0; i < rec_->SpecCount; ++i)
    if (rec_->Specs[i].Encrypt) Fail(DZ_ERR_PARAM, "Encryption is not supported by this engine");
  if (rec_->Move) Fail(DZ_ERR_PARAM, "Moving files into the archive is not supported by this engine");
  if (!rec_->ArchiveName || !*rec_->ArchiveName) Fail(DZ_ERR_PARAM, "No archive name given");
  level_ = std::clamp(int(rec_->Level), 0, 9);
  hidden_ = rec_->AddHidden != 0;
  junk_ = rec_->JunkDirNames != 0;
  dirEntries_ = !rec_->NoDirEntries && !junk_;
  update_ = rec_->Update != 0;
  freshen_ = rec_->Freshen != 0 && !update_;
  dateFilter_ = rec_->DateFilter != 0;
  if (rec_->StoreSuffixes) {
    std::string list = Lower(AnsiToUtf8(rec_->StoreSuffixes));
    size_t i = 0;
    while (i <= list.size()) {
      size_t j = list.find(':', i);
      if (j == std::string::npos) j = list.size();
      if (j > i) suffixes_.push_back(list.substr(i, j - i));
      i = j + 1;
    }
  }
  for (int i = 0; i < rec_->ExcludeCount && rec_->Excludes; ++i)
    if (rec_->Excludes[i] && *rec_->Excludes[i]) excludes_.push_back(AnsiToUtf8(rec_->Excludes[i]));
  archive_ = FullPath(AnsiToUtf8(rec_->ArchiveName));
  base_ = rec_->RootDir && *rec_->RootDir ? FullPath(AnsiToUtf8(rec_->RootDir)) : CurrentDir();
}

void Run::ReadOldArchive() {
  FileInfo fi;
  if (!GetInfo(archive_, fi)) return;
  if (fi.IsDir) Fail(DZ_ERR_CREATE, "The archive name is a folder: " + archive_);
  File f;
  if (!f.OpenRead(archive_)) Fail(DZ_ERR_OPEN, "Could not open the archive " + archive_ + ": " + LastErrorText());
  archiveId_ = GetFileId(archive_);
  old_.Exists = true;
  int64_t size = f.Size();
  if (size < 0) Fail(DZ_ERR_READ, "Could not read the archive " + archive_);
  if (size == 0) return;  // an empty file becomes a new archive
  if (uint64_t(size) >= kZipLimit) Fail(DZ_ERR_TOO_BIG, "The archive is 4 GiB or larger: " + archive_);
  size_t tail = size_t(std::min<int64_t>(size, 65535 + 22));
  std::vector<uint8_t> t(tail);
  if (!f.ReadAt(uint64_t(size) - tail, t.data(), tail)) Fail(DZ_ERR_READ, "Could not read the archive " + archive_);
  int64_t e = -1;
  for (int64_t i = int64_t(tail) - 22; i >= 0; --i)
    if (Get32(&t[size_t(i)]) == 0x06054b50 && size_t(i) + 22 + Get16(&t[size_t(i) + 20]) <= tail) {
      e = i;
      break;
    }
  if (e < 0) Fail(DZ_ERR_FORMAT, "No zip end record found in " + archive_);
  const uint8_t* er = &t[size_t(e)];
  uint64_t eocd = uint64_t(size) - tail + uint64_t(e);
  uint32_t count = Get16(er + 10), cdSize = Get32(er + 12), cdOffset = Get32(er + 16);
  if (Get16(er + 4) != 0 || Get16(er + 6) != 0 || Get16(er + 8) != count)
    Fail(DZ_ERR_FORMAT, "Multi-part archives are not supported: " + archive_);
  if (count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF)
    Fail(DZ_ERR_TOO_BIG, "Zip64 archives are not supported: " + archive_);
  old_.Comment.assign(reinterpret_cast<const char*>(er + 22), Get16(er + 20));
  if (cdSize > eocd) Fail(DZ_ERR_FORMAT, "Damaged central directory in " + archive_);
  uint64_t cdPos = eocd - cdSize;
  if (cdPos < cdOffset) Fail(DZ_ERR_FORMAT, "Damaged central directory in " + archive_);
  uint64_t delta = cdPos - cdOffset;  // bytes in front that the offsets do not count
  std::vector<uint8_t> cd(cdSize);
  if (cdSize && !f.ReadAt(cdPos, cd.data(), cdSize)) Fail(DZ_ERR_READ, "Could not read the archive " + archive_);
  size_t p = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (p + 46 > cd.size() || Get32(&cd[p]) != 0x02014b50)
      Fail(DZ_ERR_FORMAT, "Damaged central directory in " + archive_);
    size_t len = 46 + Get16(&cd[p + 28]) + Get16(&cd[p + 30]) + Get16(&cd[p + 32]);
    if (p + len > cd.size()) Fail(DZ_ERR_FORMAT, "Damaged central directory in " + archive_);
    OldEntry oe;
    oe.Central.assign(cd.begin() + long(p), cd.begin() + long(p + len));
    oe.Name.assign(reinterpret_cast<const char*>(&cd[p + 46]), Get16(&cd[p + 28]));
    oe.Offset = Get32(&cd[p + 42]) + delta;
    oe.DosTime = Get32(&cd[p + 12]);
    if (oe.Offset >= cdPos || Get16(&cd[p + 34]) != 0)
      Fail(DZ_ERR_FORMAT, "Damaged central directory in " + archive_);
    old_.Entries.push_back(std::move(oe));
    p += len;
  }
  std::vector<size_t> order(old_.Entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return old_.Entries[a].Offset < old_.Entries[b].Offset; });
  old_.PrefixLength = order.empty() ? cdPos : old_.Entries[order[0]].Offset;
  for (size_t k = 0; k < order.size(); ++k) {
    uint64_t end = k + 1 < order.size() ? old_.Entries[order[k + 1]].Offset : cdPos;
    old_.Entries[order[k]].Length = end - old_.Entries[order[k]].Offset;
    if (old_.Entries[order[k]].Length < 30) Fail(DZ_ERR_FORMAT, "Damaged entries in " + archive_);
  }
}

bool Run::Excluded(const std::string& rel, const std::string& name) const {
  for (auto& x : excludes_) {
    bool path = x.find_first_of("\\/") != std::string::npos;
    std::string r = rel;
    if (path) {
      std::string xs = StoredForm(x);
      if (WildMatch(xs, r)) return true;
    } else if (WildMatch(x, name)) {
      return true;
    }
  }
  return false;
}

bool Run::StoreBySuffix(const std::string& name) const {
  std::string n = Lower(name);
  for (auto& s : suffixes_)
    if (n.size() >= s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0) return true;
  return false;
}

void Run::AddFile(const std::string& disk, const std::string& rel, const FileInfo& fi) {
  if (!hidden_ && fi.Hidden) return;
  std::string full = FullPath(disk);
  if (SamePathName(full, archive_) || SamePathName(full, temp_)) return;
  if (ownLeaves_.count(Fold(fi.Name))) {  // same name under another spelling of the path: compare identities
    FileId id = GetFileId(disk);
    if (id == archiveId_ || id == tempId_) return;
  }
  if (!diskPaths_.insert(Lower(full)).second && !fi.IsDir) return;
  std::string name = junk_ ? fi.Name : StoredForm(rel);
  if (fi.IsDir) name += '/';
  if (name.empty() || name == "/" || !names_.insert(name).second) return;
  if (!fi.IsDir && Excluded(StoredForm(rel), fi.Name)) {
    names_.erase(name);
    return;
  }
  if (dateFilter_ && fi.DosTime < rec_->FromDate) return;
  if (name.size() > 0xFFFF) Fail(DZ_ERR_PARAM, "Name too long: " + name);
  if (!fi.IsDir && fi.Size >= kZipLimit)
    Fail(DZ_ERR_TOO_BIG, "File is 4 GiB or larger and cannot be added without Zip64: " + disk);
  Item it;
  it.DiskPath = disk;
  it.Name = name;
  it.IsDir = fi.IsDir;
  it.Size = fi.Size;
  it.DosTime = fi.DosTime;
  it.Attributes = fi.Attributes;
  it.Deflate = !fi.IsDir && fi.Size > 0 && level_ > 0 && !StoreBySuffix(fi.Name);
  items_.push_back(std::move(it));
}

bool Run::Walk(const std::string& dir, const std::string& rel, const std::string& pattern, bool recurse) {
  if (Stopped()) return false;
  std::vector<FileInfo> list;
  if (!ListDir(dir, list)) Fail(DZ_ERR_OPEN, "Could not read the folder " + dir + ": " + LastErrorText());
  std::sort(list.begin(), list.end(), [](const FileInfo& a, const FileInfo& b) {
    std::u32string fa = Fold(a.Name), fb = Fold(b.Name);
    return fa != fb ? fa < fb : a.Name < b.Name;
  });
  for (auto& fi : list)
    if (!fi.IsDir && WildMatch(pattern, fi.Name)) AddFile(JoinPath(dir, fi.Name), JoinPath(rel, fi.Name), fi);
  if (!recurse) return list.empty();
  for (auto& fi : list) {
    if (!fi.IsDir || (!hidden_ && fi.Hidden)) continue;
    std::string sub = JoinPath(dir, fi.Name), subRel = rel.empty() ? fi.Name : rel + "/" + fi.Name;
    if (dirEntries_) AddFile(sub, subRel, fi);
    // Without folder entries an empty folder would vanish: it alone gets one.
    if (Walk(sub, subRel, pattern, recurse) && !dirEntries_ && !junk_) AddFile(sub, subRel, fi);
  }
  return list.empty();
}

void Run::AddSpec(const std::string& specIn, bool recurse) {
  std::string spec = specIn;
  std::string path = IsAbsolute(spec) ? spec : JoinPath(base_, spec);
  FileInfo fi;
  std::string dir, pattern;
  if (!HasWild(spec) && GetInfo(path, fi) && fi.IsDir) {
    dir = path;
    pattern = "*.*";
  } else {
    size_t k = path.size();
    while (k > 0 && !IsDelim(path[k - 1])) --k;
    dir = path.substr(0, k);
    pattern = path.substr(k);
    if (dir.size() > 1 && IsDelim(dir.back()) && !(dir.size() == 3 && dir[1] == ':')) dir.pop_back();
    if (HasWild(dir)) Fail(DZ_ERR_PARAM, "Wildcards are allowed only in the file name: " + spec);
  }
  // The stored path of what is found: relative to the root folder when it lies under it, else the full path
  // without its drive.
  std::string fullDir = FullPath(dir), rel;
  std::string b = base_;
  if (!b.empty() && !IsDelim(b.back())) b += PathDelim;
  if (SamePathName(fullDir, base_)) rel = "";
  else if (fullDir.size() > b.size() && SamePathName(fullDir.substr(0, b.size()), b))
    rel = fullDir.substr(b.size());
  else rel = StoredForm(fullDir);
  rel = StoredForm(rel);
  if (!HasWild(pattern)) {
    if (!GetInfo(path, fi)) {
      Message(0, "File not found: " + spec);  // informative, as a missing name is not a fault of the run
      return;
    }
    fi.Name = pattern;
    if (!fi.IsDir) AddFile(path, rel.empty() ? pattern : rel + "/" + pattern, fi);
    if (!recurse) return;
  }
  FileInfo di;
  if (!GetInfo(fullDir, di) || !di.IsDir) {
    Message(0, "Folder not found: " + spec);
    return;
  }
  Walk(fullDir, rel, pattern, recurse);
}

void Run::Gather() {
  if (rec_->SpecCount < 0 || (rec_->SpecCount > 0 && !rec_->Specs)) Fail(DZ_ERR_PARAM, "Bad file specs");
  for (int i = 0; i < rec_->SpecCount && !Stopped(); ++i) {
    const TFileSpecRecord& s = rec_->Specs[i];
    if (!s.FileSpec || !*s.FileSpec) continue;
    AddSpec(AnsiToUtf8(s.FileSpec), (s.Recurse & 0xFFFF) != 0);
  }
  // Update and freshen compare with what the archive holds.
  if (update_ || freshen_) {
    std::map<std::string, uint32_t> have;
    for (auto& e : old_.Entries) have[e.Name] = e.DosTime;
    std::vector<Item> keep;
    for (auto& it : items_) {
      auto f = have.find(it.Name);
      bool present = f != have.end();
      if (present && it.DosTime <= f->second) continue;
      if (freshen_ && !present) continue;
      keep.push_back(std::move(it));
    }
    items_ = std::move(keep);
  }
}

void Run::AskNames() {
  // The component may rename what is added; the later answer counts.
  for (auto& it : items_) {
    TZipCallbackRecord r;
    if (!Call(caSetAddName, 0, it.Name, int64_t(it.Size), &r, &it.DiskPath)) return;
    if (r.ActionCode == DZ_REPLY_YES) {
      r.Reply[DZ_REPLY_SIZE - 1] = 0;
      std::string n = AnsiToUtf8(r.Reply);
      std::replace(n.begin(), n.end(), '\\', '/');
      n = StoredForm(n);
      if (!n.empty()) it.Name = it.IsDir ? n + "/" : n;
    }
  }
}

void Run::PlanTasks() {
  size_t chunk = std::max<size_t>(tuning_.ChunkSize, 64 * 1024);
  for (size_t i = 0; i < items_.size(); ++i) {
    Item& it = items_[i];
    it.FirstTask = tasks_.size();
    if (it.IsDir || it.Size == 0) continue;
    for (uint64_t off = 0; off < it.Size; off += chunk) {
      size_t len = size_t(std::min<uint64_t>(chunk, it.Size - off));
      tasks_.push_back(Task{i, off, len, off + len >= it.Size});
    }
    it.TaskCount = tasks_.size() - it.FirstTask;
  }
}

void Run::Compress(Slot& s, z_stream& z, bool& zReady, File& in, size_t& openItem) {
  const Task& t = tasks_[s.TaskIndex];
  const Item& it = items_[t.ItemIndex];
  s.ErrCode = 0;
  s.Stored = false;
  if (openItem != t.ItemIndex) {
    in.Close();
    openItem = SIZE_MAX;
    if (!in.OpenRead(it.DiskPath)) {
      s.ErrCode = DZ_ERR_OPEN;
      s.ErrText = "Could not open " + it.DiskPath + ": " + LastErrorText();
      return;
    }
    openItem = t.ItemIndex;
  }
  size_t dict = it.Deflate ? size_t(std::min<uint64_t>(kDictSize, t.Offset)) : 0;
  s.In.resize(dict + t.Length);
  if (!in.ReadAt(t.Offset - dict, s.In.data(), dict + t.Length)) {
    s.ErrCode = DZ_ERR_READ;
    s.ErrText = "Could not read " + it.DiskPath + " to its end: " + LastErrorText();
    return;
  }
  const uint8_t* data = s.In.data() + dict;
  s.InLength = t.Length;
  s.Crc = uint32_t(crc32(0, data, uInt(t.Length)));
  if (!it.Deflate) {
    s.Out.assign(data, data + t.Length);
    return;
  }
  if (!zReady) {
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
    zReady = true;
  } else {
    deflateReset(&z);
  }
  if (dict) deflateSetDictionary(&z, s.In.data(), uInt(dict));
  s.Out.resize(deflateBound(&z, uLong(t.Length)) + 16);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(t.Length);
  z.next_out = s.Out.data();
  z.avail_out = uInt(s.Out.size());
  int flush = t.Last ? Z_FINISH : Z_SYNC_FLUSH;
  int rc;
  do {
    rc = deflate(&z, flush);
    if (z.avail_out == 0) {
      size_t done = s.Out.size();
      s.Out.resize(done * 2);
      z.next_out = s.Out.data() + done;
      z.avail_out = uInt(s.Out.size() - done);
    }
  } while (t.Last ? rc != Z_STREAM_END : (z.avail_in > 0 || z.avail_out == 0));
  s.Out.resize(s.Out.size() - z.avail_out);
  if (t.Offset == 0 && t.Last && s.Out.size() >= t.Length) {
    s.Stored = true;
    s.Out.assign(data, data + t.Length);
  }
}

void Run::Worker() {
  z_stream z;
  bool zReady = false;
  File in;
  size_t openItem = SIZE_MAX;
  for (;;) {
    size_t task;
    {
      std::unique_lock<std::mutex> g(lock_);
      workCv_.wait(g, [&] { return quit_ || (nextTask_ < tasks_.size() && nextTask_ < consumed_ + slots_.size()); });
      if (quit_) break;
      task = nextTask_++;
      slots_[task % slots_.size()].TaskIndex = task;
    }
    Slot& s = slots_[task % slots_.size()];
    try {
      Compress(s, z, zReady, in, openItem);
    } catch (const std::bad_alloc&) {
      s.ErrCode = DZ_ERR_MEMORY;
      s.ErrText = "Not enough memory";
    } catch (...) {
      s.ErrCode = DZ_ERR_MEMORY;
      s.ErrText = "Compression failed";
    }
    if (tasks_[task].Last || s.ErrCode) {
      in.Close();
      openItem = SIZE_MAX;
    }
    {
      std::lock_guard<std::mutex> g(lock_);
      s.Ready = true;
    }
    doneCv_.notify_all();
  }
  if (zReady) deflateEnd(&z);
}

Slot& Run::WaitSlot(size_t task) {
  Slot& s = slots_[task % slots_.size()];
  if (threads_.empty()) {  // one thread: compress here
    if (Stopped()) throw Failure{0, "", result_ ? result_ : DZ_RESULT_ABORTED};
    s.TaskIndex = task;
    Compress(s, z1_, z1Ready_, in1_, open1_);
    if (tasks_[task].Last || s.ErrCode) {
      in1_.Close();
      open1_ = SIZE_MAX;
    }
    return s;
  }
  std::unique_lock<std::mutex> g(lock_);
  while (!(s.Ready && s.TaskIndex == task)) {
    if (doneCv_.wait_for(g, std::chrono::milliseconds(tuning_.TickMs)) == std::cv_status::timeout &&
        !(s.Ready && s.TaskIndex == task)) {
      g.unlock();
      bool go = Call(caTick, 0, "", 0);
      g.lock();
      if (!go) throw Failure{0, "", result_};
    }
  }
  return s;
}

void Run::ReleaseSlot(size_t task) {
  if (threads_.empty()) return;
  {
    std::lock_guard<std::mutex> g(lock_);
    slots_[task % slots_.size()].Ready = false;
    consumed_ = task + 1;
  }
  workCv_.notify_all();
}

void Run::StopWorkers() {
  {
    std::lock_guard<std::mutex> g(lock_);
    quit_ = true;
  }
  workCv_.notify_all();
  for (auto& t : threads_) t.join();
  threads_.clear();
}

void Run::WriteItem(size_t index) {
  Item& it = items_[index];
  if (!Call(caNewItem, 0, it.Name, int64_t(it.Size))) throw Failure{0, "", result_};
  uint64_t local = o_->Pos();
  if (local >= kZipLimit) Fail(DZ_ERR_TOO_BIG, "The archive would reach 4 GiB; Zip64 is not supported");
  bool utf8 = !IsAscii(it.Name);
  uint32_t flags = utf8 ? 0x0800 : 0;
  uint32_t method = it.Deflate ? 8 : 0;
  if (it.Deflate) flags |= level_ >= 8 ? 2 : level_ == 2 ? 4 : level_ == 1 ? 6 : 0;
  std::vector<uint8_t> h;
  Put32(h, 0x04034b50);
  Put16(h, it.IsDir ? 10 : 20);
  Put16(h, flags);
  Put16(h, method);
  Put32(h, it.DosTime);
  Put32(h, 0);  // crc, sizes: patched below
  Put32(h, 0);
  Put32(h, 0);
  Put16(h, uint32_t(it.Name.size()));
  Put16(h, 0);
  h.insert(h.end(), it.Name.begin(), it.Name.end());
  if (!o_->Write(h.data(), h.size())) Fail(DZ_ERR_WRITE, "Could not write the archive: " + LastErrorText());
  uint32_t crc = 0;
  uint64_t csize = 0;
  bool stored = false;
  for (size_t k = 0; k < it.TaskCount; ++k) {
    size_t task = it.FirstTask + k;
    Slot& s = WaitSlot(task);
    if (s.ErrCode) Fail(s.ErrCode, s.ErrText);
    crc = k == 0 ? s.Crc : uint32_t(crc32_combine(crc, s.Crc, z_off_t(s.InLength)));
    stored = s.Stored;
    csize += s.Out.size();
    if (o_->Pos() + s.Out.size() >= kZipLimit)
      Fail(DZ_ERR_TOO_BIG, "The archive would reach 4 GiB; Zip64 is not supported");
    if (!o_->Write(s.Out.data(), s.Out.size())) Fail(DZ_ERR_WRITE, "Could not write the archive: " + LastErrorText());
    size_t done = s.InLength;
    ReleaseSlot(task);
    if (!Call(caProgress, 0, "", int64_t(done))) throw Failure{0, "", result_};
  }
  if (stored) {
    method = 0;
    flags &= ~6u;
    uint8_t m[2] = {0, 0};
    uint8_t f[2] = {uint8_t(flags), uint8_t(flags >> 8)};
    o_->Patch(local + 6, f, 2);
    o_->Patch(local + 8, m, 2);
  }
  if (!it.Deflate && !it.IsDir && it.Size > 0) stored = true;
  uint8_t fix[12];
  Set32(fix, crc);
  Set32(fix + 4, uint32_t(csize));
  Set32(fix + 8, uint32_t(it.Size));
  if (!o_->Patch(local + 14, fix, 12)) Fail(DZ_ERR_WRITE, "Could not write the archive: " + LastErrorText());

  std::vector<uint8_t> c;
  Put32(c, 0x02014b50);
  Put16(c, 20);  // made by: MS-DOS attributes, version 2.0
  Put16(c, it.IsDir ? 10 : 20);
  Put16(c, flags);
  Put16(c, method);
  Put32(c, it.DosTime);
  Put32(c, crc);
  Put32(c, uint32_t(csize));
  Put32(c, uint32_t(it.Size));
  Put16(c, uint32_t(it.Name.size()));
  Put16(c, 0);
  Put16(c, 0);
  Put16(c, 0);
  Put16(c, 0);
  Put32(c, it.Attributes & 0xFF);
  Put32(c, uint32_t(local));
  c.insert(c.end(), it.Name.begin(), it.Name.end());
  central_.push_back(std::move(c));
}

void Run::CopyRange(File& in, uint64_t from, uint64_t length) {
  std::vector<uint8_t> buf(size_t(std::min<uint64_t>(length, 1u << 20)));
  while (length > 0) {
    size_t n = size_t(std::min<uint64_t>(length, buf.size()));
    if (!in.ReadAt(from, buf.data(), n)) Fail(DZ_ERR_READ, "Could not read the archive " + archive_);
    if (!o_->Write(buf.data(), n)) Fail(DZ_ERR_WRITE, "Could not write the archive: " + LastErrorText());
    from += n;
    length -= n;
  }
}

void Run::WriteCentral() {
  uint64_t cdStart = o_->Pos();
  for (auto& c : central_)
    if (!o_->Write(c.data(), c.size())) Fail(DZ_ERR_WRITE, "Could not write the archive: " + LastErrorText());
  uint64_t cdEnd = o_->Pos();
  if (cdEnd + 22 + old_.Comment.size() >= kZipLimit)
    Fail(DZ_ERR_TOO_BIG, "The archive would reach 4 GiB; Zip64 is not supported");
  if (central_.size() > 0xFFFF) Fail(DZ_ERR_TOO_BIG, "More than 65535 entries need Zip64, which is not supported");
  std::string comment = old_.Comment;
  if (comment.empty() && rec_->ArchiveComment) comment = rec_->ArchiveComment;
  if (comment.size() > 0xFFFF) comment.resize(0xFFFF);
  std::vector<uint8_t> e;
  Put32(e, 0x06054b50);
  Put16(e, 0);
  Put16(e, 0);
  Put16(e, uint32_t(central_.size()));
  Put16(e, uint32_t(central_.size()));
  Put32(e, uint32_t(cdEnd - cdStart));
  Put32(e, uint32_t(cdStart));
  Put16(e, uint32_t(comment.size()));
  e.insert(e.end(), comment.begin(), comment.end());
  if (!o_->Write(e.data(), e.size()) || !o_->Flush())
    Fail(DZ_ERR_WRITE, "Could not write the archive: " + LastErrorText());
}

void Run::WriteArchive() {
  o_ = std::make_unique<Output>(*out_);
  // What was there stays: the bytes in front, then every entry not replaced, with offsets from the file start.
  std::set<std::string>& replaced = replaced_;
  for (auto& it : items_) replaced.insert(it.Name);
  if (old_.Exists && (old_.PrefixLength > 0 || !old_.Entries.empty())) {
    File in;
    if (!in.OpenRead(archive_)) Fail(DZ_ERR_OPEN, "Could not open the archive " + archive_ + ": " + LastErrorText());
    CopyRange(in, 0, old_.PrefixLength);
    for (auto& e : old_.Entries) {
      if (replaced.count(e.Name)) continue;
      uint64_t at = o_->Pos();
      if (at >= kZipLimit) Fail(DZ_ERR_TOO_BIG, "The archive would reach 4 GiB; Zip64 is not supported");
      CopyRange(in, e.Offset, e.Length);
      Set32(&e.Central[42], uint32_t(at));
      central_.push_back(e.Central);
    }
  }
  dataStart_ = o_->Pos();
  int threads = tuning_.Threads > 0 ? tuning_.Threads
                                    : std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
  if (tasks_.size() < 2) threads = 1;
  slots_.resize(threads > 1 ? size_t(threads) * 2 : 1);
  if (threads > 1)
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Worker(); });
  try {
    for (size_t i = 0; i < items_.size(); ++i) WriteItem(i);
  } catch (...) {
    StopWorkers();
    throw;
  }
  StopWorkers();
  slots_.clear();
  WriteCentral();
}

int32_t Run::Execute() {
  if (!rec_ || !rec_->Callback) return DZ_RESULT_STRUCTURE;
  if (rec_->Version < DZ_MIN_ENGINE_VERSION || rec_->Check != DZ_COMMAND_CHECK) return DZ_RESULT_STRUCTURE;
  bool tempMade = false;
  int32_t result = 0;
  try {
    if (!Call(caAbortHandle, int32_t(abort_.Handle), "", 0)) return result_;
    CheckRequest();
    ReadOldArchive();
    // The temporary file exists before the walk so that it is recognised and never added.
    for (int n = 0; n < 1000 && !tempMade; ++n) {
      temp_ = archive_ + ".dz" + std::to_string(n) + ".tmp";
      out_ = std::make_unique<File>();
      tempMade = out_->CreateNew(temp_);
    }
    if (!tempMade) Fail(DZ_ERR_CREATE, "Could not create a temporary file beside " + archive_ + ": " + LastErrorText());
    tempId_ = GetFileId(temp_);
    for (const std::string& own : {archive_, temp_, LongPathName(archive_), LongPathName(temp_)}) {
      size_t k = own.size();
      while (k > 0 && !IsDelim(own[k - 1])) --k;
      ownLeaves_.insert(Fold(own.substr(k)));
    }
    Gather();
    if (Stopped()) throw Failure{0, "", result_ ? result_ : DZ_RESULT_ABORTED};
    if (items_.empty()) {
      out_.reset();
      DeleteFileAt(temp_);
      tempMade = false;
      if (!Message(0, "Nothing to do")) return result_;
      Call(caEndOfBatch, 0, "", 0);
      return result_ ? result_ : 0;
    }
    AskNames();
    if (result_) throw Failure{0, "", result_};
    PlanTasks();
    for (auto& it : items_) total_ += it.Size;
    if (!Call(caItemCount, int32_t(items_.size()), "", 0) || !Call(caTotalSize, 0, "", int64_t(total_)))
      throw Failure{0, "", result_};
    WriteArchive();
    out_.reset();
    if (!ReplaceFileAt(temp_, archive_)) Fail(DZ_ERR_CREATE, "Could not replace " + archive_ + ": " + LastErrorText());
    tempMade = false;
    if (rec_->LatestTime) {  // the archive takes the time of its newest entry
      uint32_t newest = 0;
      for (auto& it : items_) newest = std::max(newest, it.DosTime);
      for (auto& e : old_.Entries)
        if (!replaced_.count(e.Name)) newest = std::max(newest, e.DosTime);
      if (newest) SetFileDosTime(archive_, newest);
    }
    result = int32_t(items_.size());
    if (!Call(caEndOfBatch, 0, "", int64_t(total_))) result = result_;
  } catch (const Failure& f) {
    result = f.Result;
    if (f.Code != 0 && result_ == 0) {
      // The coded message carries the failure; the result keeps clear of the codes -1..-5, which mean
      // cancel, abort, handler error, memory and structure to the component, and adds nothing.
      Message(f.Code, f.Text);
      if (result_ == 0) Call(caEndOfBatch, 0, "", 0);
      result = 0;
    }
    if (result_ != 0) result = result_;
  } catch (const std::bad_alloc&) {
    result = DZ_RESULT_NOMEMORY;
    if (result_ == 0) Message(DZ_ERR_MEMORY, "Not enough memory");
  } catch (...) {
    result = DZ_RESULT_NOMEMORY;
  }
  if (tempMade) {
    out_.reset();
    DeleteFileAt(temp_);
  }
  return result;
}

}  // namespace

int32_t ZipExec(TZipCommandRecord* record, const Tuning& tuning) {
  try {
    Run run(record, tuning);
    return run.Execute();
  } catch (...) {
    return DZ_RESULT_NOMEMORY;
  }
}

int32_t Abort(uint32_t handle) {
  std::lock_guard<std::mutex> g(g_abortLock);
  auto f = g_aborts.find(handle);
  if (f == g_aborts.end()) return 0;
  f->second->store(true);
  return 1;
}

}  // namespace dzeng
