// info, volumes and df: what the phone tells about itself (model, firmware)
// and its volumes.
#include "programs/korvane-p2k/Commands.h"
#include "programs/korvane-p2k/Output.h"

namespace korvane::tool {

int Volumes(Tool& tool, const CommandLine&) {
    if (const int status = tool.OpenPhone(); status >= 0) return status;
    const auto volumes = tool.ReadVolumes();
    if (!volumes) return tool.Fail(tool.Because("cannot read the phone's volumes"));
    for (const auto& volume : *volumes) tool.Out << Cp1251ToTerminal(volume) << "\n";
    return kExitOk;
}

int FreeSpace(Tool& tool, const CommandLine&) {
    if (const int status = tool.OpenPhone(); status >= 0) return status;
    const auto volumes = tool.ReadVolumes();
    if (!volumes) return tool.Fail(tool.Because("cannot read the phone's volumes"));
    int status = kExitOk;
    for (const auto& volume : *volumes) {
        const auto free = tool.Phone().FreeSpace(volume);
        if (!free) {
            status = tool.Fail(tool.Because("cannot read the free space of " + Cp1251ToTerminal(volume)));
            continue;
        }
        tool.Out << FreeSpaceLine(Cp1251ToTerminal(volume), *free) << "\n";
    }
    return status;
}

namespace {

// The phone's model and firmware version as its item gives them; the exit
// status so far.
int AskPhone(Tool& tool, std::string& model, std::string& firmware) {
    int status = kExitOk;
    model = tool.Item().GetPhoneModel();
    // A phone that keeps its name elsewhere refuses the setting: it is not
    // broken, and the rest is still worth showing.
    if (model.empty() && tool.Item().LastStatus() != TP2KStatus::Refused)
        status = tool.Fail("cannot read the phone's model (" + tool.Item().LastFailureText() + ")");
    // Not every phone gives its firmware version; one that refuses is not broken.
    firmware = tool.Item().GetFirmwareVersion();
    if (firmware.empty() && tool.Item().LastStatus() != TP2KStatus::Refused)
        status = tool.Fail(tool.Because("cannot read the phone's firmware version"));
    return status;
}

}  // namespace

int Info(Tool& tool, const CommandLine&) {
    if (const int status = tool.OpenPhone(); status >= 0) return status;
    std::string model;
    std::string firmware;
    // The program that serves the phone asked it once, and tells what it heard.
    int status = tool.Served() ? kExitOk : AskPhone(tool, model, firmware);
    if (tool.Served()) {
        model = tool.Model();
        firmware = tool.ServedFirmware();
    }
    tool.Out << "model:   " << (model.empty() ? std::string("unknown") : Cp1251ToTerminal(model)) << "\n";
    tool.Out << "firmware: " << (firmware.empty() ? std::string("not given by the phone") : firmware) << "\n";
    tool.Out << "device:  " << Cp1251ToTerminal(tool.DevicePath()) << "\n";
    const auto volumes = tool.ReadVolumes();
    if (!volumes) return tool.Fail(tool.Because("cannot read the phone's volumes"));
    std::string names;
    for (const auto& volume : *volumes) {
        if (!names.empty()) names += ' ';
        names += Cp1251ToTerminal(volume);
    }
    tool.Out << "volumes: " << names << "\n";
    for (const auto& volume : *volumes) {
        const auto free = tool.Phone().FreeSpace(volume);
        if (!free) {
            status = tool.Fail(tool.Because("cannot read the free space of " + Cp1251ToTerminal(volume)));
            continue;
        }
        tool.Out << "free " << Cp1251ToTerminal(volume) << ": " << *free << " bytes (" << HumanBytes(*free) << ")\n";
    }
    return status;
}

}  // namespace korvane::tool
