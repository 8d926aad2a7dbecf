// The folder walk: the files and folders the file specs select, without the archive and its
// temporary file, filtered by the excludes, the date and the update mode.
#include "engine/Run.h"

#include "engine/Match.h"

#include "rtl/Platform.h"
#include "rtl/TempLeftovers.h"

#include <algorithm>
#include <map>

namespace dzeng {

bool Run::Excluded(const std::string& rel, const std::string& name) const
{
    for (auto& x : excludes_) {
        bool path = x.find_first_of("\\/") != std::string::npos;
        std::string r = rel;
        if (path) {
            std::string xs = StoredForm(x);
            if (WildMatch(xs, r))
                return true;
        } else if (WildMatch(x, name)) {
            return true;
        }
    }
    return false;
}

bool Run::StoreBySuffix(const std::string& name) const
{
    std::string n = Lower(name);
    for (auto& s : suffixes_)
        if (n.size() >= s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0)
            return true;
    return false;
}

// The file stands, now, at a name excluded by its full name. Asked only of a file whose name could be
// that one (under another name it would be a hard link, which the identity taken at the start catches
// for the file there then).
bool Run::AtExcludedPath(const std::string& disk, const std::string& name) const
{
    auto same = [](const FileId& a, const FileId& b) { return a == b || (!a.Valid && !b.Valid); };
    for (const ExcludedPath& p : excludedPaths_) {
        if (!p.AnyLeaf && !p.Leaves.count(Fold(name)))
            continue;
        // What stands there is asked before and after the file: a file put there in between (another
        // job's output renamed into place) is not taken for something else.
        FileId there = GetFileId(p.Path);
        for (int look = 0;; ++look) {
            const FileId file = GetFileId(disk);
            const FileId again = GetFileId(p.Path);
            if (same(again, there)) {
                if (there.Valid && file == there)
                    return true;
                break;
            }
            if (look == 2)
                return true; // changing all the while: a file of its name is better left out
            there = again;
        }
    }
    return false;
}

void Run::AddFile(const std::string& disk, const std::string& rel, const FileInfo& fi)
{
    if (!hidden_ && fi.Hidden)
        return;
    std::string full = FullPath(disk);
    if (SamePathName(full, archive_) || SamePathName(full, temp_))
        return;
    if (ownLeaves_.count(Fold(fi.Name))) { // same name under another spelling of the path: compare identities
        FileId id = GetFileId(disk);
        if (id == archiveId_ || id == tempId_)
            return;
    }
    if (!fi.IsDir) {
        // A temporary file of ours, wherever it lies: another job's, still being written, or one that a
        // job ended half-way left behind.
        if (IsTempFileName(Utf8ToWide(fi.Name)) &&
            (TempFileInUse(Utf8ToWide(full)) || LeftOutOfArchives(Utf8ToWide(full))))
            return;
        for (auto& [id, size] : excludedFiles_)
            if (size == fi.Size && GetFileId(disk) == id)
                return;
        if (AtExcludedPath(disk, fi.Name))
            return;
    }
    if (!diskPaths_.insert(Lower(full)).second && !fi.IsDir)
        return;
    std::string name = junk_ ? fi.Name : StoredForm(rel);
    if (fi.IsDir)
        name += '/';
    if (name.empty() || name == "/" || !names_.insert(name).second)
        return;
    if (!fi.IsDir && Excluded(StoredForm(rel), fi.Name)) {
        names_.erase(name);
        return;
    }
    if (dateFilter_ && fi.DosTime < rec_->FromDate)
        return;
    if (name.size() > 0xFFFF)
        Fail(DZ_ERR_PARAM, "Name too long: " + name);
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

bool Run::Walk(const std::string& dir, const std::string& rel, const std::string& pattern, bool recurse)
{
    if (Stopped())
        return false;
    // The walk begins with a tick and, when it lasts (a large tree, a slow share), goes on ticking as the
    // writing does: the caller may hold the run or end it before and while the folders are read.
    if (std::chrono::steady_clock::now() - lastWalkTick_ >= std::chrono::milliseconds(tuning_.TickMs)) {
        if (!Call(caTick, 0, "", 0))
            return false;
        lastWalkTick_ = std::chrono::steady_clock::now();
    }
    std::vector<FileInfo> list;
    if (!ListDir(dir, list))
        Fail(DZ_ERR_OPEN, "Could not read the folder " + dir + ": " + LastErrorText());
    std::sort(list.begin(), list.end(), [](const FileInfo& a, const FileInfo& b) {
        std::u32string fa = Fold(a.Name), fb = Fold(b.Name);
        return fa != fb ? fa < fb : a.Name < b.Name;
    });
    for (auto& fi : list)
        if (!fi.IsDir && WildMatch(pattern, fi.Name))
            AddFile(JoinPath(dir, fi.Name), JoinPath(rel, fi.Name), fi);
    if (!recurse)
        return list.empty();
    for (auto& fi : list) {
        if (!fi.IsDir || (!hidden_ && fi.Hidden))
            continue;
        std::string sub = JoinPath(dir, fi.Name), subRel = rel.empty() ? fi.Name : rel + "/" + fi.Name;
        if (dirEntries_)
            AddFile(sub, subRel, fi);
        // Without folder entries an empty folder would vanish: it alone gets one.
        if (Walk(sub, subRel, pattern, recurse) && !dirEntries_ && !junk_)
            AddFile(sub, subRel, fi);
    }
    return list.empty();
}

void Run::AddSpec(const std::string& specIn, bool recurse)
{
    std::string spec = specIn;
    std::string path = IsAbsolute(spec) ? spec : JoinPath(base_, spec);
    FileInfo fi;
    std::string dir, pattern;
    if (!HasWild(spec) && GetInfo(path, fi) && fi.IsDir) {
        dir = path;
        pattern = "*.*";
    } else {
        size_t k = path.size();
        while (k > 0 && !IsDelim(path[k - 1]))
            --k;
        dir = path.substr(0, k);
        pattern = path.substr(k);
        if (dir.size() > 1 && IsDelim(dir.back()) && !(dir.size() == 3 && dir[1] == ':'))
            dir.pop_back();
        if (HasWild(dir))
            Fail(DZ_ERR_PARAM, "Wildcards are allowed only in the file name: " + spec);
    }
    // The stored path of what is found: relative to the root folder when it lies under it, else the full path
    // without its drive.
    std::string fullDir = FullPath(dir), rel;
    std::string b = base_;
    if (!b.empty() && !IsDelim(b.back()))
        b += PathDelim;
    if (SamePathName(fullDir, base_))
        rel = "";
    else if (fullDir.size() > b.size() && SamePathName(fullDir.substr(0, b.size()), b))
        rel = fullDir.substr(b.size());
    else
        rel = StoredForm(fullDir);
    rel = StoredForm(rel);
    if (!HasWild(pattern)) {
        if (!GetInfo(path, fi)) {
            Message(0, "File not found: " + spec); // informative, as a missing name is not a fault of the run
            return;
        }
        fi.Name = pattern;
        if (!fi.IsDir)
            AddFile(path, rel.empty() ? pattern : rel + "/" + pattern, fi);
        if (!recurse)
            return;
    }
    FileInfo di;
    if (!GetInfo(fullDir, di) || !di.IsDir) {
        Message(0, "Folder not found: " + spec);
        return;
    }
    Walk(fullDir, rel, pattern, recurse);
}

void Run::Gather()
{
    if (rec_->SpecCount < 0 || (rec_->SpecCount > 0 && !rec_->Specs))
        Fail(DZ_ERR_PARAM, "Bad file specs");
    lastWalkTick_ = std::chrono::steady_clock::now() - std::chrono::milliseconds(tuning_.TickMs); // due at once
    for (int i = 0; i < rec_->SpecCount && !Stopped(); ++i) {
        const TFileSpecRecord& s = rec_->Specs[i];
        if (!s.FileSpec || !*s.FileSpec)
            continue;
        AddSpec(AnsiToUtf8(s.FileSpec), (s.Recurse & 0xFFFF) != 0);
    }
    // Update and freshen compare with what the archive holds.
    if (update_ || freshen_) {
        std::map<std::string, uint32_t> have;
        for (auto& e : old_.Entries)
            have[e.Name] = e.DosTime;
        std::vector<Item> keep;
        for (auto& it : items_) {
            auto f = have.find(it.Name);
            bool present = f != have.end();
            if (present && it.DosTime <= f->second)
                continue;
            if (freshen_ && !present)
                continue;
            keep.push_back(std::move(it));
        }
        items_ = std::move(keep);
    }
}

} // namespace dzeng
