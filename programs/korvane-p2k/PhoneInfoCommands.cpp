// info, volumes and df: what the phone tells about itself and its volumes.
#include "programs/korvane-p2k/Commands.h"
#include "programs/korvane-p2k/Output.h"

namespace korvane::tool {

int Volumes(Tool& tool, const CommandLine&) {
    if (const int status = tool.OpenPhone(); status >= 0) return status;
    const auto volumes = tool.ReadVolumes();
    if (!volumes) return tool.Fail(tool.Because("cannot read the phone's volumes"));
    for (const auto& volume : *volumes) tool.Out << Cp1251ToUtf8(volume) << "\n";
    return kExitOk;
}

int FreeSpace(Tool& tool, const CommandLine&) {
    if (const int status = tool.OpenPhone(); status >= 0) return status;
    const auto volumes = tool.ReadVolumes();
    if (!volumes) return tool.Fail(tool.Because("cannot read the phone's volumes"));
    int status = kExitOk;
    for (const auto& volume : *volumes) {
        tool.Log.Clear();
        const auto free = tool.Phone().GetFreeSpace(volume);
        if (!free) {
            status = tool.Fail(tool.Because("cannot read the free space of " + Cp1251ToUtf8(volume)));
            continue;
        }
        tool.Out << FreeSpaceLine(Cp1251ToUtf8(volume), *free) << "\n";
    }
    return status;
}

int Info(Tool& tool, const CommandLine&) {
    if (const int status = tool.OpenPhone(); status >= 0) return status;
    int status = kExitOk;
    tool.Log.Clear();
    const std::string model = tool.Phone().GetPhoneModel();
    if (model.empty()) status = tool.Fail(tool.Because("cannot read the phone's model"));
    tool.Out << "model:   " << (model.empty() ? std::string("unknown") : Cp1251ToUtf8(model)) << "\n";
    tool.Out << "device:  " << Cp1251ToUtf8(tool.Phone().FDevice.DevicePath) << "\n";
    const auto volumes = tool.ReadVolumes();
    if (!volumes) return tool.Fail(tool.Because("cannot read the phone's volumes"));
    std::string names;
    for (const auto& volume : *volumes) {
        if (!names.empty()) names += ' ';
        names += Cp1251ToUtf8(volume);
    }
    tool.Out << "volumes: " << names << "\n";
    for (const auto& volume : *volumes) {
        tool.Log.Clear();
        const auto free = tool.Phone().GetFreeSpace(volume);
        if (!free) {
            status = tool.Fail(tool.Because("cannot read the free space of " + Cp1251ToUtf8(volume)));
            continue;
        }
        tool.Out << "free " << Cp1251ToUtf8(volume) << ": " << *free << " bytes (" << HumanBytes(*free) << ")\n";
    }
    return status;
}

}  // namespace korvane::tool
