#include "mkisofs/Prepare.h"

#include "mkisofs/Names.h"

#include <algorithm>
#include <deque>

namespace iso {

namespace {

constexpr int MaxIsoLevels = 8;
constexpr uint64_t SizeLimit = uint64_t(1) << 32;

// The Rock Ridge name of the relocation folder: libarchive knows that folder only as "rr_moved" or
// ".rr_moved", so the first of them that no entry of the input folder has, whatever its kind (a file
// of that name clashes with the folder for readers such as xorriso); a name that differs in case is
// another name. Empty when both are taken.
std::string RelocationName(const Entry& root)
{
    for (const char* name : {"rr_moved", ".rr_moved"})
        if (std::none_of(root.Children.begin(), root.Children.end(), [&](const auto& c) { return c->Name == name; }))
            return name;
    return {};
}

// Folders below level eight move to the relocation folder (level two), where they count from level three.
void PlaceIso(Volume& v, Entry* d, int level)
{
    for (auto& c : d->Children) {
        c->IsoParent = d;
        if (!c->IsDir)
            continue;
        if (level + 1 > MaxIsoLevels) {
            if (!v.Moved) {
                v.Moved = std::make_unique<Entry>();
                Entry& m = *v.Moved;
                m.IsDir = m.Synthetic = true;
                m.Name = RelocationName(v.Root);
                m.IsoName = "RR_MOVED";
                m.Mode = 0555;
                m.Modified = m.Accessed = m.Changed = v.Root.Modified;
                m.IsoParent = m.Parent = &v.Root;
            }
            c->IsoParent = v.Moved.get();
            c->Relocated = true;
            v.Moved->IsoChildren.push_back(c.get());
            PlaceIso(v, c.get(), 3);
        } else {
            PlaceIso(v, c.get(), level + 1);
        }
    }
}

// Breadth-first from 'top', children in identifier order, leaving out what lies below 'skip'.
std::vector<Entry*> TableOrder(Entry* top, bool iso, const Entry* skip = nullptr)
{
    std::vector<Entry*> out{top};
    for (size_t i = 0; i < out.size(); ++i) {
        Entry* d = out[i];
        for (Entry* c : iso ? d->IsoChildren : d->JolietChildren)
            if (c->IsDir && (!iso || c->IsoParent == d) && c != skip)
                out.push_back(c);
    }
    return out;
}

// Where the ISO 9660 folders' extents go. libarchive reads directories in extent order and joins
// a relocated folder to its place at the CL entry; the relocated folders below it must be joined
// while it still waits below the relocation folder, or they are lost. So the relocation folder and
// everything below it come right after the root: every CL entry among them is met before those of
// the first relocations, which are in the tree's own folders. Each part is in path table order,
// which keeps every folder after its parent (the reader goes only forwards), and which is the
// whole order when nothing is relocated.
std::vector<Entry*> ExtentOrder(Volume& v)
{
    if (!v.Moved)
        return v.IsoDirs;
    std::vector<Entry*> out = TableOrder(v.Moved.get(), true);
    std::vector<Entry*> rest = TableOrder(&v.Root, true, v.Moved.get());
    out.insert(out.begin(), rest.front());
    out.insert(out.end(), rest.begin() + 1, rest.end());
    return out;
}

// Folders in breadth-first order, children by name; files in the same order.
bool Order(Volume& v, const Options& options, Sink& sink)
{
    std::deque<Entry*> queue{&v.Root};
    while (!queue.empty()) {
        Entry* d = queue.front();
        queue.pop_front();
        v.Dirs.push_back(d);
        std::sort(d->Children.begin(), d->Children.end(),
                  [](const auto& a, const auto& b) { return a->Name < b->Name; });
        for (auto& c : d->Children) {
            c->Parent = d;
            if (options.Rationalize) {
                c->Uid = c->Gid = 0;
                c->Mode = c->IsDir || (c->Mode & 0111) ? 0555 : 0444;
            }
            if (c->IsDir) {
                ++d->SubDirs;
                queue.push_back(c.get());
            } else {
                if (c->Size >= SizeLimit) {
                    sink.Line("mkisofs: " + PathOf(c.get()) +
                              ": file is 4 GiB or larger, which this image format can't hold");
                    return false;
                }
                v.Files.push_back(c.get());
            }
        }
    }
    return true;
}

void Name(Volume& v, const Options& options)
{
    NameLimits limits;
    limits.LongIso = options.LongIso;
    limits.JolietChars = options.JolietLong ? 103 : 64;
    for (Entry* d : v.Dirs) {
        std::vector<Entry*> extra;
        if (d == &v.Root && v.Moved)
            extra.push_back(v.Moved.get());
        NameChildren(*d, limits, extra);
    }
    if (v.Moved)
        NameMoved(v.Moved->IsoChildren, options.LongIso);
    // libarchive takes the first folder of the root called "rr_moved" or ".rr_moved", in record
    // order, for the relocation folder: a user's folder of that name must not come before ours.
    if (v.Moved && options.RockRidge)
        for (auto& c : v.Root.Children)
            if (c->IsDir && (c->Name == "rr_moved" || c->Name == ".rr_moved") && c->IsoName < v.Moved->IsoName)
                std::swap(c->IsoName, v.Moved->IsoName);
    for (Entry* d : v.Dirs) {
        for (auto& c : d->Children) {
            d->IsoChildren.push_back(c.get());
            d->JolietChildren.push_back(c.get());
        }
        if (d == &v.Root && v.Moved)
            d->IsoChildren.push_back(v.Moved.get());
        std::sort(d->IsoChildren.begin(), d->IsoChildren.end(),
                  [](const Entry* a, const Entry* b) { return a->IsoName < b->IsoName; });
        std::sort(d->JolietChildren.begin(), d->JolietChildren.end(),
                  [](const Entry* a, const Entry* b) { return a->JolietName < b->JolietName; });
    }
    if (v.Moved)
        std::sort(v.Moved->IsoChildren.begin(), v.Moved->IsoChildren.end(),
                  [](const Entry* a, const Entry* b) { return a->MovedName < b->MovedName; });
}

} // namespace

bool PrepareTree(Volume& v, const Options& options, Host& host, Sink& sink)
{
    v.Root.IsDir = true;
    v.Root.Mode = 0755;
    if (!host.Scan(v.Root, sink) || !Order(v, options, sink))
        return false;
    PlaceIso(v, &v.Root, 1);
    if (v.Moved && v.Moved->Name.empty()) {
        if (options.RockRidge) {
            sink.Line("mkisofs: the input folder holds both rr_moved and .rr_moved; a tree this deep needs one of "
                      "those names for the folder its deepest folders move to");
            return false;
        }
        v.Moved->Name = "rr_moved"; // a name no view shows
    }
    Name(v, options);
    // ISO 9660 and Joliet folders in path table order.
    v.IsoDirs = TableOrder(&v.Root, true);
    v.JolietDirs = TableOrder(&v.Root, false);
    if (v.IsoDirs.size() > 65535 || v.JolietDirs.size() > 65535) {
        sink.Line("mkisofs: more than 65535 folders");
        return false;
    }
    for (size_t i = 0; i < v.IsoDirs.size(); ++i)
        v.IsoDirs[i]->IsoNumber = static_cast<uint16_t>(i + 1);
    for (size_t i = 0; i < v.JolietDirs.size(); ++i)
        v.JolietDirs[i]->JolietNumber = static_cast<uint16_t>(i + 1);
    v.IsoExtents = ExtentOrder(v);
    return true;
}

} // namespace iso
