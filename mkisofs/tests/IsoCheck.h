// Helpers of the image tests: fixtures on disk, running commands, and a folder tree as readers
// give it back (names, kinds, sizes, contents, modification times).
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace isotest {

namespace fs = std::filesystem;

struct Result {
    // Stays -1 when the command can't be started, and Shell also sets -1 when it ends by a signal
    // instead of exiting.
    int Code = -1;
    std::string Out; // standard output and error together
};

inline std::string Quote(const std::string& s)
{
    std::string q = "'";
    // Inside single quotes the shell takes everything literally but the quote itself, so each one
    // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline Result Shell(const std::string& command)
{
    Result r;
    // The parentheses make one subshell of the command, so the redirection covers every part of a
    // list such as "a; b" and not just the last.
    FILE* p = popen(("(" + command + ") 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[65536];
    size_t n;
    // Output is drained to its end before pclose waits, or a command that fills the pipe would
    // block.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.Out.append(buf, n);
    int status = pclose(p);
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline fs::path FreshDir(const std::string& name)
{
    fs::path dir = fs::path(QU_BINARY_DIR) / "mkisofs" / "test-data" / name;
    // Folders left without write or search permission would stop rm from emptying them, so the
    // owner's rights come back first.
    Shell("chmod -R u+rwx " + Quote(dir.string()) + " 2>/dev/null; rm -rf " + Quote(dir.string()));
    fs::create_directories(dir);
    return dir;
}

inline void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    // The unnamed stream is closed at the end of this statement, so the bytes are written out
    // before a caller sets the file's time.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that can't be opened gives an empty string, the same as an empty file.
inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The same seed gives the same bytes on each run, as unsigned arithmetic wraps. Seed 1 becomes
// 1103527590 (0x41C67EA6), and bits 16 to 23 give the first byte, 0xC6.
inline std::string Pseudo(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

inline void SetTime(const fs::path& path, int64_t seconds)
{
    struct timespec ts[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

// Every entry below 'root' gets its own whole-second time, children before their folders.
inline void StampTimes(const fs::path& root, int64_t base)
{
    std::vector<fs::path> all;
    for (auto& e : fs::recursive_directory_iterator(root))
        all.push_back(e.path());
    // A folder's path is a prefix of its children's and sorts before them, so the reversed order
    // puts children first. Sorting also makes the times independent of the order the file system
    // lists names in.
    std::sort(all.rbegin(), all.rend());
    int64_t i = 0;
    for (auto& p : all)
        SetTime(p, base + 3607 * ++i);
}

struct Item {
    char Kind = '?';
    uint64_t Size = 0;
    std::string Content;
    int64_t Mtime = 0;
    unsigned Mode = 0;
    bool operator==(const Item& o) const = default;
};

using Tree = std::map<std::string, Item>;

// The tree below 'root' (symbolic links as kind 'l'); 'skipTop' names top-level entries to ignore.
inline Tree Snapshot(const fs::path& root, const std::vector<std::string>& skipTop = {})
{
    Tree t;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        // For "a/b/c" this is "a"; without a slash, find gives npos and the whole name is taken.
        std::string top = rel.substr(0, rel.find('/'));
        if (std::find(skipTop.begin(), skipTop.end(), top) != skipTop.end()) {
            // Skipping the entry alone would still walk into the folder.
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        struct stat st;
        lstat(it->path().c_str(), &st);
        Item item;
        item.Kind = S_ISLNK(st.st_mode) ? 'l' : S_ISDIR(st.st_mode) ? 'd' : 'f';
        item.Mtime = st.st_mtim.tv_sec;
        item.Mode = st.st_mode & 07777;
        // Folders and links keep size 0 and no content, since their own sizes depend on the file
        // system.
        if (item.Kind == 'f') {
            item.Size = static_cast<uint64_t>(st.st_size);
            item.Content = ReadFile(it->path());
        }
        t[rel] = item;
    }
    return t;
}

// Differences as lines; empty when equal. Modes are compared only when 'modes' is set.
inline std::string Diff(const Tree& want, const Tree& got, bool modes)
{
    std::string out;
    for (auto& [path, w] : want) {
        auto it = got.find(path);
        if (it == got.end()) {
            out += "missing: " + path + "\n";
            continue;
        }
        const Item& g = it->second;
        // Content is compared only between entries of the same kind, so one difference isn't
        // reported twice.
        if (g.Kind != w.Kind)
            out += "kind differs: " + path + "\n";
        else if (g.Content != w.Content)
            out += "content differs: " + path + "\n";
        if (g.Mtime != w.Mtime)
            out += "time differs: " + path + " " + std::to_string(w.Mtime) + " vs " + std::to_string(g.Mtime) + "\n";
        if (modes && g.Mode != w.Mode)
            out += "mode differs: " + path + "\n";
    }
    // The first loop sees only wanted paths, so entries found just in 'got' need a pass of their
    // own.
    for (auto& [path, g] : got)
        if (!want.count(path))
            out += "extra: " + path + "\n";
    return out;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Empty lines are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b".
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace isotest
