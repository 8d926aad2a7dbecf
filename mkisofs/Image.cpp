#include "mkisofs/Image.h"

#include "mkisofs/Bytes.h"
#include "mkisofs/Calendar.h"
#include "mkisofs/Names.h"
#include "mkisofs/Udf.h"

#include "rtl/Platform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>

namespace iso {

namespace {

constexpr uint32_t SectorSize = 2048;
constexpr uint32_t MainVds = 32, ReserveVds = 48, IntegrityLba = 64, AnchorLba = 256;
constexpr uint32_t PartitionStart = 257;
constexpr int MaxIsoLevels = 8;
constexpr uint64_t SizeLimit = uint64_t(1) << 32;
constexpr uint32_t MaxUdfExtent = (uint32_t(1) << 30) - SectorSize;

uint32_t Sectors(uint64_t bytes) { return static_cast<uint32_t>((bytes + SectorSize - 1) / SectorSize); }

// POSIX type bits for Rock Ridge.
constexpr uint32_t ModeDir = 0040000, ModeFile = 0100000;

// Buffers the image and reports progress for every percent written.
class Writer {
public:
    Writer(Target& target, Sink& sink, uint64_t total, bool quiet)
        : FTarget(target), FSink(sink), FTotal(total), FQuiet(quiet), FBuffer(1 << 17)
    {
        FStart = std::chrono::steady_clock::now();
        FStartWall = std::time(nullptr);
        uint64_t step = total / 200 / SectorSize * SectorSize;
        FChunk = static_cast<size_t>(std::clamp<uint64_t>(step, SectorSize, FBuffer.size()));
    }

    uint64_t Position() const { return FWritten; }
    uint32_t Lba() const { return static_cast<uint32_t>(FWritten / SectorSize); }
    bool Failed() const { return !FError.empty(); }
    const std::string& Error() const { return FError; }

    void Put(const void* data, size_t count)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        while (count > 0 && !Failed()) {
            size_t n = std::min({count, FBuffer.size() - FFill, FChunk});
            std::copy_n(p, n, FBuffer.data() + FFill);
            Commit(n);
            p += n;
            count -= n;
        }
    }

    void Zeros(uint64_t count)
    {
        while (count > 0 && !Failed()) {
            size_t n = static_cast<size_t>(std::min<uint64_t>({count, FBuffer.size() - FFill, FChunk}));
            std::fill_n(FBuffer.data() + FFill, n, uint8_t(0));
            Commit(n);
            count -= n;
        }
    }

    void PadSector() { Zeros((SectorSize - FWritten % SectorSize) % SectorSize); }
    void ZerosTo(uint32_t lba) { Zeros(uint64_t(lba) * SectorSize - FWritten); }

    // Room for a direct read into the buffer (at least one byte).
    uint8_t* Space(size_t& room)
    {
        if (FFill == FBuffer.size())
            Flush();
        room = std::min(FBuffer.size() - FFill, FChunk);
        return FBuffer.data() + FFill;
    }

    void Commit(size_t n)
    {
        FFill += n;
        FWritten += n;
        if (FFill == FBuffer.size())
            Flush();
        Progress();
    }

    void Flush()
    {
        if (FFill == 0 || Failed())
            return;
        std::string error;
        if (!FTarget.Write(FBuffer.data(), FFill, error))
            FError = error.empty() ? "can't write the image" : error;
        FFill = 0;
    }

    void Fail(std::string error)
    {
        if (!Failed())
            FError = std::move(error);
    }

private:
    void Progress()
    {
        if (FQuiet || FTotal == 0)
            return;
        int whole = static_cast<int>(FWritten * 100 / FTotal);
        if (whole <= FLastPercent)
            return;
        FLastPercent = whole;
        double percent = double(FWritten) * 100.0 / double(FTotal);
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
        int64_t finish = FStartWall + static_cast<int64_t>(elapsed * double(FTotal) / double(FWritten) + 0.5);
        char when[32], line[96];
        FormatLocal(finish, when);
        std::snprintf(line, sizeof line, "%6.2f%% done, estimate finish %s", percent, when);
        FSink.Line(line);
    }

    Target& FTarget;
    Sink& FSink;
    uint64_t FTotal;
    bool FQuiet;
    std::vector<uint8_t> FBuffer;
    size_t FFill = 0;
    size_t FChunk = SectorSize;
    uint64_t FWritten = 0;
    int FLastPercent = 0;
    std::chrono::steady_clock::time_point FStart;
    int64_t FStartWall = 0;
    std::string FError;
};

// Overflowing System Use entries go into continuation areas packed into whole sectors.
class ContinuationAreas {
public:
    void Reset(uint32_t baseLba)
    {
        FBase = baseLba;
        FData.clear();
        FOffset = SectorSize;
        FBlocks = 0;
    }
    // Places 'bytes' and returns (sector, offset).
    std::pair<uint32_t, uint32_t> Add(const std::string& bytes)
    {
        if (FOffset + bytes.size() > SectorSize) {
            ++FBlocks;
            FOffset = 0;
            FData.resize(size_t(FBlocks) * SectorSize, 0);
        }
        uint32_t offset = FOffset;
        std::copy(bytes.begin(), bytes.end(), FData.begin() + (FBlocks - 1) * SectorSize + offset);
        FOffset += static_cast<uint32_t>(bytes.size());
        return {FBase + FBlocks - 1, offset};
    }
    uint32_t Blocks() const { return FBlocks; }
    const std::vector<uint8_t>& Data() const { return FData; }

private:
    uint32_t FBase = 0;
    std::vector<uint8_t> FData;
    uint32_t FOffset = SectorSize;
    uint32_t FBlocks = 0;
};

std::string Both32(uint32_t v)
{
    uint8_t b[8];
    PutBoth32(b, v);
    return std::string(reinterpret_cast<char*>(b), 8);
}

std::string SuHeader(const char* sig, size_t length)
{
    std::string s(sig, 2);
    s += static_cast<char>(length);
    s += static_cast<char>(1);
    return s;
}

std::string Ucs2(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    }
    return out;
}

