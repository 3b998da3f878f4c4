#include "platform/linux/UdevMonitor.h"

namespace korvane {

UdevMonitor::UdevMonitor(QueuedMessageWindows& windows, BusGeneration* generation)
    : FWindows(windows), FGeneration(generation), FUdev(udev_new()) {
    if (!FUdev) return;
    UdevMonitorPtr monitor(udev_monitor_new_from_netlink(FUdev.get(), "udev"));
    if (!monitor) return;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usb", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0)
        return;
    FMonitor = std::move(monitor);
    RememberPresent();
    if (FGeneration) {
        // Whatever was enumerated before the monitor listened may be older than it.
        FGeneration->Bump();
        FGeneration->SetMonitorFd(Fd());
    }
}

UdevMonitor::~UdevMonitor() {
    if (FGeneration && FMonitor) FGeneration->SetMonitorFd(-1);
}

int UdevMonitor::Fd() const {
    return FMonitor ? udev_monitor_get_fd(FMonitor.get()) : -1;
}

void UdevMonitor::RememberPresent() {
    UdevEnumeratePtr enumerate(udev_enumerate_new(FUdev.get()));
    if (!enumerate) return;
    udev_enumerate_add_match_subsystem(enumerate.get(), "usb");
    udev_enumerate_add_match_subsystem(enumerate.get(), "tty");
    udev_enumerate_scan_devices(enumerate.get());
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        UdevDevicePtr device(udev_device_new_from_syspath(FUdev.get(), udev_list_entry_get_name(entry)));
        if (!device) continue;
        const std::string syspath = Text(udev_device_get_syspath(device.get()));
        if (IsP2KInterface(device.get())) FP2KInterfaces.insert(syspath);
        if (Text(udev_device_get_subsystem(device.get())) == "tty" && IsPhoneModemTty(device.get()))
            FModemTtys.insert(syspath);
    }
}

void UdevMonitor::Dispatch() {
    if (!FMonitor) return;
    // Also when nothing can be received: events the socket's buffer could
    // not hold are lost, and the bus may have changed in any way.
    if (FGeneration) FGeneration->Bump();
    while (UdevDevicePtr device{udev_monitor_receive_device(FMonitor.get())}) Handle(device.get());
}

void UdevMonitor::Handle(udev_device* device) {
    // Any event of these subsystems (a bind, a change, a tty of another
    // device) may alter what the enumeration reports; the refresh that the
    // broadcast below leads to must see the new state.
    if (FGeneration) FGeneration->Bump();
    const std::string action = Text(udev_device_get_action(device));
    const bool add = action == "add";
    if (!add && action != "remove") return;
    const std::uint32_t code = add ? kDbtDeviceArrival : kDbtDeviceRemoveComplete;
    const std::string subsystem = Text(udev_device_get_subsystem(device));
    const std::string devtype = Text(udev_device_get_devtype(device));
    const std::string syspath = Text(udev_device_get_syspath(device));

    if (subsystem == "usb" && devtype == "usb_device") {
        FWindows.BroadcastDeviceChange(kUsbDeviceInterfaceClass, code);
    } else if (subsystem == "usb" && devtype == "usb_interface") {
        const bool ours =
            add ? IsP2KInterface(device) : FP2KInterfaces.erase(syspath) != 0 || LooksLikeP2KInterfaceRemoval(device);
        if (add && ours) FP2KInterfaces.insert(syspath);
        if (ours) FWindows.BroadcastDeviceChange(kP2KInterfaceClass, code);
    } else if (subsystem == "tty") {
        // The modem's tty appears after its USB device: the modem list must
        // be refreshed again once it is there.
        const bool ours = add ? IsPhoneModemTty(device) : FModemTtys.erase(syspath) != 0;
        if (add && ours) FModemTtys.insert(syspath);
        if (ours) FWindows.BroadcastDeviceChange(kUsbDeviceInterfaceClass, code);
    }
}

}  // namespace korvane
