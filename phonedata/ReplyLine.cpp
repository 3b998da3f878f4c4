#include "phonedata/ReplyLine.h"

#include <charconv>

namespace korvane::phonedata {

namespace {

bool IsNumber(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<long long> ReplyFields::Number(std::size_t i) const {
    if (i >= Fields.size() || !IsNumber(Fields[i])) return std::nullopt;
    long long value = 0;
    const auto& f = Fields[i];
    std::from_chars(f.data(), f.data() + f.size(), value);
    return value;
}

ParsedReply ParseReplyLine(std::string_view line, std::string_view prefix, std::string_view pattern) {
    ParsedReply parsed;
    if (line.substr(0, prefix.size()) != prefix || line.size() < prefix.size() + 1 || line[prefix.size()] != ':') {
        parsed.Error = "not a " + std::string(prefix) + " line";
        return parsed;
    }
    std::string_view rest = Trimmed(line.substr(prefix.size() + 1));
    const bool more = !pattern.empty() && pattern.back() == '*';
    if (more) pattern.remove_suffix(1);

    ReplyFields fields;
    std::size_t pos = 0;
    bool first = true;
    while (first || pos <= rest.size()) {
        first = false;
        // One field: a quoted string runs to its closing quote (commas inside
        // it are text), a parenthesised list to its closing bracket.
        std::string field;
        bool quoted = false;
        while (pos < rest.size() && rest[pos] == ' ') ++pos;
        if (pos < rest.size() && rest[pos] == '"') {
            const auto close = rest.find('"', pos + 1);
            if (close == std::string_view::npos) {
                parsed.Error = "a quoted field without its closing quote";
                return parsed;
            }
            field = std::string(rest.substr(pos + 1, close - pos - 1));
            quoted = true;
            pos = close + 1;
            while (pos < rest.size() && rest[pos] == ' ') ++pos;
            if (pos < rest.size() && rest[pos] != ',') {
                parsed.Error = "text after a quoted field";
                return parsed;
            }
        } else {
            std::size_t end = pos;
            int depth = 0;
            while (end < rest.size() && (depth > 0 || rest[end] != ',')) {
                if (rest[end] == '(') ++depth;
                if (rest[end] == ')' && depth > 0) --depth;
                ++end;
            }
            field = std::string(Trimmed(rest.substr(pos, end - pos)));
            pos = end;
        }
        fields.Fields.push_back(std::move(field));
        fields.Quoted.push_back(quoted);
        if (pos >= rest.size()) break;
        ++pos;                     // the comma
        if (pos == rest.size()) {  // a trailing comma: one more, empty field
            fields.Fields.emplace_back();
            fields.Quoted.push_back(false);
            break;
        }
    }

    if (fields.Size() < pattern.size()) {
        parsed.Error =
            std::to_string(fields.Size()) + " fields where " + std::to_string(pattern.size()) + " were expected";
        return parsed;
    }
    if (fields.Size() > pattern.size() && !more) {
        parsed.Error =
            std::to_string(fields.Size()) + " fields where " + std::to_string(pattern.size()) + " were expected";
        return parsed;
    }
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const std::string& f = fields.Fields[i];
        switch (pattern[i]) {
            case 'n':
                if (!f.empty() && (fields.Quoted[i] || !IsNumber(f))) {
                    parsed.Error = "field " + std::to_string(i + 1) + " is no number";
                    return parsed;
                }
                break;
            case 's':
                if (!fields.Quoted[i] && f.find('"') != std::string::npos) {
                    parsed.Error = "field " + std::to_string(i + 1) + " is a broken string";
                    return parsed;
                }
                break;
            default:
                break;
        }
    }
    parsed.Value = std::move(fields);
    return parsed;
}

std::optional<std::pair<long long, long long>> ParseRange(std::string_view field) {
    field = Trimmed(field);
    if (!field.empty() && field.front() == '(') {
        if (field.back() != ')') return std::nullopt;
        field = Trimmed(field.substr(1, field.size() - 2));
    }
    const auto dash = field.find('-', 1);
    const std::string_view low = Trimmed(dash == std::string_view::npos ? field : field.substr(0, dash));
    const std::string_view high = Trimmed(dash == std::string_view::npos ? field : field.substr(dash + 1));
    if (!IsNumber(low) || !IsNumber(high)) return std::nullopt;
    long long a = 0;
    long long b = 0;
    std::from_chars(low.data(), low.data() + low.size(), a);
    std::from_chars(high.data(), high.data() + high.size(), b);
    if (a > b) return std::nullopt;
    return std::make_pair(a, b);
}

std::vector<std::string> ParseQuotedList(std::string_view text) {
    std::vector<std::string> items;
    const auto open = text.find('(');
    std::string_view list = text;
    if (open != std::string_view::npos) {
        const auto close = text.find(')', open);
        list = text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    }
    std::size_t pos = 0;
    while ((pos = list.find('"', pos)) != std::string_view::npos) {
        const auto close = list.find('"', pos + 1);
        if (close == std::string_view::npos) break;
        items.emplace_back(list.substr(pos + 1, close - pos - 1));
        pos = close + 1;
    }
    return items;
}

}  // namespace korvane::phonedata
