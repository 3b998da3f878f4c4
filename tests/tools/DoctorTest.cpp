// korvane-p2k doctor's checks over a folder laid out as the system: its /sys,
// /dev, /proc, udev rules and PATH, one table row a situation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "programs/korvane-p2k/Doctor.h"

namespace korvane::tool {
namespace {

namespace fs = std::filesystem;
using Verdict = DoctorFinding::Verdict;

// The system below a root folder; access is the owner's write bit (the
// tests run as root, whom access(2) never refuses), the environment a map.
class FakeSystem : public DoctorSystem {
public:
    using DoctorSystem::DoctorSystem;
    std::map<std::string, std::string> Env;
    std::optional<bool> Tray;

    std::string Environment(const std::string& name) const override {
        const auto it = Env.find(name);
        return it == Env.end() ? std::string() : it->second;
    }
    bool CanReadWrite(const std::string& path) const override {
        std::error_code ec;
        return (fs::status(path, ec).permissions() & fs::perms::owner_write) != fs::perms::none;
    }
    int OwnPid() const override { return 1; }
    std::optional<bool> TrayHost() const override { return Tray; }
};

class DoctorChecks : public ::testing::Test {
public:
    fs::path FRoot;

    void SetUp() override {
        char pattern[] = "/tmp/korvane-doctor-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FRoot = pattern;
    }
    void TearDown() override { fs::remove_all(FRoot); }