class Builder {
public:
    Builder(const Options& options, Host& host, Sink& sink) : FOptions(options), FHost(host), FSink(sink) {}

    int Run(Target& target)
    {
        if (!Prepare())
            return 1;
        Layout();
        Writer writer(target, FSink, uint64_t(FTotalSectors) * SectorSize, FOptions.Quiet);
        WriteImage(writer);
        writer.Flush();
        std::string error;
        if (writer.Failed()) {
            FSink.Line("mkisofs: " + writer.Error());
            return 1;
        }
        if (!target.Commit(error)) {
            FSink.Line("mkisofs: " + error);
            return 1;
        }
        if (!FOptions.Quiet) {
            char line[96];
            std::snprintf(line, sizeof line, "%u extents written (%llu MB)", FTotalSectors,
                          static_cast<unsigned long long>(uint64_t(FTotalSectors) * SectorSize >> 20));
            FSink.Line(line);
        }
        return 0;
    }

private:
    // ---- The tree ----------------------------------------------------------------------------

    std::string PathOf(const Entry* e) const
    {
        std::string path;
        for (; e && e->Parent; e = e->Parent)
            path = "/" + e->Name + path;
        return path.empty() ? "/" : path;
    }

    bool Prepare()
    {
        FRoot.IsDir = true;
        FRoot.Mode = 0755;
        if (!FHost.Scan(FRoot, FSink))
            return false;

        // Folders in breadth-first order, children by name; files in the same order.
        std::deque<Entry*> queue{&FRoot};
        while (!queue.empty()) {
            Entry* d = queue.front();
            queue.pop_front();
            FDirs.push_back(d);
            std::sort(d->Children.begin(), d->Children.end(),
                      [](const auto& a, const auto& b) { return a->Name < b->Name; });
            for (auto& c : d->Children) {
                c->Parent = d;
                if (FOptions.Rationalize) {
                    c->Uid = c->Gid = 0;
                    c->Mode = c->IsDir || (c->Mode & 0111) ? 0555 : 0444;
                }
                if (c->IsDir) {
                    ++d->SubDirs;
                    queue.push_back(c.get());
                } else {
                    if (c->Size >= SizeLimit) {
                        FSink.Line("mkisofs: " + PathOf(c.get()) +
                                   ": file is 4 GiB or larger, which this image format can't hold");
                        return false;
                    }
                    FFiles.push_back(c.get());
                }
            }
        }

        PlaceIso(&FRoot, 1);
        NameLimits limits;
        limits.LongIso = FOptions.LongIso;
        limits.JolietChars = FOptions.JolietLong ? 103 : 64;
        for (Entry* d : FDirs) {
            std::vector<Entry*> extra;
            if (d == &FRoot && FMoved)
                extra.push_back(FMoved.get());
            NameChildren(*d, limits, extra);
        }
        // The relocated folders, unique again below the relocation folder.
        if (FMoved) {
            std::vector<std::string> taken;
            for (Entry* e : FMoved->IsoChildren) {
                std::string name = e->IsoName;
                for (unsigned n = 1; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n) {
                    std::string tag = std::to_string(n);
                    size_t room = (FOptions.LongIso ? 31 : 8) - tag.size();
                    name = e->IsoName.substr(0, std::min(e->IsoName.size(), room)) + tag;
                }
                taken.push_back(name);
                e->MovedName = name;
            }
        }
        for (Entry* d : FDirs) {
            for (auto& c : d->Children) {
                d->IsoChildren.push_back(c.get());
                d->JolietChildren.push_back(c.get());
            }
            if (d == &FRoot && FMoved)
                d->IsoChildren.push_back(FMoved.get());
            std::sort(d->IsoChildren.begin(), d->IsoChildren.end(),
                      [](const Entry* a, const Entry* b) { return a->IsoName < b->IsoName; });
            std::sort(d->JolietChildren.begin(), d->JolietChildren.end(),
                      [](const Entry* a, const Entry* b) { return a->JolietName < b->JolietName; });
        }
        if (FMoved)
            std::sort(FMoved->IsoChildren.begin(), FMoved->IsoChildren.end(),
                      [](const Entry* a, const Entry* b) { return a->MovedName < b->MovedName; });

        // ISO 9660 and Joliet folders in path table order.
        FIsoDirs = TableOrder(&FRoot, true);
        FJolietDirs = TableOrder(&FRoot, false);
        if (FIsoDirs.size() > 65535 || FJolietDirs.size() > 65535) {
            FSink.Line("mkisofs: more than 65535 folders");
            return false;
        }
        for (size_t i = 0; i < FIsoDirs.size(); ++i)
            FIsoDirs[i]->IsoNumber = static_cast<uint16_t>(i + 1);
        for (size_t i = 0; i < FJolietDirs.size(); ++i)
            FJolietDirs[i]->JolietNumber = static_cast<uint16_t>(i + 1);
        return true;
    }

