// What stands between the user and the phone, read from the running system:
// the phone on the bus and its mode, this user's access to its device node,
// another process holding it, what the mount and the desktop program need.
// korvane-p2k doctor prints every finding; the program names the ones that
// keep it from opening a phone it sees.
#include "platform/linux/PhoneDoctor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Cp1251.h"
#include "usb/CommandInterface.h"

namespace korvane {

namespace fs = std::filesystem;
using Verdict = DoctorFinding::Verdict;

namespace {

constexpr const char* kRuleName = "70-korvane.rules";
constexpr const char* kRuleFolders[] = {"/etc/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};

// The mode a phone of the family is in, by what it offers on the bus.
enum class PhoneMode { P2K, P2K05, Modem, MassStorage, Flash, Unknown };

struct UsbInterface {
    unsigned Number = 0;
    unsigned Class = 0;
    std::string Text;
    std::vector<std::string> Ttys;  // "/dev/ttyACM0"
};

struct PhoneOnBus {
    std::string SysName;  // "1-1"
    unsigned Product = 0;
    std::string Node;  // "/dev/bus/usb/001/002", without the root
    std::vector<UsbInterface> Interfaces;
    PhoneMode Mode = PhoneMode::Unknown;
};

// A text from the system (a path, a process name, an environment value) as
// terminal text: UTF-8 with control characters escaped.
std::string Terminal(const std::string& utf8) {
    return Cp1251ToTerminal(Utf8ToCp1251(utf8));
}

// A sysfs attribute or /proc file: its first line without trailing white space.
std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

unsigned HexNumber(const std::string& text) {
    return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 16));
}

std::string Dec3(const std::string& number) {
    std::string text = std::to_string(std::strtoul(number.c_str(), nullptr, 10));
    return std::string(text.size() < 3 ? 3 - text.size() : 0, '0') + text;
}

// Known product ids first; a phone with another id by the interfaces it
// offers: the command interface's string, a CDC modem, a mass-storage disk.
PhoneMode ModeOf(unsigned product, const std::vector<UsbInterface>& interfaces) {
    switch (product) {
        case 0x4902:
            return PhoneMode::P2K;
        case 0x6401:
            return PhoneMode::P2K05;
        case 0x6402:
            return PhoneMode::Modem;
        case 0x6410:
            return PhoneMode::MassStorage;
        case 0x6403:
        case 0x6460:
        case 0x6461:
        case 0x6462:
        case 0x6463:
            return PhoneMode::Flash;
        default:
            break;
    }
    auto offers = [&](auto predicate) { return std::any_of(interfaces.begin(), interfaces.end(), predicate); };
    const auto command = [](const UsbInterface& i) {
        DescribedInterface described;
        described.Number = static_cast<std::uint8_t>(i.Number);
        described.Class = static_cast<std::uint8_t>(i.Class);
        described.Text = i.Text;
        return i.Number <= 0xFF && i.Class <= 0xFF && IsCommandInterface(described);
    };
    if (offers(command)) return PhoneMode::P2K;
    if (offers([](const UsbInterface& i) { return i.Class == 0x02; })) return PhoneMode::Modem;
    if (offers([](const UsbInterface& i) { return i.Class == 0x08; })) return PhoneMode::MassStorage;
    return PhoneMode::Unknown;
}

const char* ModeName(PhoneMode mode) {
    switch (mode) {
        case PhoneMode::P2K:
            return "P2K mode";
        case PhoneMode::P2K05:
            return "P2K05 mode";
        case PhoneMode::Modem:
            return "modem mode";
        case PhoneMode::MassStorage:
            return "mass-storage (memory card) mode";
        case PhoneMode::Flash:
            return "flash mode";
        case PhoneMode::Unknown:
            break;
    }
    return "a mode Korvane does not know";
}

// The phones of the family the kernel lists on the USB bus.
std::vector<PhoneOnBus> PhonesOnBus(const std::string& root) {
    std::vector<PhoneOnBus> phones;
    const fs::path devices = fs::path(root + "/sys/bus/usb/devices");
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    for (const auto& device : entries) {
        const std::string name = device.filename().string();
        if (name.find(':') != std::string::npos || FirstLine(device / "idVendor") != "22b8") continue;
        PhoneOnBus phone;
        phone.SysName = name;
        phone.Product = HexNumber(FirstLine(device / "idProduct"));
        phone.Node = "/dev/bus/usb/" + Dec3(FirstLine(device / "busnum")) + "/" + Dec3(FirstLine(device / "devnum"));
        for (const auto& iface : entries) {
            if (!iface.filename().string().starts_with(name + ":")) continue;
            UsbInterface found;
            found.Number = HexNumber(FirstLine(iface / "bInterfaceNumber"));
            found.Class = HexNumber(FirstLine(iface / "bInterfaceClass"));
            found.Text = FirstLine(iface / "interface");
            std::error_code ttyError;
            for (fs::directory_iterator tty(iface / "tty", ttyError), end; !ttyError && tty != end;
                 tty.increment(ttyError))
                found.Ttys.push_back("/dev/" + tty->path().filename().string());
            phone.Interfaces.push_back(std::move(found));
        }
        phone.Mode = ModeOf(phone.Product, phone.Interfaces);
        phones.push_back(std::move(phone));
    }
    return phones;
}

// What the user does about a phone in each mode; empty where nothing is needed.
const char* ModeAdvice(PhoneMode mode) {
    switch (mode) {
        case PhoneMode::Modem:
            return "; 'korvane-p2k switch' brings it to P2K mode";
        case PhoneMode::MassStorage:
            return ": Korvane cannot reach its files this way; end the memory-card mode on the phone (or choose "
                   "\"data\"/\"modem\" as its USB mode) and plug it in again";
        case PhoneMode::Flash:
            return ": only a flasher talks to it now; take out the battery and restart the phone";
        case PhoneMode::Unknown:
            return ": Korvane knows no way to talk to it; restart the phone and plug it in again";
        default:
            return "";
    }
}

DoctorFinding PhoneFinding(const PhoneOnBus& phone) {
    char id[16];
    std::snprintf(id, sizeof id, "22b8:%04x", phone.Product & 0xFFFF);
    const bool usable =
        phone.Mode == PhoneMode::P2K || phone.Mode == PhoneMode::P2K05 || phone.Mode == PhoneMode::Modem;
    return {usable ? Verdict::Ok : Verdict::Problem, "phone on the bus in " + std::string(ModeName(phone.Mode)) + " (" +
                                                         id + ") at " + Terminal(phone.Node) + ModeAdvice(phone.Mode)};
}

// The device nodes Korvane opens for a phone in this mode.
std::vector<std::string> NodesToOpen(const PhoneOnBus& phone) {
    if (phone.Mode == PhoneMode::P2K || phone.Mode == PhoneMode::P2K05) return {phone.Node};
    std::vector<std::string> ttys;
    if (phone.Mode == PhoneMode::Modem)
        for (const auto& iface : phone.Interfaces) ttys.insert(ttys.end(), iface.Ttys.begin(), iface.Ttys.end());
    return ttys;
}

// Where the udev rule is installed; empty when it is not.
std::string InstalledRule(const std::string& root) {
    for (const char* folder : kRuleFolders) {
        const std::string path = std::string(folder) + "/" + kRuleName;
        std::error_code ec;
        if (fs::exists(root + path, ec)) return path;
    }
    return {};
}

DoctorFinding RuleFinding(const std::string& rule) {
    if (!rule.empty()) return {Verdict::Ok, "udev rule installed: " + Terminal(rule)};
    return {Verdict::Note, std::string("udev rule ") + kRuleName +
                               " not installed: without it only root may open the phone; copy packaging/" + kRuleName +
                               " into /etc/udev/rules.d, run 'udevadm control --reload' and plug the phone in again"};
}

DoctorFinding AccessFinding(const DoctorSystem& system, const std::string& node, const std::string& rule) {
    const std::string shown = Terminal(node);
    std::error_code ec;
    if (!fs::exists(system.Root + node, ec))
        return {Verdict::Problem, "no device node " + shown + ": udev has not made it; plug the phone in again"};
    if (system.CanReadWrite(system.Root + node)) return {Verdict::Ok, "this user may read and write " + shown};
    if (rule.empty())
        return {Verdict::Problem, "this user may not read and write " + shown + ": copy packaging/" +
                                      std::string(kRuleName) +
                                      " into /etc/udev/rules.d, run 'udevadm control --reload' and plug the phone "
                                      "in again"};
    return {Verdict::Problem, "this user may not read and write " + shown + " although " + Terminal(rule) +
                                  " is installed: the rule gives the phone to the user at the seat; log in at the "
                                  "machine's own screen (not over ssh), or plug the phone in again"};
}

struct Holder {
    int Pid = 0;
    std::string Name;
    std::string Node;
};

struct HolderScan {
    std::vector<Holder> Holders;
    int Unreadable = 0;  // processes whose descriptors this user may not see
};

struct FileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
};

