#include "mount/linux/PhoneMount.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "mount/ServedAttributes.h"
#include "platform/Cp1251.h"

namespace korvane::mount {

PhoneMount::PhoneMount(files::IPhoneFiles& phone, IClock& clock)
    : FSpools(SpoolFolder()),
      FUnsent(UnsentFolder::DefaultRoot()),
      FFiles(phone, clock, FSpools, kListingMaxAgeMs, &FUnsent) {}

std::string PhoneMount::SpoolFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/var/tmp";
}

bool PhoneMount::Mount(const std::string& mountPoint, const PhoneMountOptions& options, std::string& error) {
    FuseOptions fuse;
    fuse.Verbose = options.Verbose;
    if (options.Loop == MountLoop::Host) fuse.MaxRead = kHostLoopMaxRead;
    fuse.Attributes = PhoneAttributes(FFiles, options.Model, options.Device, options.Firmware);
    FSession = FuseMount::Start(FFiles, mountPoint, fuse, error);
    if (!FSession) return false;
    if (options.Loop == MountLoop::Own) FSession->HandleSignals();
    return true;
}

RootAttributes PhoneAttributes(PhoneFileSystem& files, std::function<std::string()> model,
                               std::function<std::string()> device, std::function<std::string()> firmware) {
    return [&files, model = std::move(model), device = std::move(device), firmware = std::move(firmware)] {
        std::vector<std::string> volumes;
        std::string names;
        if (files.Tree().Volumes(volumes) == 0)
            for (const auto& volume : volumes) {
                // Appended piece by piece: " " + std::string draws a false -Wrestrict from GCC 12 at -O3.
                if (!names.empty()) names += ' ';
                names += Cp1251ToUtf8(volume);
            }
        std::vector<std::pair<std::string, std::string>> attributes{
            {kModelAttribute, Cp1251ToUtf8(model())}, {kDeviceAttribute, device()}, {kVolumesAttribute, names}};
        // A phone that gives no firmware version has no such attribute.
        if (const std::string version = firmware ? firmware() : std::string(); !version.empty())
            attributes.emplace_back(kFirmwareAttribute, Cp1251ToUtf8(version));
        return attributes;
    };
}

}  // namespace korvane::mount
