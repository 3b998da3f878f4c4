// The shell change notifier's message decoding: notifications with any event
// bits and any pair of item id lists (none, unresolvable, or standing for
// arbitrary paths), delivered while a handler turns the notifier off and on,
// replaces its folders or its events in the middle of a message.
#include <set>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/fake/FakeShellNotifications.h"
#include "shell/ShellNotify.h"

using namespace korvane;
using namespace korvane::fuzz;

namespace {

// The window procedure is the component's own; this lets a message reach it
// also while the notifier has no window.
class OpenNotify : public TShellNotify {
public:
    using TShellNotify::TShellNotify;
    using TShellNotify::WndProc;
};

ItemIdList ReadPidl(FuzzInput& in, FakeShellNotifications& shell) {
    switch (in.U8() % 3) {
        case 0:
            return nullptr;
        case 1:
            return shell.MakeUnresolvablePidl();
        default:
            return shell.MakePidl(in.Text(600));
    }
}

void TrySetActive(TShellNotify& notify, bool value) {
    try {
        notify.SetActive(value);
    } catch (const EShellNotifyError&) {
        Check(!notify.Active() && notify.WindowHandleOf() == 0, "a refused activation left a window");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    QueuedMessageWindows windows;
    FakeShellNotifications shell;
    OpenNotify notify(windows, shell);

    std::vector<std::string> paths(in.U8() % 4);
    for (auto& p : paths) p = in.Text(300);
    notify.SetPathList(paths);
    notify.SetNotifyEvents(TShellNotifyEvents(in.U32()));
    if (in.Bool()) shell.FailPaths.insert(paths.empty() ? std::string() : paths[0]);
    TrySetActive(notify, in.Bool());

    int raised = 0;
    std::uint8_t action = 0;
    std::uint32_t expectedBits = 0;
    notify.OnNotify = [&](TShellNotify&, TShellNotifyEvent event, const std::string& path1, const std::string& path2) {
        ++raised;
        Check(event == MaskToEvent(expectedBits & ~kShcneInterrupt), "event not decoded from its bits");
        Check(path1.find('\0') == std::string::npos && path2.find('\0') == std::string::npos,
              "a path with a zero byte");
        if (event != neRenameFolder && event != neRenameItem && event != neUpdateImage)
            Check(path2.empty(), "a second path for an event that has none");
        // Re-entrance: what a handler that pumps messages may do to the notifier.
        switch (action % 6) {
            case 1:
                TrySetActive(notify, false);
                break;
            case 2:
                TrySetActive(notify, true);
                break;
            case 3:
                notify.SetPathList({path1});
                TrySetActive(notify, true);
                break;
            case 4:
                notify.SetNotifyEvents(TShellNotifyEvents(expectedBits));
                break;
            case 5:
                notify.OnNotify = nullptr;
                break;
            default:
                break;
        }
    };

    for (int n = 0; n < 32 && !in.Empty(); ++n) {
        const bool shellMessage = in.U8() % 8 != 0;
        const std::uint32_t msg = shellMessage ? kWmShellNotify : in.U32();
        expectedBits = in.U32();
        action = in.U8();
        ItemIdList first = nullptr;
        ItemIdList second = nullptr;
        const bool withPair = in.Bool();
        if (withPair) {
            first = ReadPidl(in, shell);
            second = ReadPidl(in, shell);
        }
        Message m = withPair ? shell.NotifyMessage(msg, expectedBits, first, second) : Message{};
        m.Msg = msg;
        m.LParam = static_cast<std::intptr_t>(static_cast<std::int32_t>(expectedBits));
        const int before = raised;
        if (in.Bool() && notify.WindowHandleOf() != 0) {
            windows.PostMessageA(notify.WindowHandleOf(), m);
            windows.ProcessMessages();
        } else {
            notify.WndProc(m);
        }
        if (msg != kWmShellNotify) Check(raised == before, "a foreign message raised an event");
        Check(notify.Active() == (notify.WindowHandleOf() != 0), "active state and window disagree");
        Check(shell.ActiveRegistrations() == (notify.Active() ? 1 : 0), "registrations do not match the state");
    }
    TrySetActive(notify, false);
    Check(shell.ActiveRegistrations() == 0 && shell.LivePidls() == 0, "registration or item id lists left behind");
    return 0;
}