    // Folders below level eight move to the relocation folder (level two), where they count from level three.
    void PlaceIso(Entry* d, int level)
    {
        for (auto& c : d->Children) {
            c->IsoParent = d;
            if (!c->IsDir)
                continue;
            if (level + 1 > MaxIsoLevels) {
                if (!FMoved) {
                    FMoved = std::make_unique<Entry>();
                    FMoved->IsDir = FMoved->Synthetic = true;
                    FMoved->Name = "rr_moved";
                    FMoved->IsoName = "RR_MOVED";
                    FMoved->Mode = 0555;
                    FMoved->Modified = FMoved->Accessed = FMoved->Changed = FRoot.Modified;
                    FMoved->IsoParent = &FRoot;
                    FMoved->Parent = &FRoot;
                }
                c->IsoParent = FMoved.get();
                c->Relocated = true;
                FMoved->IsoChildren.push_back(c.get());
                PlaceIso(c.get(), 3);
            } else {
                PlaceIso(c.get(), level + 1);
            }
        }
    }

    std::vector<Entry*> TableOrder(Entry* root, bool iso)
    {
        std::vector<Entry*> out{root};
        for (size_t i = 0; i < out.size(); ++i) {
            Entry* d = out[i];
            for (Entry* c : iso ? d->IsoChildren : d->JolietChildren)
                if (c->IsDir && (!iso || c->IsoParent == d))
                    out.push_back(c);
        }
        return out;
    }

    // ---- ISO 9660 records and Rock Ridge ---------------------------------------------------------

    std::string PX(const Entry* e) const
    {
        const uint32_t links =
            e->IsDir ? 2 + (e->Synthetic ? static_cast<uint32_t>(e->IsoChildren.size()) : e->SubDirs) : 1;
        std::string s = SuHeader("PX", 36);
        s += Both32((e->IsDir ? ModeDir : ModeFile) | (e->Mode & 07777));
        s += Both32(links);
        s += Both32(e->Uid);
        s += Both32(e->Gid);
        return s;
    }

    std::string TF(const Entry* e) const
    {
        std::string s = SuHeader("TF", 5 + 3 * 7);
        s += static_cast<char>(0x0E); // modify, access, attributes
        for (const Time* t : {&e->Modified, &e->Accessed, &e->Changed}) {
            uint8_t b[7];
            PutIsoTime7(b, *t);
            s.append(reinterpret_cast<char*>(b), 7);
        }
        return s;
    }

    static std::string Pointer(const char* sig, uint32_t lba)
    {
        return SuHeader(sig, 12) + Both32(lba);
    }

    static std::string RR(uint8_t flags)
    {
        return SuHeader("RR", 5) + static_cast<char>(flags);
    }

    std::vector<std::string> NM(const std::string& name) const
    {
        std::vector<std::string> out;
        for (size_t at = 0; at < name.size(); at += 250) {
            size_t n = std::min<size_t>(250, name.size() - at);
            std::string s = SuHeader("NM", 5 + n);
            s += static_cast<char>(at + n < name.size() ? 1 : 0);
            s += name.substr(at, n);
            out.push_back(s);
        }
        return out;
    }

    static std::string ER()
    {
        static const std::string id = "RRIP_1991A";
        static const std::string des = "THE ROCK RIDGE INTERCHANGE PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS";
        static const std::string src = "PLEASE CONTACT DISC PUBLISHER FOR SPECIFICATION SOURCE.  SEE PUBLISHER IDENTIFIER "
                                       "IN PRIMARY VOLUME DESCRIPTOR FOR CONTACT INFORMATION.";
        std::string s = SuHeader("ER", 8 + id.size() + des.size() + src.size());
        s += static_cast<char>(id.size());
        s += static_cast<char>(des.size());
        s += static_cast<char>(src.size());
        s += static_cast<char>(1);
        return s + id + des + src;
    }

    enum class Kind { Dot, DotDot, Child };

    // The Rock Ridge entries of one record of folder 'd' (Dot, DotDot) or of its child 'c'.
    std::vector<std::string> RockRidge(Kind kind, const Entry* d, const Entry* c) const
    {
        std::vector<std::string> su;
        if (!FOptions.RockRidge)
            return su;
        if (kind == Kind::Dot) {
            if (d == &FRoot)
                su.push_back(SuHeader("SP", 7) + "\xBE\xEF" + std::string(1, '\0'));
            su.push_back(RR(0x81));
            su.push_back(PX(d));
            su.push_back(TF(d));
            if (d == &FRoot)
                su.push_back(ER());
        } else if (kind == Kind::DotDot) {
            // A relocated folder's parent is the folder it came from.
            const Entry* p = d == &FRoot ? d : d->Relocated ? d->Parent : d->IsoParent;
            su.push_back(RR(d->Relocated ? 0xA1 : 0x81));
            su.push_back(PX(p));
            su.push_back(TF(p));
            if (d->Relocated)
                su.push_back(Pointer("PL", d->Parent->IsoLba));
        } else {
            bool placeholder = c->IsDir && c->IsoParent != d;
            bool moved = d->Synthetic;
            su.push_back(RR(static_cast<uint8_t>(0x89 | (placeholder ? 0x10 : 0) | (moved ? 0x40 : 0))));
            su.push_back(PX(c));
            su.push_back(TF(c));
            for (auto& nm : NM(c->Name))
                su.push_back(nm);
            if (placeholder)
                su.push_back(Pointer("CL", c->IsoLba));
            if (moved)
                su.push_back(SuHeader("RE", 4));
        }
        return su;
    }

