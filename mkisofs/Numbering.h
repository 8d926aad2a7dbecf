// Names made unique with a counter, in time linear in the number of names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace iso {

// A clashing name gets the smallest counter whose candidate is free, as trying 1, 2, 3... would
// give. The candidates of a d-digit counter n are prefix + n + suffix, where the prefix and suffix
// depend on d only (the name is cut to make room for the digits). A cursor per (prefix, suffix, d)
// keeps how far the counters are known to be taken (names are never given back), so names that
// share a stem don't try the same candidates again: thousands of files that meet once cut cost
// one candidate each instead of one per earlier file.
//
// The names are held by reference: a name passed to Claim must stay as it is while the numbering
// is in use (the entries' own name fields are); the numbered names are kept here.
template <typename S>
class Numbering {
public:
    using Char = typename S::value_type;
    using View = std::basic_string_view<Char>;

    void Reserve(size_t names) { FTaken.reserve(names); }

    // True when 'name' was free (it is taken now).
    bool Claim(const S& name) { return FTaken.insert(View(name)).second; }

    // 'parts(d)' gives {prefix, suffix} for counters of d digits.
    template <typename Parts>
    S Number(Parts parts)
    {
        uint64_t low = 1;
        for (Char digits = 1;; ++digits, low *= 10) {
            std::pair<S, S> p = parts(size_t(digits));
            S key = p.first;
            key += Char(0);
            key += p.second;
            key += digits;
            uint64_t& n = FCursors.try_emplace(std::move(key), low).first->second;
            for (; n < low * 10; ++n) {
                S candidate = p.first;
                for (char c : std::to_string(n))
                    candidate += Char(c);
                candidate += p.second;
                if (!FTaken.count(View(candidate))) {
                    ++n;
                    FTaken.insert(View(FNumbered.emplace_back(std::move(candidate))));
                    return FNumbered.back();
                }
            }
        }
    }

private:
    std::unordered_set<View> FTaken;
    std::deque<S> FNumbered; // stays in place as it grows
    std::unordered_map<S, uint64_t> FCursors;
};

} // namespace iso
