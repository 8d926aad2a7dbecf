// The course of one add and the callbacks through which it reports.
#include "engine/Run.h"

#include "engine/Match.h"

#include "rtl/Platform.h"
#include "rtl/TempName.h"

#include <algorithm>
#include <new>

namespace dzeng {

bool Run::Call(int action, int32_t arg1, const std::string& text, int64_t size, TZipCallbackRecord* out,
               const std::string* text2)
{
    if (result_ != 0)
        return false;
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
    if (text2)
        r.In.MsgP2 = ansi2.c_str();
    int32_t answer;
    try {
        answer = rec_->Callback(rec_->Caller, &r);
    } catch (...) {
        answer = DZ_CALLBACK_HANDLER_ERROR;
    }
    if (answer != 0)
        result_ = answer == DZ_CALLBACK_HANDLER_ERROR ? DZ_RESULT_HANDLER : DZ_RESULT_CANCELLED;
    else if (abort_.Flag.load())
        result_ = DZ_RESULT_ABORTED;
    if (result_ != 0)
        stop_ = true;
    return result_ == 0;
}

void Run::CheckRequest()
{
    if (rec_->Encrypt)
        Fail(DZ_ERR_PARAM, "Encryption is not supported by this engine");
    for (int i = 0; i < rec_->SpecCount; ++i)
        if (rec_->Specs[i].Encrypt)
            Fail(DZ_ERR_PARAM, "Encryption is not supported by this engine");
    if (rec_->Move)
        Fail(DZ_ERR_PARAM, "Moving files into the archive is not supported by this engine");
    if (!rec_->ArchiveName || !*rec_->ArchiveName)
        Fail(DZ_ERR_PARAM, "No archive name given");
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
            if (j == std::string::npos)
                j = list.size();
            if (j > i)
                suffixes_.push_back(list.substr(i, j - i));
            i = j + 1;
        }
    }
    for (int i = 0; i < rec_->ExcludeCount && rec_->Excludes; ++i) {
        if (!rec_->Excludes[i] || !*rec_->Excludes[i])
            continue;
        const std::string x = AnsiToUtf8(rec_->Excludes[i]);
        // A full name of a file means that file, however the walk spells its path: the one there now, and
        // the one there when a file is added.
        FileInfo fi;
        const bool exists = IsAbsolute(x) && !HasWild(x) && GetInfo(x, fi);
        if (IsAbsolute(x) && !HasWild(x) && !(exists && fi.IsDir)) {
            if (exists)
                if (FileId id = GetFileId(x); id.Valid)
                    excludedFiles_.push_back({id, fi.Size});
            ExcludedPath p;
            p.Path = FullPath(x);
            for (const std::string& form : {p.Path, LongPathName(p.Path)})
                p.Leaves.insert(Fold(LeafName(form)));
            // A short name ("SETUP~1.EXE") may name a file of any long name.
            const std::string leaf = LeafName(p.Path);
            const size_t dot = leaf.rfind('.'), stem = dot == std::string::npos ? leaf.size() : dot;
            p.AnyLeaf = leaf.find('~') < stem && stem <= 8 && leaf.size() - stem <= 4;
            excludedPaths_.push_back(std::move(p));
            continue;
        }
        excludes_.push_back(x);
    }
    archive_ = FullPath(AnsiToUtf8(rec_->ArchiveName));
    base_ = rec_->RootDir && *rec_->RootDir ? FullPath(AnsiToUtf8(rec_->RootDir)) : CurrentDir();
}

void Run::AskNames()
{
    // The component may rename what is added; the later answer counts.
    for (auto& it : items_) {
        TZipCallbackRecord r;
        if (!Call(caSetAddName, 0, it.Name, int64_t(it.Size), &r, &it.DiskPath))
            return;
        if (r.ActionCode == DZ_REPLY_YES) {
            r.Reply[DZ_REPLY_SIZE - 1] = 0;
            std::string n = AnsiToUtf8(r.Reply);
            std::replace(n.begin(), n.end(), '\\', '/');
            n = StoredForm(n);
            if (!n.empty())
                it.Name = it.IsDir ? n + "/" : n;
        }
    }
}

