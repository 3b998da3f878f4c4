#include "app/ProgramOptions.h"

namespace korvane {

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error) {
    auto fail = [error](const std::string& reason) -> std::optional<Options> {
        if (error) *error = reason;
        return std::nullopt;
    };
    Options options;
    bool modeGiven = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> words;
    bool optionsEnd = false;
    bool traceFileNext = false;
    for (const std::string& arg : args) {
        if (!options.CommandLine.empty()) options.CommandLine += ' ';
        options.CommandLine += arg;
        if (traceFileNext) {
            options.TraceFile = arg;
            traceFileNext = false;
        } else if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            words.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--desktop") {
            options.Desktop = true;
        } else if (arg == "-v" || arg == "--verbose") {
            options.Verbose = true;
        } else if (arg == "--trace") {
            traceFileNext = true;
        } else if (arg.rfind("--trace=", 0) == 0) {
            options.TraceFile = arg.substr(8);
            if (options.TraceFile.empty()) return fail("--trace needs a file");
        } else if (arg == "--trace-data") {
            options.TraceData = true;
        } else if (arg == "--emulate" || arg == "--demo") {
            const Mode mode = arg == "--emulate" ? Mode::Emulate : Mode::Demo;
            if (modeGiven && options.Run != mode) return fail("--emulate and --demo exclude each other");
            options.Run = mode;
            modeGiven = true;
        } else {
            return fail("unknown option " + arg);
        }
    }
    // Help and version answer whatever else is on the line.
    if (help || version) {
        Options answer;
        answer.Run = help ? Mode::Help : Mode::Version;
        return answer;
    }
    if (traceFileNext) return fail("--trace needs a file");
    if (options.TraceData && options.TraceFile.empty()) return fail("--trace-data goes with --trace FILE");
    if (!words.empty() && !modeGiven) return fail("a folder is taken only after --emulate or --demo: " + words[0]);
    if (words.size() > 1) return fail("one folder at most: " + words[1]);
    if (!words.empty()) options.Folder = words[0];
    if (options.Run == Mode::Demo && options.Folder.empty()) options.Folder = "screenshots";
    return options;
}

std::string UsageLine(bool onLinux) {
    return std::string("usage: korvane ") + (onLinux ? "[--desktop] " : "") +
           "[-v] [--trace FILE [--trace-data]] [--language CODE]\n"
           "               [--emulate [PHONE_DIR] | --demo [SCREENSHOT_DIR]]\n";
}

std::string UsageText(bool onLinux) {
    std::string text = UsageLine(onLinux);
    text +=
        "       korvane --help | --version\n"
        "\n"
        "Shows a P2K phone on USB as the folders drives/a, drives/b and drives/c of the working folder\n"
        "(which must hold a drives folder) and uploads every file put there to the phone.\n"
        "\n";
    if (onLinux)
        text +=
            "  --desktop        work in $XDG_DATA_HOME/korvane (made with its drives folder where missing),\n"
            "                   as the menu entry starts it\n";
    text +=
        "  --emulate [DIR]  an emulated phone in place of the USB bus, plugged in as a modem a moment after\n"
        "                   start; its files are a sample tree, or the folder DIR with the volumes in a/, b/, c/\n"
        "                   and its contacts, messages and calendar in DIR/phone-data.txt when there is one\n"
        "  --demo [DIR]     the emulated phone's whole road, unattended, with screenshots in DIR\n"
        "                   (default: screenshots); exits 0 when the road completed\n"
        "  --language CODE  the language of the texts: ru or en (default: the system's)\n"
        "  -v, --verbose    print the phone's and the modem's debug events and every box and balloon\n"
        "                   as shown; without it only what went wrong and where the mirror is\n"
        "  --trace FILE     write every USB transfer and modem line to FILE as it happens (docs/TRACE.md);\n"
        "                   file contents, contacts, messages, calendar entries and the IMEI's serial\n"
        "                   number appear as their length and a hash unless --trace-data is given\n"
        "  --help           print this help\n"
        "  --version        print the version\n"
        "\n";
    text += onLinux
                ? "Quit in the tray icon's menu, closing the main window, Ctrl+C (SIGINT), SIGTERM, SIGHUP and the\n"
                  "end of the desktop session end the program as an unplug does: the\n"
                  "mirror and the drive letters go, and files that did not reach the phone are kept in\n"
                  "drives/не-скопировано.\n"
                  "With --emulate the tray icon's menu unplugs the phone and plugs it in again; so do the\n"
                  "signals SIGUSR1 (unplug) and SIGUSR2 (plug in as a modem), e.g. kill -USR1 PID.\n"
                : "Closing the main window ends the program as an unplug does: the mirror and the drive\n"
                  "letters go, and files that did not reach the phone are kept in drives\\не-скопировано.\n"
                  "With --emulate the tray icon's menu unplugs the phone and plugs it in again.\n";
    return text;
}

namespace {

// The number of bytes of the UTF-8 character at text[i] that a terminal
// shows as it is; 0 for a control character (C0, DEL, C1) or a byte that
// is no part of a UTF-8 character.
std::size_t ShownCharacter(const std::string& text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return 0;
    if (b < 0x80) return 1;
    const std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    std::uint32_t code = b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        code = code << 6 | (c & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    if (code >= 0x80 && code <= 0x9F) return 0;
    return length;
}

// The text with every line break as `breaks` gives it and every other
// control character, and any byte that is no UTF-8, escaped as `ls -b`
// writes them (\033): a name in a box or balloon, the user's or the
// phone's, cannot move the cursor, retitle the window or change colours.
template <typename Breaks>
std::string TerminalLine(const std::string& utf8, Breaks breaks) {
    std::string line;
    for (std::size_t i = 0; i < utf8.size();) {
        const char c = utf8[i];
        if (c == '\r' || c == '\n') {
            breaks(line, c);
            ++i;
        } else if (const std::size_t n = ShownCharacter(utf8, i)) {
            line.append(utf8, i, n);
            i += n;
        } else {
            const auto b = static_cast<unsigned char>(c);
            line += '\\';
            line += static_cast<char>('0' + (b >> 6));
            line += static_cast<char>('0' + ((b >> 3) & 7));
            line += static_cast<char>('0' + (b & 7));
            ++i;
        }
    }
    return line;
}

}  // namespace

std::string OneLogLine(const std::string& utf8) {
    return TerminalLine(utf8, [](std::string& line, char c) { line += c == '\r' ? "\\r" : "\\n"; });
}

std::string ReadableLine(const std::string& utf8) {
    return TerminalLine(utf8, [](std::string& line, char) {
        if (!line.empty() && line.back() != ' ') line += ' ';
    });
}

const char* DebugKind(TDebugType type) {
    return type == dtInfo ? "info" : "error";
}

}  // namespace korvane
