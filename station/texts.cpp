#include "station/texts.h"

#include <algorithm>

#include "res/string_table.h"

namespace station {

std::string Text(int id) {
    return hx::Utf16ToUtf8(hx::TableString(id));
}

std::string Format(int id, const std::vector<std::string>& args) {
    std::string text = Text(id);
    size_t from = 0;
    for (const std::string& a : args) {
        const size_t at = std::min(text.find("%s", from), text.find("%d", from));
        if (at == std::string::npos) break;
        text.replace(at, 2, a);
        from = at + a.size();
    }
    return text;
}

}  // namespace station