    // One directory record; overflowing System Use entries go to a continuation area.
    std::string Record(uint32_t lba, uint32_t size, const Time& time, bool dir, const std::string& id,
                       const std::vector<std::string>& su)
    {
        size_t base = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
        size_t avail = 255 - base;
        size_t total = 0;
        for (auto& s : su)
            total += s.size();
        std::string inline_, overflow;
        if (total <= avail) {
            for (auto& s : su)
                inline_ += s;
        } else {
            size_t i = 0;
            for (; i < su.size() && inline_.size() + su[i].size() + 28 <= avail; ++i)
                inline_ += su[i];
            for (; i < su.size(); ++i)
                overflow += su[i];
            auto [block, offset] = FCe.Add(overflow);
            inline_ += SuHeader("CE", 28) + Both32(block) + Both32(offset) + Both32(static_cast<uint32_t>(overflow.size()));
        }
        std::string r(base, '\0');
        r += inline_;
        if (r.size() % 2)
            r += '\0';
        uint8_t* p = reinterpret_cast<uint8_t*>(r.data());
        p[0] = static_cast<uint8_t>(r.size());
        PutBoth32(p + 2, lba);
        PutBoth32(p + 10, size);
        PutIsoTime7(p + 18, time);
        p[25] = dir ? 2 : 0;
        PutBoth16(p + 28, 1);
        p[32] = static_cast<uint8_t>(id.size());
        PutText(p + 33, id);
        return r;
    }

    // Appends a record; records never cross a sector.
    static void Append(std::string& data, const std::string& record)
    {
        size_t used = data.size() % SectorSize;
        if (used + record.size() > SectorSize)
            data.append(SectorSize - used, '\0');
        data += record;
    }

    static void PadSectors(std::string& data)
    {
        data.append((SectorSize - data.size() % SectorSize) % SectorSize, '\0');
    }

    std::string IsoDirectory(const Entry* d)
    {
        std::string data;
        const Entry* parent = d == &FRoot ? d : d->IsoParent;
        Append(data, Record(d->IsoLba, d->IsoBytes, d->Modified, true, std::string(1, '\0'), RockRidge(Kind::Dot, d, nullptr)));
        Append(data, Record(parent->IsoLba, parent->IsoBytes, parent->Modified, true, std::string(1, '\1'),
                            RockRidge(Kind::DotDot, d, nullptr)));
        for (const Entry* c : d->IsoChildren) {
            auto su = RockRidge(Kind::Child, d, c);
            if (c->IsDir && c->IsoParent == d)
                Append(data, Record(c->IsoLba, c->IsoBytes, c->Modified, true, d->Synthetic ? c->MovedName : c->IsoName, su));
            else if (c->IsDir)
                Append(data, Record(c->IsoLba, 0, c->Modified, false, c->IsoName, su));
            else
                Append(data, Record(c->Size ? c->DataLba : 0, static_cast<uint32_t>(c->Size), c->Modified, false,
                                    c->IsoName + ";1", su));
        }
        PadSectors(data);
        return data;
    }

    std::string JolietDirectory(const Entry* d)
    {
        std::string data;
        const Entry* parent = d == &FRoot ? d : d->Parent;
        Append(data, Record(d->JolietLba, d->JolietBytes, d->Modified, true, std::string(1, '\0'), {}));
        Append(data, Record(parent->JolietLba, parent->JolietBytes, parent->Modified, true, std::string(1, '\1'), {}));
        for (const Entry* c : d->JolietChildren) {
            if (c->IsDir)
                Append(data, Record(c->JolietLba, c->JolietBytes, c->Modified, true, Ucs2(c->JolietName), {}));
            else
                Append(data, Record(c->Size ? c->DataLba : 0, static_cast<uint32_t>(c->Size), c->Modified, false,
                                    Ucs2(c->JolietName), {}));
        }
        PadSectors(data);
        return data;
    }

    std::string PathTable(const std::vector<Entry*>& dirs, bool iso, bool bigEndian) const
    {
        std::string t;
        for (const Entry* d : dirs) {
            std::string id = d == &FRoot ? std::string(1, '\0')
                             : iso         ? (d->IsoParent->Synthetic ? d->MovedName : d->IsoName)
                                           : Ucs2(d->JolietName);
            const Entry* parent = d == &FRoot ? d : iso ? d->IsoParent : d->Parent;
            uint8_t head[8] = {static_cast<uint8_t>(id.size()), 0};
            uint32_t lba = iso ? d->IsoLba : d->JolietLba;
            uint16_t number = iso ? parent->IsoNumber : parent->JolietNumber;
            if (bigEndian) {
                PutBE32(head + 2, lba);
                PutBE16(head + 6, number);
            } else {
                PutLE32(head + 2, lba);
                PutLE16(head + 6, number);
            }
            t.append(reinterpret_cast<char*>(head), 8);
            t += id;
            if (id.size() % 2)
                t += '\0';
        }
        return t;
    }

    // ---- UDF ---------------------------------------------------------------------------------

