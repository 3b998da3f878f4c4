// korvane-p2k's commands as one table, and the command line read against it.
// A new command is one row here and its handler in the file of its group
// (Commands.h); the usage texts are made from the rows.
#include "programs/korvane-p2k/P2KTool.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Trace.h"
#include "programs/korvane-p2k/Commands.h"
#include "programs/korvane-p2k/Doctor.h"
#include "programs/korvane-p2k/Tool.h"

namespace korvane::tool {

// The phone's modes (DeviceCommands.cpp): back to modem mode or to P2K mode,
// and its restart.
int Mode(Tool& tool, const CommandLine& line);
int Restart(Tool& tool, const CommandLine& line);
// The read-only probe of what the phone answers (ReportCommand.cpp).
int Report(Tool& tool, const CommandLine& line);
inline constexpr const char* kDefaultReportFile = "korvane-report.txt";

namespace {

// How many arguments a command takes.
struct Arity {
    std::size_t Min = 0;
    std::size_t Max = 0;
};

// One line of a command's usage: its arguments and, for the program's
// usage, what that form does.
struct CommandForm {
    const char* Arguments;
    const char* Summary;
};

// One row of the table. The usage lines of `korvane-p2k --help` and of
// `COMMAND --help` are made from Forms, in the table's order.
struct Command {
    const char* Name;
    const char* Options = "";                   // the letters of the options it takes, e.g. "fr"
    std::vector<const char*> LongOptions = {};  // the long options it takes, e.g. "delete"
    Arity Args = {};
    Arity RecursiveArgs = {};  // with -r, for a command that takes it
    std::vector<CommandForm> Forms;
    const char* Help;  // what `COMMAND --help` tells below the usage lines
    CommandHandler Handler;
};

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {.Name = "devices",
         .Forms = {{"", "list the P2K phones and phone modems present"}},
         .Help = "Lists the P2K phones and phone modems present: kind, device instance, device path, description.\n",
         .Handler = Devices},
        {.Name = "doctor",
         .Forms = {{"", "say what stands between you and the phone, and what to do about it"}},
         .Help =
             "Checks, one line each with what to do: the phone on the bus and its mode (P2K, P2K05, modem, mass\n"
             "storage, flash); this user's access to its device node and Korvane's udev rule; another process\n"
             "holding the phone or its modem (by name and pid); /dev/fuse and fusermount3 for korvane-mount; a\n"
             "display and a tray host for the desktop program. Exits 0 when nothing stands in the way, 1 otherwise.\n",
         .Handler = Doctor},
        {.Name = "switch",
         .Forms = {{"", "switch the first phone modem to P2K mode and wait for the phone"}},
         .Help = "Sends AT+Mode=8 to the first phone modem and waits up to 15 seconds for the phone to come back in\n"
                 "P2K mode. The same as mode p2k.\n",
         .Handler = Switch},
        {.Name = "mode",
         .Args = {1, 1},
         .Forms = {{"at|p2k", "send the phone back to modem mode, or switch its modem to P2K mode"}},
         .Help = "mode at: sends the phone back to modem (AT) mode and waits up to 30 seconds for it to come back,\n"
                 "in either mode, and says in which; exits 1 when it came back in P2K mode.\n"
                 "mode p2k: the same as switch.\n",
         .Handler = Mode},
        {.Name = "restart",
         .Forms = {{"", "restart the phone and wait for it to come back"}},
         .Help = "Restarts the phone: it leaves the bus and boots again; waits up to 30 seconds for it to come back,\n"
                 "in either mode (a phone boots as its USB modem), and says in which.\n",
         .Handler = Restart},
        {.Name = "report",
         .Args = {0, 1},
         .Forms = {{"[FILE]", "probe what the phone answers, read-only, into FILE (default korvane-report.txt)"}},
         .Help = "Asks the phone, without changing anything on it, what Korvane's readings of the phone family rest\n"
                 "on (docs/PHONES.md lists them): its command interface and framing, its volumes, how it lists files\n"
                 "and finds one file, its settings reply, free space and firmware version; on its modem, its\n"
                 "identity (the IMEI shown masked), the extended mode, the character sets, and whether the extended\n"
                 "phonebook and the datebook answer. Prints which readings the phone confirmed and which it did not,\n"
                 "and writes them with the trace of every transfer and modem line to FILE (default\n"
                 "korvane-report.txt), ready to attach to a bug report. File contents, contacts and messages are\n"
                 "never read; the phone's file names are in the trace. Nothing is written, deleted or restarted. A\n"
                 "phone in modem mode answers the modem's part and is left there; one in P2K mode is switched to\n"
                 "modem mode for that part, and back, only when you say yes on a terminal.\n",
         .Handler = Report},
        {.Name = "info",
         .Forms = {{"", "the phone's model, firmware, volumes and free space"}},
         .Help = "Shows the phone's model, its firmware version where the phone gives it, its device path, its\n"
                 "volumes and the free space of each.\n",
         .Handler = Info},
        {.Name = "volumes",
         .Forms = {{"", "list the phone's volumes"}},
         .Help = "Lists the phone's volumes, one per line.\n",
         .Handler = Volumes},
        {.Name = "df",
         .Forms = {{"", "free space of each volume"}},
         .Help = "Shows the free space of each of the phone's volumes in bytes.\n",
         .Handler = FreeSpace},
        {.Name = "ls",
         .Args = {0, 1},
         .Forms = {{"[PATH|PATTERN]", "list the phone's files below PATH, or matching PATTERN (default \"/a/|*\")"}},
         .Help = "Lists size, attribute word (hex) and full name of every phone file below PATH (a volume or a\n"
                 "folder; a file lists itself), or matching PATTERN, a folder and a wildcard joined by '|' (default\n"
                 "\"/a/|*\": everything on /a). A PATH with nothing on the phone is an error.\n",
         .Handler = List},
        {.Name = "tree",
         .Args = {0, 1},
         .Forms = {{"[PHONEPATH]", "the phone's files as a tree with sizes"}},
         .Help = "Shows the files below PHONEPATH (a volume or a folder; default: every volume) as a tree, each file\n"
                 "with its size in bytes, and the number of folders, files and bytes at the end. A PHONEPATH\n"
                 "with nothing on the phone is an error (a volume with no file is an empty tree).\n",
         .Handler = Tree},
        {.Name = "put",
         .Options = "fr",
         .Args = {2, 2},
         .RecursiveArgs = {2, 2},
         .Forms = {{"[-f] LOCAL PHONEPATH", "upload a file, e.g. put sun.jpg /a/mobile/picture/sun.jpg"},
                   {"-r [-f] LOCALDIR PHONEDIR", "upload a folder with everything in it"}},
         .Help = "Uploads a local file to the phone under the full phone path PHONEPATH; onto a folder that\n"
                 "exists, or PHONEPATH ending in '/', into that folder under the file's own name.\n"
                 "\n"
                 "  -r   upload the folder LOCALDIR with everything in it into PHONEDIR, making folders as needed;\n"
                 "       one line per file, a summary at the end; a file that fails is named and the copy goes on\n"
                 "  -f   replace a file that exists on the phone; the old file stays there until the new one is\n"
                 "       complete, so a replace that is cut off leaves the old file\n",
         .Handler = Put},
        {.Name = "get",
         .Options = "fr",
         .Args = {1, 2},
         .RecursiveArgs = {2, 2},
         .Forms = {{"[-f] PHONEPATH [LOCAL]", "download a file"},
                   {"-r [-f] PHONEDIR LOCALDIR", "download a folder with everything in it"}},
         .Help =
             "Downloads a phone file to LOCAL (default: its name in the current folder; into LOCAL when that is a\n"
             "folder). The file appears under its name only once every byte arrived.\n"
             "\n"
             "  -r   download the phone folder PHONEDIR with everything in it into LOCALDIR, making folders as\n"
             "       needed; one line per file, a summary at the end; a file that fails is named and the copy goes on\n"
             "  -f   replace a local file that exists\n",
         .Handler = Get},
        {.Name = "sync",
         .LongOptions = {"dry-run", "delete", "from-phone"},
         .Args = {2, 2},
         .Forms = {{"[--dry-run] [--delete] LOCALDIR PHONEDIR", "send what differs to keep PHONEDIR in step"},
                   {"--from-phone [--dry-run] [--delete] PHONEDIR LOCALDIR",
                    "fetch what differs to keep LOCALDIR in step"}},
         .Help =
             "Brings PHONEDIR in step with the local folder LOCALDIR: sends every file the phone lacks, or holds\n"
             "with another size, or holds with content other than what Korvane's record of uploads says was sent;\n"
             "makes folders as needed. One line per file sent, a summary at the end. A file that exists on the\n"
             "phone stays there until its new content is complete. A run cut off (an unplug) leaves every file\n"
             "whole or absent; run it again to finish. Without the record (a first run, or a record lost) a\n"
             "file of the same size is sent again.\n"
             "\n"
             "  --from-phone  the other way: brings LOCALDIR in step with PHONEDIR, fetching what LOCALDIR lacks or\n"
             "                holds with another size (or other content than the record says the phone holds)\n"
             "  --delete      also delete what the other side no longer has (files, and the folders they leave\n"
             "                empty); without it nothing is deleted\n"
             "  --dry-run     tell what would be sent and deleted, and change nothing\n"
             "\n"
             "The phone lists files only: a folder without files is not carried over.\n",
         .Handler = Sync},
        {.Name = "rm",
         .Args = {1, 1},
         .Forms = {{"PHONEPATH", "delete a file on the phone"}},
         .Help = "Deletes one file on the phone. Folders are removed with rmdir.\n",
         .Handler = Remove},
        {.Name = "mkdir",
         .Options = "p",
         .Args = {1, 1},
         .Forms = {{"[-p] PHONEPATH", "make a folder on the phone (-p: with its missing parents)"}},
         .Help = "Makes a folder on the phone; its parent must exist.\n"
                 "\n"
                 "  -p   make the missing parent folders too, and take a folder that exists as done\n",
         .Handler = MakeFolder},
        {.Name = "rmdir",
         .Args = {1, 1},
         .Forms = {{"PHONEPATH", "remove an empty folder on the phone"}},
         .Help = "Removes an empty folder on the phone.\n",
         .Handler = RemoveFolder},
        {.Name = "contacts",
         .LongOptions = {"replace", "dry-run"},
         .Args = {2, 2},
         .Forms = {{"export FILE", "the phone's contacts (phone and SIM) as vCard 3.0"},
                   {"import [--replace] [--dry-run] FILE", "write the cards of a vCard file into the phone"}},
         .Help = "export: writes every entry of the phone's memory and of its SIM to FILE as vCard 3.0, one card per\n"
                 "person as the phone shows them (its slots under one name), the kinds as TEL;TYPE=... and EMAIL.\n"
                 "import: writes the cards of FILE into free slots of the phone (a card that names the SIM into the\n"
                 "SIM); an entry the phone holds already is left alone. Fields longer than the phone takes are cut,\n"
                 "each cut told. A file that is not well-formed writes nothing.\n"
                 "\n"
                 "  --replace  a card's numbers go over the phone's slots under the same name that hold what the\n"
                 "             card no longer has (the person updated), before they take free slots\n"
                 "  --dry-run  tell what would be written, and write nothing\n"
                 "\n"
                 "The phone is read over its modem: a phone in P2K mode is sent to modem mode and back after.\n",
         .Handler = Contacts},
        {.Name = "messages",
         .Args = {2, 2},
         .Forms = {{"export FILE", "every message of every folder, as FILE.xml or FILE.txt"}},
         .Help = "Reads every message of every folder the phone lists (inbox, sent, drafts and the others), the\n"
                 "parts of a long message joined, and writes them to FILE: FILE.xml in the XML of the common\n"
                 "Android message backup apps (to move them to a new phone), FILE.txt as text to read. Nothing\n"
                 "on the phone is deleted or sent; reading may mark unread messages read.\n",
         .Handler = Messages},
        {.Name = "calendar",
         .Args = {2, 2},
         .Forms = {{"export FILE", "the phone's datebook as iCalendar"}},
         .Help = "Reads the phone's datebook (locked while it is read, unlocked after) and writes every event to\n"
                 "FILE as iCalendar: timed and all-day events, their alarms and repeats, in the phone's local time.\n",
         .Handler = Calendar},
        {.Name = "backup",
         .Args = {1, 1},
         .Forms = {{"DIR", "the whole phone into one folder: files, contacts, messages, calendar"}},
         .Help = "Backs the phone up into DIR (made when missing):\n"
                 "  files/         every volume, kept in step as sync --from-phone does: a second run fetches only\n"
                 "                 what changed\n"
                 "  contacts.vcf   the contacts (vCard 3.0; contacts import restores them)\n"
                 "  messages.xml   the messages for the Android message backup apps; messages.txt to read\n"
                 "  calendar.ics   the datebook (iCalendar)\n"
                 "  backup.json    the phone's model, IMEI and firmware, when, the counts, every part that failed\n"
                 "                 and why, and the notes on what the phone sent oddly\n"
                 "The phone is switched between its modes as each part needs and left in the mode it came in.\n"
                 "Exits 0 only when every part was backed up; a part that failed leaves what an earlier backup\n"
                 "wrote of it as it was.\n",
         .Handler = Backup},
    };
    return commands;
}

