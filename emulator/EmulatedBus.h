#pragma once
// Emulated phones behind the platform seams, in process: device enumeration
// of the two interface classes, the P2K driver's vendor I/O control, the
// modem's comm calls, and the device-change broadcasts of plugging,
// unplugging and mode switches. Portable: no operating-system header.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/EmulatedPhone.h"
#include "platform/Clock.h"
#include "platform/DeviceEnumeration.h"
#include "platform/DeviceIo.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/SerialPort.h"

namespace korvane::emu {

// What the emulated drivers report for the interfaces.
inline constexpr const char* kP2KDeviceDesc = "Motorola Test Command Interface";
inline constexpr const char* kModemDeviceDesc = "Motorola USB Modem";
inline constexpr const char* kCompositeDeviceDesc = "USB Composite Device";
inline constexpr std::uint32_t kModemBaudRate = 115200;
// The bulk pipes of an emulated P2K05 phone's command interface.
inline constexpr std::uint8_t kP2K05PipeOut = 0x01;
inline constexpr std::uint8_t kP2K05PipeIn = 0x82;

class EmulatedBus : public IDeviceEnumeration, public IDeviceIo, public ISerialPort {
public:
    // Device changes are posted to `windows` when given. With a clock, every
    // control transfer takes `TransferCostMs` of it (so that a host polling a
    // stalled phone reaches its deadline on a fake clock), a wait that times
    // out takes its full time-out, and the time that passed on the clock is
    // handed to the phones (the mode switch delay) at every seam call.
    explicit EmulatedBus(QueuedMessageWindows* windows = nullptr, IClock* clock = nullptr);
    ~EmulatedBus() override;
    EmulatedBus(const EmulatedBus&) = delete;
    EmulatedBus& operator=(const EmulatedBus&) = delete;

    // Puts a phone on the bus in its current mode; no device change is posted
    // for it, as for a phone that is present when the program starts.
    std::size_t AddPhone(std::shared_ptr<EmulatedPhone> phone);
    EmulatedPhone& AddPhone(std::unique_ptr<IPhoneStorage> storage, PhoneMode mode = PhoneMode::P2K);
    EmulatedPhone& Phone(std::size_t index);
    std::size_t PhoneCount() const { return FPhones.size(); }

    // Device paths and instances as the enumeration reports them; the
    // instances change with every plug.
    static std::string P2KPath(std::size_t index);
    static std::string ModemPath(std::size_t index);
    std::uint32_t P2KDevInst(std::size_t index) const;
    std::uint32_t UsbDevInst(std::size_t index) const;

    // Lets time pass for every phone (without a clock).
    void Advance(std::uint32_t ms);
    // Hands the clock's elapsed time to the phones; every seam call does this first.
    void Tick();
    std::uint32_t TransferCostMs = 1;
    std::uint32_t ResetCostMs = 50;
    // Called with the phone's index when the host resets it, before the
    // reset: a test pulls the cable there.
    std::function<void(std::size_t index)> OnReset;
    // Replaces the broadcast through the windows (for a toolkit's own loop).
    void SetBroadcaster(std::function<void(const Guid&, std::uint32_t)> broadcaster);

    std::size_t OpenHandleCount() const { return FHandles.size(); }
    int IoControlCount() const { return FIoControls; }
    int ResetCount() const { return FResets; }

    // IDeviceEnumeration
    std::unique_ptr<IDeviceInfoSet> SetupDiGetClassDevsA(const Guid& interfaceClass) override;
    // IDeviceIo and ISerialPort: "emu:p2k:<n>" opens the phone's test-command
    // interface, "emu:modem:<n>" its modem.
    Handle CreateFileA(const std::string& devicePath) override;
    DeviceError LastOpenError() const override { return FLastOpenError; }
    bool CloseHandle(Handle handle) override;
    IoControlResult DeviceIoControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                    std::span<std::uint8_t> output, std::uint32_t timeoutMs) override;
    CommandInterface QueryInterfaceSettings(Handle handle) override;
    // The phone behind the handle is reset (EmulatedPhone::ResetDevice); it
    // takes ResetCostMs of the clock.
    DeviceError ResetDevice(Handle handle) override;
    IoControlResult WritePipe(Handle handle, std::uint8_t pipe, std::span<const std::uint8_t> data,
                              std::uint32_t timeoutMs) override;
    IoControlResult ReadPipe(Handle handle, std::uint8_t pipe, std::span<std::uint8_t> data,
                             std::uint32_t timeoutMs) override;
    std::optional<CommState> GetCommState(Handle handle) override;
    std::optional<CommTimeouts> GetCommTimeouts(Handle handle) override;
    bool SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) override;
    WriteResult WriteFile(Handle handle, std::span<const std::uint8_t> data) override;
    // What the modem sent back; a read that finds nothing takes its whole
    // read time-out of the clock.
    ReadResult ReadFile(Handle handle, std::span<std::uint8_t> buffer) override;
    // What the modem behind the handle sent back (echo and replies) and was
    // not read yet: up to data.size() bytes; none when the handle is not a
    // modem that is still there.
    std::optional<std::size_t> ReadModem(Handle handle, std::span<std::uint8_t> data);

private:
    struct Slot {
        std::shared_ptr<EmulatedPhone> Phone;
        PhoneMode Mode = PhoneMode::Unplugged;
        std::uint32_t PlugId = 0;
        std::function<void(PhoneMode)> Chained;
    };
    struct OpenDevice {
        std::size_t Index = 0;
        PhoneMode Kind = PhoneMode::P2K;
        std::uint32_t PlugId = 0;
        CommTimeouts Timeouts;
    };

    void ModeChanged(std::size_t index, PhoneMode mode);
    void Broadcast(const Guid& interfaceClass, std::uint32_t eventCode);
    // The open device behind a handle while its phone is still there in that mode.
    OpenDevice* Present(Handle handle, PhoneMode kind);
    void Spend(std::uint32_t ms);
    // How a pipe transfer of the phone ended, as the seam reports it.
    IoControlResult PipeResult(int result, std::uint32_t timeoutMs);

    std::vector<Slot> FPhones;
    std::map<Handle, OpenDevice> FHandles;
    std::function<void(const Guid&, std::uint32_t)> FBroadcaster;
    IClock* FClock;
    std::uint32_t FLastTick = 0;
    std::uint32_t FNextPlugId = 1;
    Handle FNextHandle = 0x100;
    DeviceError FLastOpenError = DeviceError::None;
    int FIoControls = 0;
    int FResets = 0;
};

}  // namespace korvane::emu
