// contacts, messages and calendar: the phone's own data over its modem,
// exported to the desktop's formats, and contacts written back.
#include <algorithm>
#include <string>

#include "phonedata/ContactWriter.h"
#include "phonedata/codec/VCard.h"
#include "programs/korvane-p2k/Commands.h"
#include "programs/korvane-p2k/DataSteps.h"
#include "programs/korvane-p2k/LocalPaths.h"
#include "programs/korvane-p2k/ModemAccess.h"

namespace korvane::tool {

namespace {

// The local form of FILE, or the exit status of a message. Checked before
// the phone is read: a read may mark its unread messages read, which an
// export that cannot be written would lose.
int TargetPath(Tool& tool, const std::string& typed, std::string& path) {
    path = tool.LocalPath(typed);
    if (path.empty()) return tool.Fail("cannot write " + typed + ": it has no local file name here");
    if (tool.LocalIsFolder(path)) return tool.Fail("cannot write " + typed + ": it is a folder");
    const std::string parent = LocalParent(path);
    if (!parent.empty() && !tool.LocalIsFolder(parent))
        return tool.Fail("cannot write " + typed + ": the folder of it does not exist");
    return -1;
}

// Writes an export to FILE and tells it; the exit status.
int Deliver(Tool& tool, const DataExport& data, const std::string& path, const std::string& typed, const char* what) {
    TellNotes(tool, data.Notes);
    if (!data.Ok)
        return tool.Fail(std::string("cannot read the phone's ") + what + ": " + PhoneTextToTerminal(data.Error));
    std::string why;
    if (!WriteLocalFile(tool, path, data.Bytes, /*throughLinks=*/true, why))
        return tool.Fail("cannot write " + typed + ": " + why);
    tool.Out << data.Count << " " << what << " written to " << typed;
    if (!data.Notes.empty()) tool.Out << " (" << data.Notes.size() << " notes)";
    tool.Out << "\n";
    return kExitOk;
}

// The modem's session around one export; the status of whichever failed
// first, the way back to P2K mode included.
template <typename Read>
int WithModem(Tool& tool, Read read) {
    ModemAccess modem(tool);
    if (const int status = modem.Open(); status >= 0) return status;
    phonedata::PhoneReader reader(modem.At());
    DataProgress progress(tool);
    reader.Progress = [&progress](const std::string& what, int done, int total) { progress(what, done, total); };
    const int status = read(reader, progress);
    progress.End();
    const int back = modem.Finish();
    return status != kExitOk ? status : back >= 0 ? back : kExitOk;
}

int ContactsExport(Tool& tool, const std::string& typed) {
    std::string path;
    if (const int status = TargetPath(tool, typed, path); status >= 0) return status;
    return WithModem(tool, [&](phonedata::PhoneReader& reader, DataProgress& progress) {
        const DataExport data = ExportContacts(reader);
        progress.End();
        return Deliver(tool, data, path, typed, "contacts");
    });
}

std::string Shown(const phonedata::ContactEntry& entry) {
    return entry.Memory + " " + std::to_string(entry.Index) + " \"" + PhoneTextToTerminal(entry.Name) + "\" " +
           PhoneTextToTerminal(entry.Number);
}

int ContactsImport(Tool& tool, const std::string& typed, const Flags& flags) {
    // The file is read whole, and checked, before the phone is touched.
    const std::string path = tool.LocalPath(typed);
    if (path.empty()) return tool.Fail("cannot read " + typed + ": it has no local file name here");
    std::string text;
    try {
        auto file = tool.System.Files.OpenReadUnshared(path);
        std::vector<std::uint8_t> buffer(64 * 1024);
        while (const std::size_t n = file->Read(buffer)) text.append(buffer.begin(), buffer.begin() + n);
    } catch (const FileError& error) {
        return tool.Fail("cannot read " + typed + ": " + LocalReason(error));
    }
    const phonedata::VCardFile cards = phonedata::ReadVCards(text);
    TellNotes(tool, cards.Notes);
    if (!cards.ok()) {
        TellNotes(tool, cards.Errors);
        return tool.Fail(typed + " is not a well-formed vCard file; nothing was written to the phone");
    }
    std::vector<phonedata::ContactEntry> wanted;
    for (const auto& contact : cards.Contacts)
        for (const auto& entry : contact.Entries) wanted.push_back(entry);
    if (wanted.empty()) return tool.Fail(typed + " holds no contact; nothing was written to the phone");

    return WithModem(tool, [&](phonedata::PhoneReader& reader, DataProgress& progress) {
        std::string why;
        const auto memories = reader.PhonebookMemories(why);
        if (!memories) return tool.Fail(PhoneTextToTerminal(why));
        std::vector<phonedata::PhonebookState> phone;
        for (const char* memory : {"ME", "SM"}) {
            if (std::find(memories->begin(), memories->end(), memory) == memories->end()) continue;
            phonedata::PhonebookState state;
            state.Memory = memory;
            const auto read = reader.ReadMemory(memory, state.Extended, state.Limits);
            if (!read.Ok) {
                // Without a SIM the phone memory still takes the cards.
                if (state.Memory == "SM") continue;
                return tool.Fail("cannot read the phone's " + state.Memory +
                                 " phonebook: " + PhoneTextToTerminal(read.Error));
            }
            state.Used = read.Items;
            phone.push_back(std::move(state));
        }
        progress.End();
        const phonedata::ImportPlan plan = phonedata::PlanImport(wanted, phone, flags.Replace);
        for (const auto& cut : plan.Cuts) tool.Err << kProgram << ": note: " << PhoneTextToTerminal(cut) << "\n";
        for (const auto& write : plan.Writes) {
            tool.Out << (flags.DryRun ? "would write " : "writing ") << Shown(write.Entry);
            if (write.Replaces) tool.Out << " over " << PhoneTextToTerminal(write.Was);
            tool.Out << "\n";
        }
        for (const auto& unplaced : plan.Unplaced)
            tool.Err << kProgram << ": not written: " << PhoneTextToTerminal(unplaced) << "\n";
        if (flags.DryRun) {
            tool.Out << plan.Writes.size() << " entries to write, " << plan.AlreadyThere << " on the phone already, "
                     << plan.Unplaced.size() << " that cannot be written (a dry run: nothing written)\n";
            return plan.Unplaced.empty() ? kExitOk : kExitFailure;
        }
        const phonedata::ImportOutcome outcome = phonedata::ApplyImport(
            reader.Session(), plan, phone, [&](int done, int total) { progress("writing contacts", done, total); });
        progress.End();
        for (const auto& failure : outcome.Failures)
            tool.Err << kProgram << ": not written: " << PhoneTextToTerminal(failure) << "\n";
        for (const auto& unsure : outcome.Unconfirmed)
            tool.Err << kProgram << ": not confirmed: " << PhoneTextToTerminal(unsure) << "\n";
        tool.Out << outcome.Written << " entries written, " << plan.AlreadyThere << " on the phone already\n";
        const std::size_t failed = outcome.Failures.size() + plan.Unplaced.size();
        if (failed == 0 && outcome.Unconfirmed.empty()) return kExitOk;
        std::string told = std::to_string(failed) + " entries not written";
        if (!outcome.Unconfirmed.empty())
            told += ", " + std::to_string(outcome.Unconfirmed.size()) +
                    " not confirmed (contacts export shows whether the phone holds them)";
        return tool.Fail(told);
    });
}

}  // namespace

int Contacts(Tool& tool, const CommandLine& line) {
    const std::string action = line.Arg(0);
    if (action == "export") {
        if (line.Options.Replace || line.Options.DryRun) {
            tool.Fail("--replace and --dry-run belong to contacts import");
            return kExitUsage;
        }
        return ContactsExport(tool, line.Arg(1));
    }
    if (action == "import") return ContactsImport(tool, line.Arg(1), line.Options);
    tool.Fail("unknown contacts action '" + PhoneTextToTerminal(action) + "': export or import");
    return kExitUsage;
}

int Messages(Tool& tool, const CommandLine& line) {
    if (line.Arg(0) != "export") {
        tool.Fail("unknown messages action '" + PhoneTextToTerminal(line.Arg(0)) + "': export");
        return kExitUsage;
    }
    const std::string typed = line.Arg(1);
    const std::string base = LocalBaseName(typed);
    const auto dot = base.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : base.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != "xml" && extension != "txt") {
        tool.Fail("messages export writes FILE.xml (for the message backup apps) or FILE.txt (to read)");
        return kExitUsage;
    }
    std::string path;
    if (const int status = TargetPath(tool, typed, path); status >= 0) return status;
    return WithModem(tool, [&](phonedata::PhoneReader& reader, DataProgress& progress) {
        // The phonebook names the senders, as in the backup and the Phone window.
        std::vector<phonedata::ContactEntry> phonebook;
        const DataExport contacts = ExportContacts(reader, &phonebook);
        progress.End();
        if (!contacts.Ok)
            return tool.Fail("cannot read the phone's contacts, which name the senders: " +
                             PhoneTextToTerminal(contacts.Error));
        TellNotes(tool, contacts.Notes);
        MessageExports data = ExportMessages(reader, NowSeconds(), phonebook);
        progress.End();
        if (extension == "txt") data.Xml.Bytes = data.Text;
        return Deliver(tool, data.Xml, path, typed, "messages");
    });
}

int Calendar(Tool& tool, const CommandLine& line) {
    if (line.Arg(0) != "export") {
        tool.Fail("unknown calendar action '" + PhoneTextToTerminal(line.Arg(0)) + "': export");
        return kExitUsage;
    }
    const std::string typed = line.Arg(1);
    std::string path;
    if (const int status = TargetPath(tool, typed, path); status >= 0) return status;
    return WithModem(tool, [&](phonedata::PhoneReader& reader, DataProgress& progress) {
        const DataExport data = ExportCalendar(reader, NowSeconds());
        progress.End();
        return Deliver(tool, data, path, typed, "events");
    });
}

}  // namespace korvane::tool