// The program's own options, before the command.
constexpr CommandForm kProgramOptions[] = {
    {"-v, --verbose", "print every debug event of the phone and the modem"},
    {"--trace FILE", "write every USB transfer and modem line to FILE as it happens (docs/TRACE.md)"},
    {"--trace-data",
     "keep file contents, contacts, messages, calendar entries and the IMEI's serial number in the"
     " trace (without it: their length and a hash)"},
    {"-h, --help", "print this help; COMMAND --help explains one command"},
    {"--version", "print the version"},
};

// What each option letter sets.
constexpr struct {
    char Letter;
    bool Flags::*Field;
} kOptionLetters[] = {{'f', &Flags::Force}, {'r', &Flags::Recursive}, {'p', &Flags::Parents}};

// What each long option sets.
constexpr struct {
    const char* Name;
    bool Flags::*Field;
} kLongOptions[] = {{"dry-run", &Flags::DryRun},
                    {"delete", &Flags::Delete},
                    {"from-phone", &Flags::FromPhone},
                    {"replace", &Flags::Replace}};

// Where the summaries start in the program's usage.
constexpr std::size_t kSummaryColumn = 32;

// "  put [-f] LOCAL PHONEPATH      upload a file ..."
std::string UsageRow(const std::string& form, const char* summary) {
    std::string row = "  " + form;
    row.resize(std::max(row.size() + 1, kSummaryColumn), ' ');
    row += summary;
    row += '\n';
    return row;
}

