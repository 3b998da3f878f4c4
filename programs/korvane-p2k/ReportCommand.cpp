// report: a read-only probe of the readings Korvane takes of the phone family
// without a real phone having confirmed them (docs/PHONES.md), with the trace
// of every transfer, written into one file a user can attach to a bug report.
//
// Only questions go to the phone: the settings read, the firmware version,
// the volume list, a search and its results, free space; on the modem its
// identity, the extended mode (and back), the character sets and whether the
// extended phonebook and the datebook answer. Nothing is opened for writing,
// deleted or restarted, what a cut upload left on the phone is not mended
// here (OpenPhone's read-only form), and the phone is switched to modem mode
// for the modem's part only when the user says so.
#include <cstdio>
#include <string>
#include <vector>

#include "phonedata/PhoneReader.h"
#include "platform/Cp1251.h"
#include "programs/korvane-p2k/Commands.h"
#include "programs/korvane-p2k/ModemAccess.h"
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

const char* const kModemReadings[] = {"extended mode (AT+MODE=2, its +MBAN banner, AT+MODE=0 back)",
                                      "modem identity in the extended mode (AT+CGMI, AT+CGMM, AT+CGMR, AT+CGSN)",
                                      "character sets (AT+CSCS=?, UCS2 offered)",
                                      "extended phonebook (AT+MPBR=? answers where the phone has one)",
                                      "datebook (AT+MDBR=? after AT+MDBL=1, AT+MDBL=0 after)"};

void ModemNotProbed(std::vector<Finding>& findings, const std::string& why) {
    for (const char* reading : kModemReadings) findings.push_back({reading, Verdict::NotProbed, why});
}

// The phone's text, safe for a terminal and for the trace's comments.
std::string Said(const std::string& text) {
    return TraceText(text);
}

// The serial number is left out; the type code before it names the model.
std::string MaskedImei(const std::string& imei) {
    if (imei.size() <= 8) return std::string(imei.size(), '*');
    return imei.substr(0, 8) + std::string(imei.size() - 8, '*');
}

std::string FirstLine(const phonedata::AtReply& reply) {
    return reply.Lines.empty() ? std::string("no line") : Said(reply.Lines.front());
}

// The modem's part, on a session that has sent nothing yet: only questions,
// and the extended mode left again at the end. True when the user stopped it.
bool ProbeModem(phonedata::AtSession& at, std::vector<Finding>& findings) {
    using phonedata::AtReply;
    const AtReply hello = at.Send("AT", 2000);
    if (!hello.Ok()) {
        ModemNotProbed(findings, "the modem does not answer AT (" + hello.Describe() + ")");
        return hello.Final == AtReply::Result::Interrupted;
    }
    std::string why;
    const bool extended = at.EnterExtendedMode(why, false);
    if (!extended) {
        // A refusal still leaves the modem where it was; a switch without its
        // banner may not have.
        const AtReply back = at.Finally("AT+MODE=0");
        findings.push_back({kModemReadings[0], Verdict::NotConfirmed, why + "; AT+MODE=0: " + back.Describe()});
        for (std::size_t i = 1; i < std::size(kModemReadings); ++i)
            findings.push_back({kModemReadings[i], Verdict::NotProbed, "needs the extended mode"});
        return why == "interrupted";
    }

    std::vector<phonedata::DataNote> notes;
    std::string identityWhy;
    phonedata::PhoneReader reader(at);
    const auto identity = reader.ReadIdentity(notes, identityWhy);
    if (!identity) {
        findings.push_back({kModemReadings[1], Verdict::NotConfirmed, identityWhy});
    } else {
        const bool whole = notes.empty() && !identity->Maker.empty() && !identity->Model.empty() &&
                           !identity->Firmware.empty() && !identity->Imei.empty();
        std::string detail = "maker " + Said(identity->Maker) + ", model " + Said(identity->Model) + ", firmware " +
                             Said(identity->Firmware) + ", IMEI " + MaskedImei(Said(identity->Imei));
        for (const auto& note : notes) detail += "; " + Said(note.What);
        findings.push_back({kModemReadings[1], whole ? Verdict::Confirmed : Verdict::NotConfirmed, detail});
    }

    const AtReply charsets = at.Send("AT+CSCS=?");
    bool ucs2 = false;
    for (const auto& line : charsets.Lines) ucs2 = ucs2 || line.find("\"UCS2\"") != std::string::npos;
    findings.push_back({kModemReadings[2], charsets.Ok() && ucs2 ? Verdict::Confirmed : Verdict::NotConfirmed,
                        !charsets.Ok() ? charsets.Describe()
                                       : FirstLine(charsets) + (ucs2 ? "" : " (no UCS2: names would not survive)")});

    // A refusal is an answer too: the phone has no extended book then.
    const AtReply book = at.Send("AT+MPBR=?");
    const bool bookAnswered =
        book.Ok() || book.Final == AtReply::Result::Error || book.Final == AtReply::Result::CmeError;
    findings.push_back({kModemReadings[3], bookAnswered ? Verdict::Confirmed : Verdict::NotConfirmed,
                        book.Ok()      ? "the phone has it: " + FirstLine(book)
                        : bookAnswered ? "no extended phonebook (" + book.Describe() + "): the standard one is read"
                                       : book.Describe()});

    // The lock is always taken off again, whatever came of the read.
    const AtReply lock = at.Send("AT+MDBL=1");
    const AtReply datebook = lock.Ok() ? at.Send("AT+MDBR=?") : AtReply{};
    const AtReply unlock = at.Finally("AT+MDBL=0");
    const bool dated = lock.Ok() && datebook.Ok() && !datebook.Lines.empty() && unlock.Ok();
    findings.push_back({kModemReadings[4], dated ? Verdict::Confirmed : Verdict::NotConfirmed,
                        !lock.Ok()       ? "AT+MDBL=1: " + lock.Describe()
                        : !datebook.Ok() ? "AT+MDBR=?: " + datebook.Describe()
                        : !unlock.Ok()   ? "AT+MDBL=0: " + unlock.Describe()
                                         : FirstLine(datebook)});

    const AtReply plain = at.Finally("AT+MODE=0");
    const bool back = plain.Ok() && plain.Lines.empty();
    findings.push_back({kModemReadings[0], back ? Verdict::Confirmed : Verdict::NotConfirmed,
                        "banner " + Said(at.Banner()) + (back ? "" : "; AT+MODE=0: " + plain.Describe())});
    bool stopped = false;
    for (const AtReply* reply : {&charsets, &book, &lock, &datebook})
        stopped = stopped || reply->Final == AtReply::Result::Interrupted;
    return stopped || identityWhy.find("interrupted") != std::string::npos;
}