    uint32_t Rel(uint32_t lba) const { return lba - PartitionStart; }

    static void PutLongAd(uint8_t* p, uint32_t length, uint32_t block, uint32_t uniqueId)
    {
        PutLE32(p, length);
        PutLE32(p + 4, block);
        PutLE16(p + 8, 0);
        PutLE32(p + 12, uniqueId); // implementation use: the UDF unique id in bytes 2 to 5
    }

    std::string FileIds(const Entry* d) const
    {
        std::string data;
        auto add = [&](const Entry* target, uint8_t characteristics, const std::string& name) {
            size_t length = (38 + name.size() + 3) / 4 * 4;
            std::string fid(length, '\0');
            uint8_t* p = reinterpret_cast<uint8_t*>(fid.data());
            PutLE16(p + 16, 1);
            p[18] = characteristics;
            p[19] = static_cast<uint8_t>(name.size());
            PutLongAd(p + 20, SectorSize, Rel(target->UdfEntryLba), static_cast<uint32_t>(target->UniqueId));
            PutText(p + 38, name);
            uint32_t location = Rel(d->UdfDataLba) + static_cast<uint32_t>(data.size() / SectorSize);
            udf::PutTag(p, udf::TagFileId, location, length);
            data += fid;
        };
        add(d == &FRoot ? d : d->Parent, 0x0A, "");
        for (auto& c : d->Children)
            add(c.get(), c->IsDir ? 0x02 : 0x00, udf::Compress(c->UdfName));
        return data;
    }

    static uint32_t Permissions(uint32_t mode)
    {
        uint32_t p = 0;
        for (int who = 0; who < 3; ++who) {
            uint32_t bits = (mode >> (3 * who)) & 7; // other, group, owner
            uint32_t udf = (bits & 1 ? 1 : 0) | (bits & 2 ? 2 : 0) | (bits & 4 ? 4 : 0);
            if (who == 2 && (bits & 2))
                udf |= 8 | 16;
            p |= udf << (5 * who);
        }
        return p;
    }

