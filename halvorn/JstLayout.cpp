#include "JstLayout.h"

#include <cmath>

int32_t TLineObj::GapExtra(int32_t index) const
{
    if (FGaps == 0)
        return 0;
    const int32_t base = FExtra / FGaps;
    const double frac = static_cast<double>(FExtra) / FGaps - base;
    if (index <= 0)
        return base;
    // Hands the remainder out evenly: gap i gets one more pixel where i * frac crosses an integer.
    return std::trunc(index * frac) > std::trunc((index - 1) * frac) ? base + 1 : base;
}

std::vector<TLineObj> BuildLines(const AnsiString& text, int32_t width, const TTextWidthFunc& textWidth)
{
    AnsiString s = text; // tabs are turned into spaces in this copy
    const int32_t n = static_cast<int32_t>(s.size());
    // Characters from..to, counting from 1; empty when to < from.
    auto part = [&](int32_t from, int32_t to) -> AnsiString {
        if (to > n)
            to = n;
        if (from < 1 || to < from)
            return {};
        return s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
    };

    std::vector<TLineObj> lines;
    int32_t from = 1;       // start of the current line
    int32_t i = 1;          // next character to examine
    int32_t count = -1;     // spaces seen in the current line, minus one
    int32_t lastSpace = 1;  // last space seen

    while (i < n) { // the last character is never examined
        char& c = s[static_cast<size_t>(i - 1)];
        if (c == '\t' || c == ' ') {
            c = ' ';
            ++count;
            lastSpace = i;
            ++i;
        } else if (c == '\r') {
            lines.emplace_back(part(from, i - 1), 0, 0);
            from = i + 1;
            if (from <= n && s[static_cast<size_t>(from - 1)] == '\n')
                ++from;
            i = from;
            count = -1;
        } else {
            ++i;
        }

        // One character beyond those examined must still fit.
        if (textWidth(part(from, i)) <= width)
            continue;

        AnsiString line = part(from, lastSpace - 1);
        if (!line.empty()) {
            // Break at the last space; it is dropped, the spaces inside share the rest of the width.
            const int32_t extra = width - textWidth(line);
            lines.emplace_back(std::move(line), extra, count);
            count = -1;
            from = lastSpace + 1;
            i = from;
        } else {
            // No space to break at: cut before the character that did not fit. A character too
            // wide on its own right after a hard break gets no empty line in front of it.
            if (i > from)
                lines.emplace_back(part(from, i - 1), 0, 0);
            count = -1;
            from = i;
        }
    }
    lines.emplace_back(part(from, i), 0, 0);
    return lines;
}

std::vector<int32_t> LineAdvances(const TLineObj& line, const int32_t* extents, int32_t fit)
{
    const AnsiString& text = line.LineText();
    if (fit > static_cast<int32_t>(text.size()))
        fit = static_cast<int32_t>(text.size());
    if (fit <= 0)
        return {};
    std::vector<int32_t> advances(static_cast<size_t>(fit));
    int32_t gap = 0; // gaps are counted from the right
    for (int32_t k = fit - 1; k >= 1; --k) {
        int32_t advance = extents[k] - extents[k - 1];
        if (text[static_cast<size_t>(k)] == ' ')
            advance += line.GapExtra(gap++);
        advances[static_cast<size_t>(k)] = advance;
    }
    advances[0] = extents[0];
    return advances;
}
