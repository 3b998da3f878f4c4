#include "app/ProgramOptions.h"

namespace korvane {

std::optional<Options> ParseOptions(const std::vector<std::string>& args) {
    Options options;
    if (args.empty()) return options;
    if (args[0] == "--emulate")
        options.Run = Mode::Emulate;
    else if (args[0] == "--demo")
        options.Run = Mode::Demo;
    else
        return std::nullopt;
    if (args.size() > 2) return std::nullopt;
    if (args.size() == 2) options.Folder = args[1];
    if (options.Run == Mode::Demo && options.Folder.empty()) options.Folder = "screenshots";
    return options;
}

std::string OneLogLine(const std::string& utf8) {
    std::string line;
    for (char c : utf8) line += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return line;
}

const char* DebugKind(TDebugType type) {
    return type == dtInfo ? "info" : "error";
}

}  // namespace korvane