    void FileEntry(uint8_t* b, const Entry* e) const
    {
        std::fill(b, b + SectorSize, uint8_t(0));
        // ICB tag: strategy 4, one entry, file type folder (4) or file (5), short allocation descriptors.
        PutLE16(b + 18, 4);
        PutLE16(b + 22, 1);
        b[27] = e->IsDir ? 4 : 5;
        PutLE32(b + 36, e->Uid);
        PutLE32(b + 40, e->Gid);
        PutLE32(b + 44, Permissions(e->Mode));
        PutLE16(b + 48, 1 + (e->IsDir ? e->SubDirs : 0));
        uint64_t length = e->IsDir ? e->UdfDataBytes : e->Size;
        uint32_t start = e->IsDir ? e->UdfDataLba : e->DataLba;
        PutLE64(b + 56, length);
        PutLE64(b + 64, Sectors(length));
        PutUdfTime(b + 72, e->Accessed);
        PutUdfTime(b + 84, e->Modified);
        PutUdfTime(b + 96, e->Changed);
        PutLE32(b + 108, 1);
        udf::PutRegid(b + 128, "*Quentara mkisofs", udf::ImplSuffix());
        PutLE64(b + 160, e->UniqueId);
        size_t ads = 0;
        for (uint64_t done = 0; done < length; ads += 8) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length - done, MaxUdfExtent));
            PutLE32(b + 176 + ads, n);
            PutLE32(b + 180 + ads, Rel(start) + static_cast<uint32_t>(done / SectorSize));
            done += n;
        }
        PutLE32(b + 172, static_cast<uint32_t>(ads));
        udf::PutTag(b, udf::TagFileEntry, Rel(e->UdfEntryLba), 176 + ads);
    }

    std::u16string LabelWide() const { return Utf8ToWide(FOptions.Label); }

    void VolumeDescriptors(std::vector<uint8_t>& vds, uint32_t at) const
    {
        vds.assign(16 * SectorSize, 0);
        uint8_t* d = vds.data();
        std::u16string label = LabelWide();
        // Primary volume descriptor.
        PutLE32(d + 16, 0);
        PutLE32(d + 20, 0);
        udf::PutDString(d + 24, 32, label);
        PutLE16(d + 56, 1);
        PutLE16(d + 58, 1);
        PutLE16(d + 60, 2);
        PutLE16(d + 62, 2);
        PutLE32(d + 64, 1);
        PutLE32(d + 68, 1);
        udf::PutDString(d + 72, 128, FVolumeSet);
        udf::PutCharspec(d + 200);
        udf::PutCharspec(d + 264);
        udf::PutRegid(d + 344, "*Quentara mkisofs", udf::ImplSuffix());
        PutUdfTime(d + 376, FNow);
        udf::PutRegid(d + 388, "*Quentara mkisofs", udf::ImplSuffix());
        udf::PutTag(d, udf::TagPrimaryVolume, at, 512);
        // Implementation use volume descriptor (logical volume information).
        d += SectorSize;
        PutLE32(d + 16, 1);
        udf::PutRegid(d + 20, "*UDF LV Info", udf::UdfSuffix());
        udf::PutCharspec(d + 52);
        udf::PutDString(d + 116, 128, label);
        udf::PutRegid(d + 352, "*Quentara mkisofs", udf::ImplSuffix());
        udf::PutTag(d, udf::TagImplUse, at + 1, 512);
        // Partition descriptor: read-only, from the sector after the anchor to the closing anchor.
        d += SectorSize;
        PutLE32(d + 16, 2);
        PutLE16(d + 20, 1);
        PutLE16(d + 22, 0);
        udf::PutRegid(d + 24, "+NSR02");
        PutLE32(d + 184, 1);
        PutLE32(d + 188, PartitionStart);
        PutLE32(d + 192, FPartitionLength);
        udf::PutRegid(d + 196, "*Quentara mkisofs", udf::ImplSuffix());
        udf::PutTag(d, udf::TagPartition, at + 2, 512);
        // Logical volume descriptor with one type 1 partition map.
        d += SectorSize;
        PutLE32(d + 16, 3);
        udf::PutCharspec(d + 20);
        udf::PutDString(d + 84, 128, label);
        PutLE32(d + 212, SectorSize);
        udf::PutRegid(d + 216, "*OSTA UDF Compliant", udf::UdfSuffix());
        PutLongAd(d + 248, SectorSize, Rel(FFileSetLba), 0); // the file set descriptor
        PutLE32(d + 264, 6);
        PutLE32(d + 268, 1);
        udf::PutRegid(d + 272, "*Quentara mkisofs", udf::ImplSuffix());
        PutLE32(d + 432, 2 * SectorSize);
        PutLE32(d + 436, IntegrityLba);
        d[440] = 1;
        d[441] = 6;
        PutLE16(d + 442, 1);
        PutLE16(d + 444, 0);
        udf::PutTag(d, udf::TagLogicalVolume, at + 3, 446);
        // Unallocated space descriptor: none.
        d += SectorSize;
        PutLE32(d + 16, 4);
        udf::PutTag(d, udf::TagUnallocated, at + 4, 24);
        d += SectorSize;
        udf::PutTag(d, udf::TagTerminating, at + 5, 512);
    }

    void IntegrityDescriptors(uint8_t* d) const
    {
        std::fill(d, d + 2 * SectorSize, uint8_t(0));
        PutUdfTime(d + 16, FNow);
        PutLE32(d + 28, 1); // closed
        PutLE64(d + 40, FNextUniqueId);
        PutLE32(d + 72, 1);
        PutLE32(d + 76, 46);
        PutLE32(d + 80, 0);                // free space
        PutLE32(d + 84, FPartitionLength); // size
        udf::PutRegid(d + 88, "*Quentara mkisofs", udf::ImplSuffix());
        PutLE32(d + 120, static_cast<uint32_t>(FFiles.size()));
        PutLE32(d + 124, static_cast<uint32_t>(FDirs.size()));
        PutLE16(d + 128, 0x0102);
        PutLE16(d + 130, 0x0102);
        PutLE16(d + 132, 0x0102);
        udf::PutTag(d, udf::TagIntegrity, IntegrityLba, 134);
        udf::PutTag(d + SectorSize, udf::TagTerminating, IntegrityLba + 1, 512);
    }

    void FileSet(uint8_t* d) const
    {
        std::fill(d, d + 2 * SectorSize, uint8_t(0));
        PutUdfTime(d + 16, FNow);
        PutLE16(d + 28, 3);
        PutLE16(d + 30, 3);
        PutLE32(d + 32, 1);
        PutLE32(d + 36, 1);
        udf::PutCharspec(d + 48);
        udf::PutDString(d + 112, 128, LabelWide());
        udf::PutCharspec(d + 240);
        udf::PutDString(d + 304, 32, LabelWide());
        PutLongAd(d + 400, SectorSize, Rel(FRoot.UdfEntryLba), 0);
        udf::PutRegid(d + 416, "*OSTA UDF Compliant", udf::UdfSuffix());
        udf::PutTag(d, udf::TagFileSet, Rel(FFileSetLba), 512);
        udf::PutTag(d + SectorSize, udf::TagTerminating, Rel(FFileSetLba) + 1, 512);
    }

    static void Anchor(uint8_t* d, uint32_t at)
    {
        std::fill(d, d + SectorSize, uint8_t(0));
        PutLE32(d + 16, 16 * SectorSize);
        PutLE32(d + 20, MainVds);
        PutLE32(d + 24, 16 * SectorSize);
        PutLE32(d + 28, ReserveVds);
        udf::PutTag(d, udf::TagAnchor, at, 512);
    }

    // ---- ISO 9660 volume descriptors ---------------------------------------------------------

    void VolumeDescriptor(uint8_t* d, bool joliet) const
    {
        std::fill(d, d + SectorSize, uint8_t(0));
        d[0] = joliet ? 2 : 1;
        PutText(d + 1, "CD001");
        d[6] = 1;
        auto text = [&](uint8_t* p, size_t field, const std::string& ascii) {
            if (!joliet) {
                PutPadded(p, field, ascii);
                return;
            }
            std::u16string w(ascii.begin(), ascii.end());
            for (size_t i = 0; i + 1 < field; i += 2) {
                char16_t c = i / 2 < w.size() ? w[i / 2] : u' ';
                PutBE16(p + i, c);
            }
        };
        text(d + 8, 32, "");
        if (joliet) {
            std::u16string label = LabelWide();
            if (label.size() > 16)
                label.resize(label.size() > 16 && label[15] >= 0xD800 && label[15] <= 0xDBFF ? 15 : 16);
            for (size_t i = 0; i < 16; ++i)
                PutBE16(d + 40 + 2 * i, i < label.size() ? label[i] : u' ');
            PutText(d + 88, "%/E");
        } else {
            std::string label;
            for (char16_t c : LabelWide())
                if (!(c >= 0xDC00 && c <= 0xDFFF))
                    label += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '_';
            PutPadded(d + 40, 32, label);
        }
        PutBoth32(d + 80, FTotalSectors);
        PutBoth16(d + 120, 1);
        PutBoth16(d + 124, 1);
        PutBoth16(d + 128, SectorSize);
        PutBoth32(d + 132, static_cast<uint32_t>(joliet ? FJolietTableBytes : FIsoTableBytes));
        PutLE32(d + 140, joliet ? FJolietTableL : FIsoTableL);
        PutBE32(d + 148, joliet ? FJolietTableM : FIsoTableM);
        uint8_t* r = d + 156;
        r[0] = 34;
        PutBoth32(r + 2, joliet ? FRoot.JolietLba : FRoot.IsoLba);
        PutBoth32(r + 10, joliet ? FRoot.JolietBytes : FRoot.IsoBytes);
        PutIsoTime7(r + 18, FRoot.Modified);
        r[25] = 2;
        PutBoth16(r + 28, 1);
        r[32] = 1;
        text(d + 190, 128, "");
        text(d + 318, 128, "");
        text(d + 446, 128, "");
        text(d + 574, 128, "QUENTARA MKISOFS");
        text(d + 702, 37, "");
        text(d + 739, 37, "");
        text(d + 776, 37, "");
        PutIsoTime17(d + 813, FNow);
        PutIsoTime17(d + 830, FNow);
        std::fill(d + 847, d + 863, uint8_t('0'));
        std::fill(d + 864, d + 880, uint8_t('0'));
        d[881] = 1;
    }

    // ---- Layout and writing ------------------------------------------------------------------

    void Layout()
    {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        FNow.Seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
        FNow.Nanos = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() % 1000000000);
        if (FRoot.Modified.Seconds == 0)
            FRoot.Modified = FRoot.Accessed = FRoot.Changed = FNow;
        char set[17];
        std::snprintf(set, sizeof set, "%08X%08X", static_cast<unsigned>(FNow.Seconds),
                      static_cast<unsigned>(FNow.Nanos ^ 0x51A7E5u));
        FVolumeSet = std::u16string(set, set + 16);

        uint32_t lba = PartitionStart;
        FIsoTableBytes = PathTable(FIsoDirs, true, false).size();
        FIsoTableL = lba;
        lba += Sectors(FIsoTableBytes);
        FIsoTableM = lba;
        lba += Sectors(FIsoTableBytes);
        if (FOptions.Joliet) {
            FJolietTableBytes = PathTable(FJolietDirs, false, false).size();
            FJolietTableL = lba;
            lba += Sectors(FJolietTableBytes);
            FJolietTableM = lba;
            lba += Sectors(FJolietTableBytes);
        }
        // Sizes do not depend on addresses: measure, then place.
        FCe.Reset(0);
        for (Entry* d : FIsoDirs)
            d->IsoBytes = static_cast<uint32_t>(IsoDirectory(d).size());
        for (Entry* d : FIsoDirs) {
            d->IsoLba = lba;
            lba += Sectors(d->IsoBytes);
        }
        FCeLba = lba;
        lba += FCe.Blocks();
        if (FOptions.Joliet) {
            for (Entry* d : FJolietDirs)
                d->JolietBytes = static_cast<uint32_t>(JolietDirectory(d).size());
            for (Entry* d : FJolietDirs) {
                d->JolietLba = lba;
                lba += Sectors(d->JolietBytes);
            }
        }
        if (FOptions.Udf) {
            // UDF's own structures follow the ISO 9660 and Joliet ones, so that they and the file data
            // end right before the closing anchor.
            FFileSetLba = lba;
            lba += 2; // file set descriptor and its terminator
            uint64_t unique = 16;
            for (Entry* d : FDirs) {
                d->UniqueId = d == &FRoot ? 0 : unique++;
                for (auto& c : d->Children)
                    if (!c->IsDir)
                        c->UniqueId = unique++;
            }
            FNextUniqueId = unique;
            for (Entry* d : FDirs) {
                d->UdfEntryLba = lba++;
                d->UdfDataBytes = static_cast<uint32_t>(FileIds(d).size());
                d->UdfDataLba = lba;
                lba += Sectors(d->UdfDataBytes);
            }
            for (Entry* f : FFiles)
                f->UdfEntryLba = lba++;
        }
        for (Entry* f : FFiles) {
            if (f->Size == 0)
                continue;
            f->DataLba = lba;
            lba += Sectors(f->Size);
        }
        FDataEnd = lba;
        FTotalSectors = lba + (FOptions.Udf ? 1 : 0);
        FPartitionLength = FDataEnd - PartitionStart;
    }

    void At(Writer& w, uint32_t lba)
    {
        if (w.Lba() != lba || w.Position() % SectorSize)
            w.Fail("internal layout error at sector " + std::to_string(w.Lba()));
    }

    void WriteImage(Writer& w)
    {
        std::vector<uint8_t> sector(2 * SectorSize);
        w.ZerosTo(16);
        VolumeDescriptor(sector.data(), false);
        w.Put(sector.data(), SectorSize);
        if (FOptions.Joliet) {
            VolumeDescriptor(sector.data(), true);
            w.Put(sector.data(), SectorSize);
        }
        std::fill(sector.begin(), sector.end(), uint8_t(0));
        sector[0] = 255;
        PutText(sector.data() + 1, "CD001");
        sector[6] = 1;
        w.Put(sector.data(), SectorSize);
        if (FOptions.Udf) {
            for (const char* id : {"BEA01", "NSR02", "TEA01"}) {
                std::fill(sector.begin(), sector.end(), uint8_t(0));
                PutText(sector.data() + 1, id);
                sector[6] = 1;
                w.Put(sector.data(), SectorSize);
            }
            std::vector<uint8_t> vds;
            w.ZerosTo(MainVds);
            VolumeDescriptors(vds, MainVds);
            w.Put(vds.data(), vds.size());
            VolumeDescriptors(vds, ReserveVds);
            w.Put(vds.data(), vds.size());
            At(w, IntegrityLba);
            IntegrityDescriptors(sector.data());
            w.Put(sector.data(), 2 * SectorSize);
            w.ZerosTo(AnchorLba);
            Anchor(sector.data(), AnchorLba);
            w.Put(sector.data(), SectorSize);
        }
        w.ZerosTo(FIsoTableL);
        auto table = [&](const std::vector<Entry*>& dirs, bool iso, uint32_t l, uint32_t m) {
            At(w, l);
            std::string t = PathTable(dirs, iso, false);
            w.Put(t.data(), t.size());
            w.PadSector();
            At(w, m);
            t = PathTable(dirs, iso, true);
            w.Put(t.data(), t.size());
            w.PadSector();
        };
        table(FIsoDirs, true, FIsoTableL, FIsoTableM);
        if (FOptions.Joliet)
            table(FJolietDirs, false, FJolietTableL, FJolietTableM);
        FCe.Reset(FCeLba);
        for (Entry* d : FIsoDirs) {
            At(w, d->IsoLba);
            std::string data = IsoDirectory(d);
            w.Put(data.data(), data.size());
        }
        At(w, FCeLba);
        w.Put(FCe.Data().data(), FCe.Data().size());
        if (FOptions.Joliet) {
            for (Entry* d : FJolietDirs) {
                At(w, d->JolietLba);
                std::string data = JolietDirectory(d);
                w.Put(data.data(), data.size());
            }
        }
        if (FOptions.Udf) {
            At(w, FFileSetLba);
            FileSet(sector.data());
            w.Put(sector.data(), 2 * SectorSize);
            for (Entry* d : FDirs) {
                At(w, d->UdfEntryLba);
                FileEntry(sector.data(), d);
                w.Put(sector.data(), SectorSize);
                std::string ids = FileIds(d);
                w.Put(ids.data(), ids.size());
                w.PadSector();
            }
            for (Entry* f : FFiles) {
                At(w, f->UdfEntryLba);
                FileEntry(sector.data(), f);
                w.Put(sector.data(), SectorSize);
            }
        }
        for (Entry* f : FFiles) {
            if (w.Failed())
                return;
            if (f->Size == 0)
                continue;
            At(w, f->DataLba);
            CopyFile(w, f);
        }
        At(w, FDataEnd);
        if (FOptions.Udf) {
            Anchor(sector.data(), FDataEnd);
            w.Put(sector.data(), SectorSize);
        }
    }

    void CopyFile(Writer& w, const Entry* f)
    {
        std::string error;
        std::unique_ptr<Reader> reader = FHost.Open(*f, error);
        if (!reader) {
            w.Fail(PathOf(f) + ": " + error);
            return;
        }
        uint64_t left = f->Size;
        while (left > 0 && !w.Failed()) {
            size_t room;
            uint8_t* space = w.Space(room);
            size_t want = static_cast<size_t>(std::min<uint64_t>(room, left));
            int64_t got = reader->Read(space, want, error);
            if (got < 0) {
                w.Fail(PathOf(f) + ": " + error);
                return;
            }
            if (got == 0) {
                w.Fail(PathOf(f) + ": the file got shorter while the image was written");
                return;
            }
            w.Commit(static_cast<size_t>(got));
            left -= static_cast<uint64_t>(got);
        }
        w.PadSector();
    }

    const Options& FOptions;
    Host& FHost;
    Sink& FSink;
    Entry FRoot;
    std::unique_ptr<Entry> FMoved;
    std::vector<Entry*> FDirs, FFiles, FIsoDirs, FJolietDirs;
    ContinuationAreas FCe;
    Time FNow;
    std::u16string FVolumeSet;
    uint64_t FNextUniqueId = 16;
    size_t FIsoTableBytes = 0, FJolietTableBytes = 0;
    uint32_t FIsoTableL = 0, FIsoTableM = 0, FJolietTableL = 0, FJolietTableM = 0;
    uint32_t FFileSetLba = PartitionStart, FCeLba = 0, FDataEnd = 0, FTotalSectors = 0, FPartitionLength = 0;
};

} // namespace

int BuildImage(const Options& options, Host& host, Target& target, Sink& sink)
{
    int result = 1;
    try {
        Builder builder(options, host, sink);
        result = builder.Run(target);
    } catch (const std::bad_alloc&) {
        sink.Line("mkisofs: out of memory");
        result = 1;
    }
    if (result != 0)
        target.Abort();
    return result;
}

} // namespace iso