// The file a path names; the same file, however it is reached (a symbolic
// link in /proc, a testbed's folder in place of /dev), has the same identity.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

// Every process but this one with one of the nodes open, by its descriptors in /proc.
HolderScan ProcessesHolding(const DoctorSystem& system, const std::vector<std::string>& nodes) {
    std::vector<std::pair<FileIdentity, std::string> > wanted;
    for (const auto& node : nodes)
        if (const auto identity = IdentityOf(system.Root + node)) wanted.emplace_back(*identity, node);
    HolderScan scan;
    if (wanted.empty()) return scan;
    std::error_code ec;
    std::vector<std::pair<int, fs::path> > processes;
    for (fs::directory_iterator it(system.Root + "/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const int pid = std::atoi(name.c_str());
        if (pid != system.OwnPid()) processes.emplace_back(pid, it->path());
    }
    std::sort(processes.begin(), processes.end());
    for (const auto& [pid, folder] : processes) {
        std::error_code fdError;
        fs::directory_iterator fds(folder / "fd", fdError);
        if (fdError) {
            if (fdError == std::errc::permission_denied) ++scan.Unreadable;
            continue;
        }
        std::set<std::string> held;
        for (fs::directory_iterator end; !fdError && fds != end; fds.increment(fdError)) {
            const auto identity = IdentityOf(fds->path().string());
            if (!identity) continue;
            for (const auto& [node, path] : wanted)
                if (node.Device == identity->Device && node.Inode == identity->Inode && held.insert(path).second)
                    scan.Holders.push_back({pid, FirstLine(folder / "comm"), path});
        }
    }
    return scan;
}

// What to do about one kind of holder.
std::string HolderAdvice(const std::string& name, const std::string& rule) {
    if (name == "ModemManager")
        return rule.empty() ? "install Korvane's udev rule, which tells ModemManager to leave the phone alone, or "
                              "stop ModemManager ('systemctl stop ModemManager')"
                            : "stop ModemManager ('systemctl stop ModemManager') and plug the phone in again";
    if (name == "korvane-mount") return "unmount it first ('fusermount3 -u MOUNTPOINT')";
    // A command that holds the phone only while it runs.
    if (name == "korvane-p2k") return "wait for that command to end, or stop it";
    if (name.starts_with("korvane")) return "close that Korvane first";
    return "close that program first";
}

std::vector<DoctorFinding> HolderFindings(const DoctorSystem& system, const std::vector<std::string>& nodes,
                                          const std::string& rule) {
    const HolderScan scan = ProcessesHolding(system, nodes);
    std::vector<DoctorFinding> findings;
    for (const auto& holder : scan.Holders)
        findings.push_back({Verdict::Problem, Terminal(holder.Name) + " (pid " + std::to_string(holder.Pid) +
                                                  ") holds " + Terminal(holder.Node) + ": " +
                                                  HolderAdvice(holder.Name, rule)});
    if (scan.Holders.empty()) findings.push_back({Verdict::Ok, "no other process holds the phone"});
    if (scan.Unreadable > 0)
        findings.push_back({Verdict::Note, "the open files of " + std::to_string(scan.Unreadable) +
                                               " processes of other users could not be seen (ModemManager runs as "
                                               "root): run 'sudo korvane-p2k doctor' to see them too"});
    return findings;
}

// An executable file of that name in a folder of PATH.
bool OnPath(const DoctorSystem& system, const std::string& program) {
    const std::string path = system.Environment("PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string folder = path.substr(start, end - start);
        std::error_code ec;
        const auto status = fs::status(system.Root + folder + "/" + program, ec);
        if (!folder.empty() && !ec && fs::is_regular_file(status) &&
            (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
                fs::perms::none)
            return true;
        start = end + 1;
    }
    return false;
}

std::vector<DoctorFinding> MountFindings(const DoctorSystem& system) {
    std::vector<DoctorFinding> findings;
    std::error_code ec;
    if (!fs::exists(system.Root + "/dev/fuse", ec))
        findings.push_back({Verdict::Problem,
                            "no /dev/fuse: korvane-mount needs it; load the fuse module ('modprobe fuse'), or in a "
                            "container pass /dev/fuse in"});
    else if (!system.CanReadWrite(system.Root + "/dev/fuse"))
        findings.push_back({Verdict::Problem,
                            "this user may not open /dev/fuse: korvane-mount needs it; ask the "
                            "administrator for read and write access"});
    else
        findings.push_back({Verdict::Ok, "/dev/fuse is there for korvane-mount"});
    if (OnPath(system, "fusermount3"))
        findings.push_back({Verdict::Ok, "fusermount3 is on PATH"});
    else
        findings.push_back({Verdict::Problem,
                            "no fusermount3 on PATH: korvane-mount needs it to mount as this user; install the fuse3 "
                            "package"});
    return findings;
}

std::vector<DoctorFinding> DesktopFindings(const DoctorSystem& system) {
    std::vector<DoctorFinding> findings;
    const std::string x11 = system.Environment("DISPLAY");
    const std::string wayland = system.Environment("WAYLAND_DISPLAY");
    if (x11.empty() && wayland.empty()) {
        findings.push_back({Verdict::Problem,
                            "no display (neither DISPLAY nor WAYLAND_DISPLAY is set): the desktop program korvane "
                            "needs one; korvane-p2k and korvane-mount do not"});
        return findings;
    }
    findings.push_back({Verdict::Ok, "display: " + (wayland.empty() ? "DISPLAY=" + Terminal(x11)
                                                                    : "WAYLAND_DISPLAY=" + Terminal(wayland))});
    const std::optional<bool> tray = system.TrayHost();
    if (!tray)
        findings.push_back({Verdict::Note,
                            "cannot tell whether a tray host runs: this korvane-p2k was built without "
                            "D-Bus"});
    else if (*tray)
        findings.push_back({Verdict::Ok, "a tray host (StatusNotifierWatcher) is on the session bus"});
    else
        findings.push_back({Verdict::Note,
                            "no tray host (StatusNotifierWatcher) on the session bus: the program shows its messages "
                            "as desktop notifications or in its window; a tray extension of the desktop brings its "
                            "icon back"});
    return findings;
}

}  // namespace

std::string DoctorSystem::Environment(const std::string& name) const {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

bool DoctorSystem::CanReadWrite(const std::string& path) const {
    return ::access(path.c_str(), R_OK | W_OK) == 0;
}

int DoctorSystem::OwnPid() const {
    return static_cast<int>(::getpid());
}

std::optional<bool> DoctorSystem::TrayHost() const {
    return std::nullopt;
}

std::vector<DoctorFinding> Diagnose(const DoctorSystem& system) {
    std::vector<DoctorFinding> findings;
    const std::vector<PhoneOnBus> phones = PhonesOnBus(system.Root);
    const std::string rule = InstalledRule(system.Root);
    if (phones.empty())
        findings.push_back({Verdict::Problem,
                            "no phone of the family (USB vendor 22b8) on the bus: plug it in with a data cable, "
                            "switched on and unlocked"});
    std::vector<std::string> watched;
    for (const auto& phone : phones) {
        findings.push_back(PhoneFinding(phone));
        const std::vector<std::string> nodes = NodesToOpen(phone);
        for (const auto& node : nodes) findings.push_back(AccessFinding(system, node, rule));
        if (phone.Mode == PhoneMode::Modem && nodes.empty())
            findings.push_back({Verdict::Problem,
                                "the phone's modem has no tty: the kernel's cdc_acm driver did not take it; load it "
                                "('modprobe cdc_acm') and plug the phone in again"});
        // The usbfs node and the modem's tty alike: a holder of either stands in the way.
        watched.push_back(phone.Node);
        for (const auto& iface : phone.Interfaces) watched.insert(watched.end(), iface.Ttys.begin(), iface.Ttys.end());
    }
    findings.push_back(RuleFinding(rule));
    if (!phones.empty())
        for (auto& finding : HolderFindings(system, watched, rule)) findings.push_back(std::move(finding));
    for (auto& finding : MountFindings(system)) findings.push_back(std::move(finding));
    for (auto& finding : DesktopFindings(system)) findings.push_back(std::move(finding));
    return findings;
}

std::vector<DoctorFinding> WhyPhoneWillNotOpen(const DoctorSystem& system, const std::string& node) {
    std::vector<DoctorFinding> findings;
    const std::string rule = InstalledRule(system.Root);
    if (DoctorFinding access = AccessFinding(system, node, rule); access.Result == Verdict::Problem)
        findings.push_back(std::move(access));
    for (auto& finding : HolderFindings(system, {node}, rule))
        if (finding.Result == Verdict::Problem) findings.push_back(std::move(finding));
    return findings;
}

std::string WhoHoldsPhone(const DoctorSystem& system, const std::string& node) {
    std::string holders;
    for (const auto& finding : WhyPhoneWillNotOpen(system, node))
        if (finding.Text.find(" holds ") != std::string::npos) holders += (holders.empty() ? "" : "; ") + finding.Text;
    return holders;
}

}  // namespace korvane
