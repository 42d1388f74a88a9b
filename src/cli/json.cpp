#include "cli/json.h"

#include <cstdio>

#include "text/utf8.h"

namespace ps::cli {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        const std::size_t length = utf8SequenceLength(text, i);
        // Control characters (C0, DEL and C1) are escaped so that no terminal acts on them.
        unsigned control = c < 0x20 || c == 0x7F || (length == 0 && c < 0xA0) ? c : 0x100;
        if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            control = static_cast<unsigned char>(text[i + 1]);
        }
        if (control < 0x100) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", control);
            out += buffer;
            i += length == 0 ? 0 : length - 1;
        } else if (length > 0) {
            out.append(text.substr(i, length));
            i += length - 1;
        } else {
            // Not UTF-8: a byte of a file or name of an earlier version, ISO-8859-1.
            out += latin1ToUtf8(text.substr(i, 1));
        }
    }
    out += '"';
    return out;
}

}  // namespace ps::cli
