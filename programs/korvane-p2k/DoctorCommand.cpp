// doctor: prints what stands between the user and the phone (the checks of
// platform/linux/PhoneDoctor), one finding a line, and exits 1 when one of them
// is in the way.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "programs/korvane-p2k/Doctor.h"

#if KORVANE_HAVE_QTDBUS
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#endif

namespace korvane::tool {

#ifdef _WIN32

int Doctor(Tool& tool, const CommandLine&) {
    // What stands in the way on Windows (the driver, the device manager) is no
    // file to read; devices shows what the driver offers.
    return tool.Fail(
        "doctor checks a Linux system; on Windows 'korvane-p2k devices' shows the phones the driver offers");
}

#else

namespace fs = std::filesystem;
using Verdict = DoctorFinding::Verdict;

namespace {

// The running system, asked over the session bus for a tray host where this
// build has Qt's D-Bus module.
class DesktopSystem : public DoctorSystem {
public:
    std::optional<bool> TrayHost() const override;
};

std::optional<bool> DesktopSystem::TrayHost() const {
#if KORVANE_HAVE_QTDBUS
    // Without a session bus address the D-Bus library would try to start a
    // bus of its own; no address means no tray host to ask.
    const std::string runtime = Environment("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (Environment("DBUS_SESSION_BUS_ADDRESS").empty() &&
        (runtime.empty() || !fs::exists(Root + runtime + "/bus", ec)))
        return false;
    std::unique_ptr<QCoreApplication> application;
    static int argc = 1;
    static char name[] = "korvane-p2k";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) application = std::make_unique<QCoreApplication>(argc, argv);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const auto reply = bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
    return reply.isValid() && reply.value();
#else
    return std::nullopt;
#endif
}

const char* VerdictWord(Verdict verdict) {
    switch (verdict) {
        case Verdict::Ok:
            return "ok";
        case Verdict::Problem:
            return "problem";
        case Verdict::Note:
            break;
    }
    return "note";
}

}  // namespace

int Doctor(Tool& tool, const CommandLine&) {
    const DesktopSystem system;
    bool problem = false;
    for (const auto& finding : Diagnose(system)) {
        tool.Out << VerdictWord(finding.Result) << ": " << finding.Text << "\n";
        problem = problem || finding.Result == Verdict::Problem;
    }
    return problem ? kExitFailure : kExitOk;
}

#endif

}  // namespace korvane::tool
