/*
 * Fills placeholders in a single pass, so a "%s" inside an inserted value is not expanded again.
 */
#include "dorvane/Res.h"

WideString FormatMessageText(std::u16string_view text, std::initializer_list<std::u16string_view> values)
{
    WideString out;
    auto next = values.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size()) {
            if (text[i + 1] == u's') {
                // With too few values the placeholder vanishes from the text; surplus values are
                // ignored.
                if (next != values.end())
                    out += *next++;
                ++i;
                continue;
            }
            if (text[i + 1] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}
