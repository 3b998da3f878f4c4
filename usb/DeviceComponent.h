#pragma once
// The machinery the P2K and AT device components share: a device list that is
// reconciled with a fresh enumeration, and a component that owns a hidden
// window registered for device-interface notifications of its class.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/MessageWindows.h"
#include "usb/ComponentTypes.h"
#include "usb/USBCtrls.h"

namespace korvane {

// The list holds shared references: an item that a refresh drops stays alive
// for as long as an operation further up the call stack still holds it.
template <class TItem>
class TDeviceList {
public:
    using ItemPtr = std::shared_ptr<TItem>;
    using Factory = std::function<ItemPtr(const TUSBDevice&)>;

    TDeviceList(IDeviceEnumeration& enumeration, Guid interfaceClass, std::string filter, Factory factory)
        : FEnumeration(enumeration), FClass(interfaceClass), FFilter(std::move(filter)), FFactory(std::move(factory)) {
        Refresh();
    }
    virtual ~TDeviceList() = default;

    int Count() const { return static_cast<int>(FItems.size()); }
    ItemPtr GetItem(int index) const {
        if (index < 0 || index >= Count()) return nullptr;
        return FItems[static_cast<std::size_t>(index)];
    }
    ItemPtr First() const { return GetItem(0); }
    ItemPtr FindItem(std::uint32_t devInst) const {
        for (const auto& item : FItems)
            if (item->FDevice.DevInst == devInst) return item;
        return nullptr;
    }
    // Appends a new item for the record; null when its DevInst is listed
    // already or when creating the item failed.
    ItemPtr AddDevice(const TUSBDevice& device) {
        if (FindItem(device.DevInst)) return nullptr;
        try {
            ItemPtr item = FFactory(device);
            if (!item) return nullptr;
            FItems.push_back(item);
            return item;
        } catch (...) {
            return nullptr;
        }
    }
    void DeleteItem(int index) {
        if (index < 0 || index >= Count()) return;
        FItems.erase(FItems.begin() + index);
    }
    // Drops the items whose device is gone, then appends the new ones in
    // enumeration order; identity is the device instance alone.
    void Refresh() {
        TUSBDevices devices;
        GetUSBDevices(FEnumeration, FClass, FFilter, devices);
        for (int i = Count() - 1; i >= 0; --i) {
            const auto devInst = FItems[static_cast<std::size_t>(i)]->FDevice.DevInst;
            bool present = false;
            for (const auto& d : devices) present = present || d.DevInst == devInst;
            if (!present) DeleteItem(i);
        }
        for (const auto& d : devices) AddDevice(d);
    }
    const std::vector<ItemPtr>& Items() const { return FItems; }

private:
    IDeviceEnumeration& FEnumeration;
    Guid FClass;
    std::string FFilter;
    Factory FFactory;
    std::vector<ItemPtr> FItems;
};

// A component with a hidden window that hears device-interface arrivals and
// removals of its class. Subclasses create their list in their constructor and
// then call Start().
class TDeviceComponent : public TComponent {
public:
    TDeviceComponent(IMessageWindows& windows, Guid interfaceClass) : FWindows(windows), FClass(interfaceClass) {}
    ~TDeviceComponent() override { Stop(); }
    TDeviceComponent(const TDeviceComponent&) = delete;
    TDeviceComponent& operator=(const TDeviceComponent&) = delete;

    TNotifyEvent OnArrival;
    TNotifyEvent OnRemove;
    WindowHandle WindowHandleOf() const { return FWindowHandle; }

protected:
    void Start() {
        FWindowHandle = FWindows.AllocateHWnd([this](Message& m) { WndProc(m); });
        RegisterInterfaceNotification(FWindows, FClass, FWindowHandle);
    }
    void Stop() {
        if (FWindowHandle != 0) FWindows.DeallocateHWnd(FWindowHandle);
        FWindowHandle = 0;
    }
    // Refresh the list and hand the hooks out again.
    virtual void RefreshAndApply() = 0;

    virtual void DoDeviceChange(Message& message) {
        const int kind = ClassifyDeviceChange(message.WParam, message.LParam);
        if (kind == dcNone) return;
        RefreshAndApply();
        if (kind == dcArrival && OnArrival) OnArrival(*this);
        if (kind == dcRemoval && OnRemove) OnRemove(*this);
    }

    void WndProc(Message& message) {
        if (message.Msg == kWmDeviceChange) {
            // Errors of the owner's handlers never leave the window procedure.
            try {
                DoDeviceChange(message);
            } catch (...) {
            }
            message.Result = 0;
            return;
        }
        message.Result = FWindows.DefWindowProcA(FWindowHandle, message.Msg, message.WParam, message.LParam);
    }

    IMessageWindows& FWindows;
    Guid FClass;
    WindowHandle FWindowHandle = 0;
};

}  // namespace korvane