int32_t Run::Execute()
{
    if (!rec_ || !rec_->Callback)
        return DZ_RESULT_STRUCTURE;
    if (rec_->Version < DZ_MIN_ENGINE_VERSION || rec_->Check != DZ_COMMAND_CHECK)
        return DZ_RESULT_STRUCTURE;
    bool tempMade = false;
    int32_t result = 0;
    try {
        if (!Call(caAbortHandle, int32_t(abort_.Handle), "", 0))
            return result_;
        CheckRequest();
        ReadOldArchive();
        // An archive without entries that our own claim holds (a job's self-extractor waiting for them)
        // takes them itself: nothing replaces it, so the job keeps it throughout. Any other, a user's
        // own empty archive under whatever name, is written anew beside it and replaced only when whole.
        inPlace_ = old_.Exists && old_.Empty && archiveClaimed_;
        // The temporary file is claimed before the walk so that it is recognised and never added. It is
        // written through the claim's handle alone, and the system removes it should the run be ended.
        if (!inPlace_) {
            if (!tempClaim_.Claim(Utf8ToWide(archive_), TTempUse::Private))
                Fail(DZ_ERR_CREATE, "Could not create a temporary file beside " + archive_ + ": " + LastErrorText());
            temp_ = WideToUtf8(tempClaim_.FileName());
            tempMade = true;
            out_ = std::make_unique<File>();
            if (!out_->Adopt(tempClaim_.NewHandle()))
                Fail(DZ_ERR_CREATE, "Could not create a temporary file beside " + archive_ + ": " + LastErrorText());
            tempId_ = out_->Id();
        }
        for (const std::string& own : {archive_, LongPathName(archive_)})
            ownLeaves_.insert(Fold(LeafName(own)));
        if (!inPlace_)
            for (const std::string& own : {temp_, LongPathName(temp_)})
                ownLeaves_.insert(Fold(LeafName(own)));
        Gather();
        if (Stopped())
            throw Failure{0, "", result_ ? result_ : DZ_RESULT_ABORTED};
        if (items_.empty()) {
            out_.reset();
            if (tempMade)
                tempClaim_.DeleteAndRelease();
            tempMade = false;
            if (!Message(0, "Nothing to do"))
                return result_;
            Call(caEndOfBatch, 0, "", 0);
            return result_ ? result_ : 0;
        }
        AskNames();
        if (result_)
            throw Failure{0, "", result_};
        PlanTasks();
        for (auto& it : items_)
            total_ += it.Size;
        if (!Call(caItemCount, int32_t(items_.size()), "", 0) || !Call(caTotalSize, 0, "", int64_t(total_)))
            throw Failure{0, "", result_};
        if (inPlace_) {
            // Cut where its directory starts; a run ended from here on leaves it without an end record.
            out_ = std::make_unique<File>();
            if (!out_->OpenUpdate(archive_))
                Fail(DZ_ERR_OPEN, "Could not open the archive " + archive_ + ": " + LastErrorText());
            if (!(out_->Id() == archiveId_))
                Fail(DZ_ERR_OPEN, "The archive " + archive_ + " is no longer the file the add began with");
            if (!out_->Truncate(old_.PrefixLength))
                Fail(DZ_ERR_WRITE, "Could not write the archive: " + LastErrorText());
        }
        WriteArchive();
        if (rec_->LatestTime) { // the archive takes the time of its newest entry
            uint32_t newest = 0;
            for (auto& it : items_)
                newest = std::max(newest, it.DosTime);
            for (auto& e : old_.Entries)
                if (!replaced_.count(e.Name))
                    newest = std::max(newest, e.DosTime);
            if (newest)
                out_->SetDosTime(newest);
        }
        out_->Sync();
        out_.reset();
        if (!inPlace_) {
            // The move lets go of the archive there right before it renames (nothing replaces a file
            // held open), and renames only while the name still names that file: the archive's name
            // stands unheld for that look and the rename alone.
            bool swapped = false;
            const bool moved = tempClaim_.MoveOver(Utf8ToWide(archive_), [&] {
                archiveHold_.reset();
                swapped = !NameUnchanged();
                return !swapped;
            });
            if (swapped)
                Fail(DZ_ERR_CREATE,
                     "Another file took the name " + archive_ + " while the files were added; it is left as it is");
            if (!moved)
                Fail(DZ_ERR_CREATE, "Could not replace " + archive_ + ": " + LastErrorText());
            tempMade = false;
            // The new archive is held from the rename on until the run ends; the caller may hold it too
            // (this hold asks no delete access) from the end of batch on.
            archiveHold_ = std::make_unique<File>();
            archiveHold_->OpenRead(archive_);
        }
        result = int32_t(items_.size());
        if (!Call(caEndOfBatch, 0, "", int64_t(total_)))
            result = result_;
    } catch (const Failure& f) {
        result = f.Result;
        if (f.Code != 0 && result_ == 0) {
            // The coded message carries the failure; the result keeps clear of the codes -1..-5, which mean
            // cancel, abort, handler error, memory and structure to the component, and adds nothing.
            Message(f.Code, f.Text);
            if (result_ == 0)
                Call(caEndOfBatch, 0, "", 0);
            result = 0;
        }
        if (result_ != 0)
            result = result_;
    } catch (const std::bad_alloc&) {
        result = DZ_RESULT_NOMEMORY;
        if (result_ == 0)
            Message(DZ_ERR_MEMORY, "Not enough memory");
    } catch (...) {
        result = DZ_RESULT_NOMEMORY;
    }
    if (tempMade) {
        out_.reset();
        tempClaim_.DeleteAndRelease();
    }
    return result;
}

bool Run::NameUnchanged() const
{
    FileInfo fi;
    return old_.Exists ? GetFileId(archive_) == archiveId_ : !GetInfo(archive_, fi);
}

int32_t ZipExec(TZipCommandRecord* record, const Tuning& tuning)
{
    try {
        Run run(record, tuning);
        return run.Execute();
    } catch (...) {
        return DZ_RESULT_NOMEMORY;
    }
}

} // namespace dzeng
