#pragma once
// One parser for the information lines of AT replies ("+CPBR: 1,"123",129,
// "0418..."): the fields after the prefix read against a pattern of kinds.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::phonedata {

// The kinds of a pattern, one letter a field:
//   n  a number (digits, a leading minus allowed)
//   s  a quoted string (the quotes taken off); an unquoted one is taken too,
//      since some phones send names so
//   u  anything up to the next comma, as it stands (a range "(1-500)", a date)
//   *  at the end: any further fields, kept as they stand
// A field may be empty where the phone leaves it out ("+CMGL: 1,0,,23").
struct ReplyFields {
    std::vector<std::string> Fields;
    std::vector<bool> Quoted;  // per field: whether it came in quotes

    std::size_t Size() const { return Fields.size(); }
    const std::string& Text(std::size_t i) const { return Fields.at(i); }
    // A field as a number; nullopt when it is empty or no number.
    std::optional<long long> Number(std::size_t i) const;
};

struct ParsedReply {
    std::optional<ReplyFields> Value;
    std::string Error;  // why the line did not fit, when it did not
};

// Reads line against "PREFIX: " and the pattern.
ParsedReply ParseReplyLine(std::string_view line, std::string_view prefix, std::string_view pattern);

// "(1-500)" or "1-500" -> {1, 500}; "5" -> {5, 5}
std::optional<std::pair<long long, long long>> ParseRange(std::string_view field);

// The quoted strings of a list reply: ("ME","SM"),("ME") -> the first list, {"ME","SM"}
std::vector<std::string> ParseQuotedList(std::string_view text);

}  // namespace korvane::phonedata
