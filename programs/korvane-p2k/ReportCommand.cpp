// report: a read-only probe of the readings Korvane takes of the phone family
// without a real phone having confirmed them (docs/PHONES.md), with the trace
// of every transfer, written into one file a user can attach to a bug report.
//
// Only questions go to the phone: the settings read, the firmware version,
// the volume list, a search and its results, free space. Nothing is opened
// for writing, deleted, restarted or switched, and what a cut upload left on
// the phone is not mended here (OpenPhone's read-only form).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Cp1251.h"
#include "programs/korvane-p2k/Commands.h"
#include "programs/korvane-p2k/Tool.h"

namespace korvane::tool {

namespace {

enum class Verdict { Confirmed, NotConfirmed, NotProbed };

struct Finding {
    std::string Reading;
    Verdict Outcome = Verdict::NotProbed;
    std::string Detail;  // UTF-8
};

const char* VerdictWord(Verdict verdict) {
    switch (verdict) {
        case Verdict::Confirmed:
            return "confirmed";
        case Verdict::NotConfirmed:
            return "not confirmed";
        case Verdict::NotProbed:
            return "not probed";
    }
    return "";
}

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

// The modem's part waits for a modem session that reads the phone's lines
// back; until then it is said, not guessed.
void ModemNotProbed(std::vector<Finding>& findings) {
    for (const char* reading :
         {"modem identity (AT+CGMI, AT+CGMM, AT+CGMR)", "extended mode (AT+MODE=2)", "character sets (AT+CSCS=?)"})
        findings.push_back({reading, Verdict::NotProbed, "needs the modem session, which korvane-p2k lacks so far"});
}

}  // namespace

int Report(Tool& tool, const CommandLine& line) {
    std::vector<Finding> findings;
    ITrace& trace = *tool.Trace();
    const std::string& file = line.Args.at(0);  // RunTool names the default

    auto finish = [&](int status) {
        int confirmed = 0, open = 0;
        trace.Comment("report: the phone's answers to Korvane's readings");
        tool.Out << "Korvane's readings of the phone:\n";
        for (const auto& finding : findings) {
            const std::string text = std::string(VerdictWord(finding.Outcome)) + ": " + finding.Reading +
                                     (finding.Detail.empty() ? "" : " - " + finding.Detail);
            trace.Comment(std::string("finding: ") + TraceText(text));
            tool.Out << "  " << text << "\n";
            confirmed += finding.Outcome == Verdict::Confirmed;
            open += finding.Outcome != Verdict::Confirmed;
        }
        trace.Comment(std::string("report: ") + std::to_string(confirmed) + std::string(" confirmed, ") +
                      std::to_string(open) + " open");
        tool.Out << confirmed << " confirmed, " << open << " not confirmed or not probed.\n"
                 << "The report and the trace of every transfer are in " << file
                 << "; attach it to a bug report (it holds the phone's file names, not their contents).\n";
        return status;
    };

    const int opened = tool.OpenPhone(true);
    if (opened >= 0 || tool.Served()) {
        const int status = opened >= 0 ? opened : tool.HeldByProgram("probe the phone");
        findings.push_back({"the phone in P2K mode", Verdict::NotProbed, "no P2K phone could be opened (see above)"});
        ModemNotProbed(findings);
        return finish(status);
    }
    TMotoP2KModemItem& item = tool.Item();

    const CommandInterface face = item.Interface();
    const std::string model = item.GetPhoneModel();
    const bool answers = !model.empty() || item.LastStatus() == TP2KStatus::Refused;
    findings.push_back(
        {"command interface", answers ? Verdict::Confirmed : Verdict::NotConfirmed,
         std::string("number ") + std::to_string(face.Number) +
             (answers ? ", answered on it" : std::string(", no answer on it: ") + item.LastFailureText())});
    findings.push_back({"framing", answers ? Verdict::Confirmed : Verdict::NotConfirmed,
                        face.HasPipes()
                            ? "P2K05 (bulk pipes out " + Hex2(face.PipeOut) + ", in " + Hex2(face.PipeIn) + ")"
                            : "classic (control transfers, no pipes)"});
    findings.push_back({"settings reply (setting 0x0117, the model name)",
                        model.empty() ? Verdict::NotConfirmed : Verdict::Confirmed,
                        model.empty() ? item.LastFailureText() + " (CDMA phones keep the name elsewhere)"
                                      : std::string("the model is ") + Cp1251ToTerminal(model)});

    const std::string firmware = item.GetFirmwareVersion();
    findings.push_back({"firmware version (command 0x0039)",
                        firmware.empty() ? Verdict::NotConfirmed : Verdict::Confirmed,
                        firmware.empty() ? item.LastFailureText()
                                         : std::string("the longest printable run is ") + TraceText(firmware)});

    const std::vector<std::string> volumes = SplitVolumes(item.GetDrives());
    bool volumesSane = !volumes.empty();
    for (const auto& volume : volumes) volumesSane = volumesSane && volume.size() == 2 && volume[0] == '/';
    std::string names;
    for (const auto& volume : volumes) {
        if (!names.empty()) names += ' ';
        names += Cp1251ToTerminal(volume);
    }
    findings.push_back({"volume list", volumesSane ? Verdict::Confirmed : Verdict::NotConfirmed,
                        volumes.empty() ? item.LastFailureText() : names});

    bool freeAll = !volumes.empty();
    std::string free;
    for (const auto& volume : volumes) {
        const auto bytes = item.GetFreeSpace(volume);
        freeAll = freeAll && bytes.has_value();
        if (!free.empty()) free += ", ";
        free += Cp1251ToTerminal(volume);
        free += bytes ? std::string(" ") + std::to_string(*bytes) + " bytes" : std::string(" no answer");
    }
    findings.push_back({"free space (FSAC 0x000B)", freeAll ? Verdict::Confirmed : Verdict::NotConfirmed, free});

    // The listing of the first volume: our reading of the entry size and of
    // the listing's end must give as many whole paths on it as the count said.
    std::vector<TP2KFile> listed;
    if (!volumes.empty()) {
        const std::string volume = volumes.front();
        const std::uint16_t count = item.GetFileCount(volume + "/|*");
        const bool counted = item.LastStatus() == TP2KStatus::Ok;
        const bool got = counted && (count == 0 || item.GetFileList(count, nullptr, [&](const TP2KFile& entry) {
                             listed.push_back(entry);
                             return listed.size() < count;
                         }));
        bool whole = got && listed.size() == count;
        for (const auto& entry : listed) whole = whole && entry.FileName.rfind(volume + "/", 0) == 0;
        findings.push_back({"listing entries (size from the reply, end of the listing)",
                            whole ? Verdict::Confirmed : Verdict::NotConfirmed,
                            !counted
                                ? item.LastFailureText()
                                : std::to_string(listed.size()) + std::string(" whole entries of ") +
                                      std::to_string(count) + std::string(" counted on ") + Cp1251ToTerminal(volume)});
        if (!listed.empty()) {
            const TP2KFile& first = listed.front();
            const auto found = files::LookUp(tool.Phone(), first.FileName).File;
            findings.push_back({"single-file search (folder|name)",
                                found && found->Size == first.Size ? Verdict::Confirmed : Verdict::NotConfirmed,
                                found ? "found one listed file by its folder and name"
                                      : "a listed file was not found by its folder and name"});
        } else {
            findings.push_back({"single-file search (folder|name)", Verdict::NotProbed, "no file on the first volume"});
        }
    } else {
        findings.push_back(
            {"listing entries (size from the reply, end of the listing)", Verdict::NotProbed, "no volume"});
        findings.push_back({"single-file search (folder|name)", Verdict::NotProbed, "no volume"});
    }
    ModemNotProbed(findings);
    return finish(kExitOk);
}

}  // namespace korvane::tool