// The modem's part through the modem access (which brings a phone it sent
// to modem mode back to P2K mode): the findings, or why there are none. The
// exit status: failure when the modem could not be reached, the user
// stopped the part, or the phone did not come back.
int ModemPart(Tool& tool, std::vector<Finding>& findings) {
    ModemAccess modem(tool);
    if (const int status = modem.Open(false); status >= 0) {
        ModemNotProbed(findings, modem.Error().empty() ? "the modem could not be opened" : modem.Error());
        modem.Finish();
        return status;
    }
    const bool stopped = ProbeModem(modem.At(), findings);
    if (const int status = modem.Finish(); status >= 0) {
        findings.push_back({"the phone back in P2K mode", Verdict::NotConfirmed, modem.Error()});
        return status;
    }
    if (stopped) return tool.Fail("interrupted: the report holds what the phone answered before the stop");
    return kExitOk;
}

bool InModemMode(Tool& tool) {
    const auto modems = tool.MakeATComponent();
    tool.PumpDeviceChanges(0);
    return modems->DeviceList().First() != nullptr;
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
        tool.Out << confirmed << " confirmed, " << open << " not confirmed or not probed.\n";
        const auto* writer = dynamic_cast<const TraceWriter*>(&trace);
        if (writer && !writer->Whole())
            return tool.Fail("the report " + file +
                             " lacks lines the system would not write (is the disk full?); write it elsewhere");
        // --trace-data keeps what the trace would hide (the IMEI's serial
        // number among it): the user is told before they send the file.
        tool.Out << "The report and the trace of every transfer are in " << file
                 << "; attach it to a bug report (it holds the phone's file names, not their contents, and none of"
                    " its contacts, messages or calendar"
                 << (trace.WithData() ? "; with --trace-data it holds the whole IMEI, serial number included" : "")
                 << ").\n";
        return status;
    };

    // A phone in modem mode answers its modem's part; its P2K part needs
    // the switch, which is a command of its own.
    if (InModemMode(tool)) {
        findings.push_back({"the phone in P2K mode", Verdict::NotProbed,
                            "the phone is in modem mode: run 'korvane-p2k switch', then the report again"});
        return finish(ModemPart(tool, findings));
    }
    const int opened = tool.OpenPhone(true);
    if (opened >= 0 || tool.Served()) {
        const int status = opened >= 0 ? opened : tool.HeldByProgram("probe the phone");
        findings.push_back({"the phone in P2K mode", Verdict::NotProbed, "no P2K phone could be opened (see above)"});
        ModemNotProbed(findings, "needs the phone, which could not be opened");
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
    // A phone that left the bus answered nothing more: what it gave is kept,
    // but the report is not done, and no switch is offered for a phone that
    // is not there.
    if (item.LastStatus() == TP2KStatus::Gone || item.LastStatus() == TP2KStatus::NotOpen) {
        ModemNotProbed(findings, "the phone left the bus");
        finish(kExitFailure);
        return tool.Fail("the phone left the bus during the report: plug it in again and run the report again");
    }
    // The modem's part needs the phone in modem mode: asked, never assumed.
    const char* question =
        "The modem's readings need the phone in modem mode. Switch it there for them, and back to P2K mode after?";
    if (!tool.System.Ask) {
        ModemNotProbed(findings,
                       "needs the phone in modem mode; run the report on a terminal to be asked, or run "
                       "'korvane-p2k mode at' first");
    } else if (!tool.System.Ask(question)) {
        ModemNotProbed(findings, "needs the phone in modem mode, and the switch was declined");
    } else {
        return finish(ModemPart(tool, findings));
    }
    return finish(kExitOk);
}

}  // namespace korvane::tool
