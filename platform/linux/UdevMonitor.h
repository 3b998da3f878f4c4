#pragma once
// Device-change messages from udev: the stand-in for the system's device
// interface notifications. Each add or remove of a phone's test-command
// interface is broadcast as an arrival (0x8000) or removal (0x8004) of the
// P2K class; each USB device, and each phone modem tty, as one of the generic
// USB device class, to the windows registered for that class.
#include <set>
#include <string>

#include "platform/QueuedMessageWindows.h"
#include "platform/linux/BusGeneration.h"
#include "platform/linux/EventSources.h"
#include "platform/linux/UdevDevices.h"

namespace korvane {

class UdevMonitor {
public:
    // The generation, when given, is bumped for every event taken in and
    // learns the descriptor while this monitor listens.
    explicit UdevMonitor(QueuedMessageWindows& windows, BusGeneration* generation = nullptr);
    ~UdevMonitor();
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    // False when udev could not be reached; Fd() is then -1.
    bool Valid() const { return FMonitor != nullptr; }
    int Fd() const;
    // Handles every event waiting on the descriptor.
    void Dispatch();
    EventSource Source() {
        return {Fd(), [this] { Dispatch(); }};
    }

private:
    void Handle(udev_device* device);
    void RememberPresent();

    QueuedMessageWindows& FWindows;
    BusGeneration* FGeneration;
    UdevPtr FUdev;
    UdevMonitorPtr FMonitor;
    // What was announced, by sysfs path: a removal's event may lack the
    // attributes that made the device one of ours.
    std::set<std::string> FP2KInterfaces;
    std::set<std::string> FModemTtys;
};

}  // namespace korvane
