#include "Res.h"

WideString FormatMessageText(std::u16string_view text, std::u16string_view name)
{
    WideString out;
    out.reserve(text.size() + name.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size()) {
            if (text[i + 1] == u's') {
                out += name;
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
