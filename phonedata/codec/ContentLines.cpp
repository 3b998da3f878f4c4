#include "phonedata/codec/ContentLines.h"

#include "phonedata/codec/Text.h"

namespace korvane::phonedata {

std::string EscapeText(std::string_view text) {
    std::string out;
    const std::string clean = CleanText(text);
    for (std::size_t i = 0; i < clean.size(); ++i) {
        const char c = clean[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case ',':
                out += "\\,";
                break;
            case ';':
                out += "\\;";
                break;
            case '\r':
                if (i + 1 < clean.size() && clean[i + 1] == '\n') ++i;
                out += "\\n";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += ' ';
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string UnescapeText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char next = text[++i];
        out.push_back(next == 'n' || next == 'N' ? '\n' : next);
    }
    return out;
}

std::string FoldLine(std::string_view line) {
    constexpr std::size_t kLimit = 75;
    std::string out;
    std::size_t room = kLimit;
    while (line.size() > room) {
        std::size_t cut = room;
        // Back off to the start of a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        if (cut == 0) cut = room;  // not UTF-8 at all: cut where the limit is
        out.append(line.substr(0, cut));
        out += "\r\n ";
        line.remove_prefix(cut);
        room = kLimit - 1;  // the continuation's leading space counts
    }
    out.append(line);
    out += "\r\n";
    return out;
}

std::vector<ContentLine> UnfoldLines(std::string_view file) {
    std::vector<ContentLine> lines;
    int number = 0;
    std::size_t at = 0;
    while (at < file.size()) {
        std::size_t end = file.find_first_of("\r\n", at);
        std::size_t next = end + 1;
        if (end == std::string_view::npos) {
            end = next = file.size();
        } else if (file[end] == '\r' && next < file.size() && file[next] == '\n') {
            ++next;
        }
        const std::string_view physical = file.substr(at, end - at);
        ++number;
        at = next;
        if (!physical.empty() && (physical[0] == ' ' || physical[0] == '\t') && !lines.empty()) {
            lines.back().Text.append(physical.substr(1));
            continue;
        }
        if (physical.empty()) continue;
        lines.push_back({std::string(physical), number});
    }
    return lines;
}

}  // namespace korvane::phonedata
