#pragma once
// What stands between the user and the phone, one finding a line with what
// to do about it. The checks read the system below a root folder and ask the
// few questions a file cannot answer through DoctorSystem, so a test lays out
// its own /sys, /dev, /proc and PATH.
#include <optional>
#include <string>
#include <vector>

namespace korvane {

class DoctorSystem {
public:
    explicit DoctorSystem(std::string root = {}) : Root(std::move(root)) {}
    virtual ~DoctorSystem() = default;

    // Put before /sys, /dev, /proc, /etc, /usr and every PATH folder; empty:
    // the running system.
    std::string Root;

    // An environment variable; empty when unset.
    virtual std::string Environment(const std::string& name) const;
    // Whether this user may open the file (its full path, Root included) for
    // reading and writing; access(2) honours the ACL the udev rule hands out.
    virtual bool CanReadWrite(const std::string& path) const;
    // The process running the checks, left out of the holders.
    virtual int OwnPid() const;
    // Whether a tray host (StatusNotifierWatcher) is on the session bus;
    // nullopt when this build cannot ask (the default).
    virtual std::optional<bool> TrayHost() const;
};

struct DoctorFinding {
    enum class Verdict {
        Ok,       // in place
        Problem,  // in the way
        Note,     // worth knowing, not in the way, or the checks cannot tell
    };
    Verdict Result;
    std::string Text;  // what was found, then what to do; control characters escaped
};

// Every check, in the order a reader goes through them.
std::vector<DoctorFinding> Diagnose(const DoctorSystem& system);

// What keeps this user from opening a phone's device node (a usbfs node or a
// modem tty): no access to it, another process holding it. Problems only;
// none when the checks find nothing in the way.
std::vector<DoctorFinding> WhyPhoneWillNotOpen(const DoctorSystem& system, const std::string& node);

// The processes holding the node, as WhyPhoneWillNotOpen names them
// ("korvane-mount (pid 7) holds /dev/bus/usb/001/004 ..."), joined by "; ";
// empty when none is found.
std::string WhoHoldsPhone(const DoctorSystem& system, const std::string& node);

}  // namespace korvane