    void Write(const std::string& path, const std::string& text) {
        fs::create_directories((FRoot / path.substr(1)).parent_path());
        std::ofstream(FRoot / path.substr(1)) << text;
    }
    // A device of the family at 1-1, /dev/bus/usb/001/002, with its interfaces
    // (class, string, tty), as the kernel lists it.
    struct Interface {
        const char* Class;
        const char* Text;
        const char* Tty;
    };
    void Phone(const char* product, const std::vector<Interface>& interfaces) {
        const std::string device = "/sys/devices/usb1/1-1";
        Write(device + "/idVendor", "22b8\n");
        Write(device + "/idProduct", std::string(product) + "\n");
        Write(device + "/busnum", "1\n");
        Write(device + "/devnum", "2\n");
        fs::create_directories(FRoot / "sys/bus/usb/devices");
        fs::create_directory_symlink(FRoot / device.substr(1), FRoot / "sys/bus/usb/devices/1-1");
        int number = 0;
        for (const auto& iface : interfaces) {
            const std::string name = "1-1:1." + std::to_string(number++);
            const std::string path = device + "/" + name;
            Write(path + "/bInterfaceClass", std::string(iface.Class) + "\n");
            if (*iface.Text) Write(path + "/interface", std::string(iface.Text) + "\n");
            if (*iface.Tty) {
                fs::create_directories(FRoot / (path + "/tty/" + iface.Tty).substr(1));
                Write(std::string("/dev/") + iface.Tty, "");
            }
            fs::create_directory_symlink(FRoot / path.substr(1), FRoot / "sys/bus/usb/devices" / name);
        }
        Write("/dev/bus/usb/001/002", "");
    }
    void P2KPhone() { Phone("4902", {{"ff", "Motorola Data Interface", ""}, {"ff", "Motorola Test Command", ""}}); }
    void ModemPhone() { Phone("3802", {{"02", "Motorola Communication Interface", "ttyACM0"}, {"0a", "", ""}}); }
    // A process with the node open as its descriptor 4.
    void Holding(int pid, const std::string& name, const std::string& node) {
        Write("/proc/" + std::to_string(pid) + "/comm", name + "\n");
        fs::create_directories(FRoot / "proc" / std::to_string(pid) / "fd");
        fs::create_symlink(FRoot / node.substr(1), FRoot / "proc" / std::to_string(pid) / "fd" / "4");
    }
    void Denied(const std::string& node) {
        fs::permissions(FRoot / node.substr(1), fs::perms::owner_read, fs::perm_options::replace);
    }
    // What the mount and the desktop program need, all in place.
    FakeSystem Everything() {
        Write("/dev/fuse", "");
        Write("/usr/bin/fusermount3", "");
        fs::permissions(FRoot / "usr/bin/fusermount3", fs::perms::owner_all);
        FakeSystem system(FRoot.string());
        system.Env = {{"PATH", "/usr/local/bin:/usr/bin"}, {"DISPLAY", ":0"}};
        system.Tray = true;
        return system;
    }
};

// Every finding as doctor prints it, one a line.
std::string Report(const std::vector<DoctorFinding>& findings) {
    std::string text;
    for (const auto& finding : findings)
        text += std::string(finding.Result == Verdict::Ok        ? "ok: "
                            : finding.Result == Verdict::Problem ? "problem: "
                                                                 : "note: ") +
                finding.Text + "\n";
    return text;
}

bool AnyProblem(const std::vector<DoctorFinding>& findings) {
    for (const auto& finding : findings)
        if (finding.Result == Verdict::Problem) return true;
    return false;
}

TEST_F(DoctorChecks, NamesWhatStandsInTheWayAndWhatToDo) {
    struct Case {
        const char* Situation;
        std::function<void(DoctorChecks&, FakeSystem&)> Arrange;
        std::vector<std::string> Lines;  // each the start of a line of the report
        bool Problem;
    };
    const Case cases[] = {
        {"no phone",
         [](DoctorChecks&, FakeSystem&) {},
         {"problem: no phone of the family (USB vendor 22b8) on the bus"},
         true},
        {"P2K mode",
         [](DoctorChecks& t, FakeSystem&) { t.P2KPhone(); },
         {"ok: phone on the bus in P2K mode (22b8:4902) at /dev/bus/usb/001/002\n",
          "ok: this user may read and write /dev/bus/usb/001/002\n", "ok: no other process holds the phone\n"},
         false},
        {"modem mode: the tty is what Korvane opens",
         [](DoctorChecks& t, FakeSystem&) { t.ModemPhone(); },
         {"ok: phone on the bus in modem mode (22b8:3802) at /dev/bus/usb/001/002; 'korvane-p2k switch'",
          "ok: this user may read and write /dev/ttyACM0\n"},
         false},
        {"modem mode without its tty",
         [](DoctorChecks& t, FakeSystem&) {
             t.Phone("3802", {{"02", "", ""}, {"0a", "", ""}});
         },
         {"problem: the phone's modem has no tty: the kernel's cdc_acm driver did not take it"},
         true},
        {"P2K05 by its product id",
         [](DoctorChecks& t, FakeSystem&) {
             t.Phone("6401", {{"ff", "Motorola Test Command", ""}});
         },
         {"ok: phone on the bus in P2K05 mode (22b8:6401)"},
         false},
        {"flash mode",
         [](DoctorChecks& t, FakeSystem&) {
             t.Phone("6461", {{"ff", "", ""}});
         },
         {"problem: phone on the bus in flash mode (22b8:6461) at /dev/bus/usb/001/002: only a flasher"},
         true},
        {"memory-card mode of an unknown id, by its interface",
         [](DoctorChecks& t, FakeSystem&) {
             t.Phone("1234", {{"08", "", ""}});
         },
         {"problem: phone on the bus in mass-storage (memory card) mode (22b8:1234)"},
         true},
        {"no access, no rule",
         [](DoctorChecks& t, FakeSystem&) {
             t.P2KPhone();
             t.Denied("/dev/bus/usb/001/002");
         },
         {"problem: this user may not read and write /dev/bus/usb/001/002: copy packaging/70-korvane.rules into "
          "/etc/udev/rules.d",
          "note: udev rule 70-korvane.rules not installed"},
         true},
        {"no access although the rule is installed",
         [](DoctorChecks& t, FakeSystem&) {
             t.ModemPhone();
             t.Write("/usr/lib/udev/rules.d/70-korvane.rules", "");
             t.Denied("/dev/ttyACM0");
         },
         {"problem: this user may not read and write /dev/ttyACM0 although /usr/lib/udev/rules.d/70-korvane.rules is "
          "installed: the rule gives the phone to the user at the seat",
          "ok: udev rule installed: /usr/lib/udev/rules.d/70-korvane.rules\n"},
         true},
        {"ModemManager holds the modem, a mount the phone",
         [](DoctorChecks& t, FakeSystem&) {
             t.ModemPhone();
             t.Holding(812, "ModemManager", "/dev/ttyACM0");
             t.Holding(4242, "korvane-mount", "/dev/bus/usb/001/002");
             t.Holding(4343, "korvane-p2k", "/dev/bus/usb/001/002");
             t.Holding(77, "bash", "/dev/fuse");
         },
         {"problem: ModemManager (pid 812) holds /dev/ttyACM0: install Korvane's udev rule",
          "problem: korvane-mount (pid 4242) holds /dev/bus/usb/001/002: unmount it first",
          "problem: korvane-p2k (pid 4343) holds /dev/bus/usb/001/002: wait for that command to end, or stop it"},
         true},
        {"a holder's name with a terminal escape in it",
         [](DoctorChecks& t, FakeSystem&) {
             t.P2KPhone();
             t.Holding(99, "x\033]0;owned\007", "/dev/bus/usb/001/002");
         },
         {"problem: x\\033]0;owned\\a (pid 99) holds /dev/bus/usb/001/002: close that program first\n"},
         true},
        {"no FUSE",
         [](DoctorChecks& t, FakeSystem&) {
             t.P2KPhone();
             fs::remove(t.FRoot / "dev/fuse");
         },
         {"problem: no /dev/fuse: korvane-mount needs it"},
         true},
        {"fusermount3 there but not executable, and no display",
         [](DoctorChecks& t, FakeSystem& system) {
             t.P2KPhone();
             fs::permissions(t.FRoot / "usr/bin/fusermount3", fs::perms::owner_read | fs::perms::owner_write,
                             fs::perm_options::replace);
             system.Env.erase("DISPLAY");
         },
         {"problem: no fusermount3 on PATH", "problem: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
         true},
        {"Wayland, and a build that cannot ask for a tray host",
         [](DoctorChecks& t, FakeSystem& system) {
             t.P2KPhone();
             system.Env = {{"PATH", "/usr/bin"}, {"WAYLAND_DISPLAY", "wayland-0"}};
             system.Tray.reset();
         },
         {"ok: display: WAYLAND_DISPLAY=wayland-0\n", "note: cannot tell whether a tray host runs"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Situation);
        TearDown();
        SetUp();
        FakeSystem system = Everything();
        c.Arrange(*this, system);
        const auto findings = Diagnose(system);
        const std::string report = Report(findings);
        for (const auto& line : c.Lines)
            EXPECT_TRUE(report.starts_with(line) || report.find("\n" + line) != std::string::npos)
                << "wanted: " << line << "\nreport:\n"
                << report;
        EXPECT_EQ(AnyProblem(findings), c.Problem) << report;
    }
}

}  // namespace
}  // namespace korvane::tool