std::string FormText(const Command& command, const CommandForm& form) {
    return *form.Arguments ? std::string(command.Name) + " " + form.Arguments : std::string(command.Name);
}

std::string ProgramUsage() {
    std::string text = std::string("usage: ") + kProgram + " [-v] [--trace FILE [--trace-data]] COMMAND [ARGS]\n\n";
    for (const auto& command : Commands())
        for (const auto& form : command.Forms) text += UsageRow(FormText(command, form), form.Summary);
    text += "\n";
    for (const auto& option : kProgramOptions) text += UsageRow(option.Arguments, option.Summary);
    return text;
}

std::string CommandUsage(const Command& command) {
    std::string text;
    for (const auto& form : command.Forms)
        text += (text.empty() ? "usage: " : "       ") + std::string(kProgram) + " " + FormText(command, form) + "\n";
    return text + "\n" + command.Help;
}

const Command* FindCommand(const std::string& name) {
    for (const auto& command : Commands())
        if (name == command.Name) return &command;
    return nullptr;
}

}  // namespace

int RunTool(const std::vector<std::string>& args, ToolServices& services, std::ostream& out, std::ostream& err) {
    bool verbose = false;
    std::string traceFile;
    bool traceData = false;
    std::size_t i = 0;
    for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i) {
        if (args[i] == "-v" || args[i] == "--verbose") {
            verbose = true;
        } else if (args[i] == "--trace" || args[i].rfind("--trace=", 0) == 0) {
            traceFile = args[i] == "--trace" ? (i + 1 < args.size() ? args[++i] : std::string()) : args[i].substr(8);
            if (traceFile.empty()) {
                err << kProgram << ": --trace needs a file\n" << ProgramUsage();
                return kExitUsage;
            }
        } else if (args[i] == "--trace-data") {
            traceData = true;
        } else if (args[i] == "-h" || args[i] == "--help") {
            out << ProgramUsage();
            return kExitOk;
        } else if (args[i] == "--version") {
            out << kProgram << " " << KORVANE_VERSION << "\n";
            return kExitOk;
        } else {
            err << kProgram << ": unknown option " << args[i] << "\n" << ProgramUsage();
            return kExitUsage;
        }
    }
    if (i == args.size()) {
        err << kProgram << ": no command given\n" << ProgramUsage();
        return kExitUsage;
    }
    const std::size_t commandAt = i;
    const std::string name = args[i];
    const Command* command = FindCommand(name);
    if (!command) {
        err << kProgram << ": unknown command " << name << "\n" << ProgramUsage();
        return kExitUsage;
    }

    // The command's own options, then its arguments ("--" ends the options,
    // so a name may start with '-').
    CommandLine line;
    bool options = true;
    for (++i; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (options && (arg == "-h" || arg == "--help")) {
            out << CommandUsage(*command);
            return kExitOk;
        }
        if (options && arg.size() > 2 && arg.rfind("--", 0) == 0) {
            const std::string option = arg.substr(2);
            const auto& taken = command->LongOptions;
            if (std::find(taken.begin(), taken.end(), option) == taken.end()) {
                err << kProgram << ": " << name << " has no option " << arg << "\n" << CommandUsage(*command);
                return kExitUsage;
            }
            for (const auto& longOption : kLongOptions)
                if (option == longOption.Name) line.Options.*longOption.Field = true;
            continue;
        }
        if (options && arg.size() > 1 && arg[0] == '-') {
            for (std::size_t k = 1; k < arg.size(); ++k) {
                const char option = arg[k];
                if (std::string(command->Options).find(option) == std::string::npos) {
                    err << kProgram << ": " << name << " has no option -" << option << "\n" << CommandUsage(*command);
                    return kExitUsage;
                }
                for (const auto& letter : kOptionLetters)
                    if (letter.Letter == option) line.Options.*letter.Field = true;
            }
            continue;
        }
        line.Args.push_back(arg);
    }
    const Arity arity = line.Options.Recursive ? command->RecursiveArgs : command->Args;
    if (line.Args.size() < arity.Min || line.Args.size() > arity.Max) {
        err << kProgram << ": wrong arguments for " << name << "\n" << CommandUsage(*command);
        return kExitUsage;
    }

    if (traceData && traceFile.empty() && command->Handler != Report) {
        err << kProgram << ": --trace-data goes with --trace FILE\n" << ProgramUsage();
        return kExitUsage;
    }
    // report writes its findings with the trace of its probe into one file.
    if (command->Handler == Report) {
        if (!traceFile.empty()) {
            err << kProgram << ": report writes its own trace, into its FILE; leave --trace out\n";
            return kExitUsage;
        }
        if (line.Args.empty()) line.Args.push_back(kDefaultReportFile);
        if (line.Args[0].empty()) {
            err << kProgram << ": report needs a file name, or none for " << kDefaultReportFile << "\n";
            return kExitUsage;
        }
        traceFile = line.Args[0];
    }
    std::unique_ptr<TraceWriter> trace;
    if (!traceFile.empty()) {
        std::string why = "this system cannot write a trace";
        TraceWriter::Sink sink = services.OpenTraceFile ? services.OpenTraceFile(traceFile, why) : nullptr;
        if (!sink) {
            err << kProgram << ": " << why << "\n";
            return kExitFailure;
        }
        trace = std::make_unique<TraceWriter>(std::move(sink), services.Clock, traceData);
        std::string commandLine;
        for (std::size_t k = commandAt; k < args.size(); ++k) {
            if (k > commandAt) commandLine += ' ';
            commandLine += args[k];
        }
        TraceHeader(*trace, std::string(kProgram) + " " + KORVANE_VERSION, commandLine);
    }
    ITrace* const before = services.Trace;
    services.Trace = trace ? trace.get() : before;
    Tool tool(services, out, err, verbose);
    int status = command->Handler(tool, line);
    // A stop during a transfer ended the command early, whatever it did before.
    if (tool.StopSeen()) status = tool.Fail("interrupted");
    // A trace that lacks lines is no record of the command; report says so itself.
    if (trace && !trace->Whole() && command->Handler != Report)
        status = tool.Fail("the trace " + traceFile + " lacks lines the system would not write (is the disk full?)");
    // How the command ended: a replay of the trace must end so too.
    if (trace) trace->Comment("exit: " + std::to_string(status));
    services.Trace = before;
    return status;
}

}  // namespace korvane::tool
