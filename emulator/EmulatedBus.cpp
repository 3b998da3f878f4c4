#include "emulator/EmulatedBus.h"

#include <charconv>

#include "platform/ByteOrder.h"

namespace korvane::emu {

namespace {

constexpr const char* kP2KPathPrefix = "emu:p2k:";
constexpr const char* kModemPathPrefix = "emu:modem:";
constexpr const char* kUsbPathPrefix = "emu:usb:";
constexpr std::uint32_t kDevInstBase = 0x00010000;

// SP_DEVICE_INTERFACE_DETAIL_DATA_A: the size field, then the path and its zero.
std::uint32_t DetailSize(const std::string& path) {
    return static_cast<std::uint32_t>(4 + path.size() + 1);
}

std::vector<std::uint8_t> TextProperty(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

std::vector<std::uint8_t> MultiTextProperty(const std::vector<std::string>& texts) {
    std::vector<std::uint8_t> bytes;
    for (const auto& text : texts) {
        const auto one = TextProperty(text);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    bytes.push_back(0);
    return bytes;
}

std::vector<std::uint8_t> DwordProperty(std::uint32_t value) {
    std::vector<std::uint8_t> bytes(4);
    le::Put32(bytes, 0, value);
    return bytes;
}

// SetupAPI registry property codes the emulated drivers fill in.
enum : std::uint32_t {
    kPropDeviceDesc = 0,
    kPropHardwareId = 1,
    kPropCompatibleIds = 2,
    kPropService = 4,
    kPropClass = 7,
    kPropMfg = 11,
    kPropFriendlyName = 12,
    kPropLocation = 13,
    kPropCapabilities = 15,
    kPropUiNumber = 16,
    kPropBusNumber = 21,
    kPropEnumerator = 22,
    kPropAddress = 28,
};

struct Interface {
    std::uint32_t DevInst = 0;
    std::string Path;
    std::map<std::uint32_t, std::vector<std::uint8_t>> Properties;
};

std::string Hex(unsigned AValue, int ADigits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(ADigits), '0');
    for (int at = ADigits - 1; at >= 0; --at, AValue >>= 4) text[static_cast<std::size_t>(at)] = kDigits[AValue & 0xF];
    return text;
}

Interface P2KInterface(std::size_t index, std::uint32_t devInst, const PhoneVariant& variant) {
    Interface i{devInst, EmulatedBus::P2KPath(index), {}};
    i.Properties[kPropDeviceDesc] = TextProperty(kP2KDeviceDesc);
    i.Properties[kPropCompatibleIds] =
        MultiTextProperty({"USB\\Class_FF&SubClass_FF&Prot_FF", "USB\\Class_FF&SubClass_FF", "USB\\Class_FF"});
    const std::string device = "USB\\VID_22B8&PID_" + Hex(variant.P2KProduct(), 4);
    const std::string mi = "&MI_" + Hex(variant.InterfaceNumber, 2);
    i.Properties[kPropHardwareId] = MultiTextProperty({device + "&REV_0001" + mi, device + mi});
    i.Properties[kPropClass] = TextProperty("USB");
    i.Properties[kPropService] = TextProperty("korvane-emu-p2k");
    return i;
}

Interface ModemInterface(std::size_t index, std::uint32_t devInst) {
    Interface i{devInst, EmulatedBus::ModemPath(index), {}};
    i.Properties[kPropDeviceDesc] = TextProperty(kModemDeviceDesc);
    i.Properties[kPropFriendlyName] = TextProperty(std::string(kModemDeviceDesc) + " #" + std::to_string(index + 1));
    i.Properties[kPropCompatibleIds] =
        MultiTextProperty({"USB\\Class_02&SubClass_02&Prot_01", "USB\\Class_02&SubClass_02", "USB\\Class_02"});
    i.Properties[kPropHardwareId] = MultiTextProperty({"USB\\VID_22B8&PID_3802&REV_0001", "USB\\VID_22B8&PID_3802"});
    i.Properties[kPropClass] = TextProperty("Modem");
    i.Properties[kPropService] = TextProperty("korvane-emu-modem");
    return i;
}

// The generic USB device class lists every USB device, the P2K phone too.
Interface CompositeInterface(std::size_t index, std::uint32_t devInst) {
    Interface i{devInst, kUsbPathPrefix + std::to_string(index), {}};
    i.Properties[kPropDeviceDesc] = TextProperty(kCompositeDeviceDesc);
    i.Properties[kPropCompatibleIds] =
        MultiTextProperty({"USB\\DevClass_00&SubClass_00&Prot_00", "USB\\DevClass_00&SubClass_00", "USB\\COMPOSITE"});
    i.Properties[kPropHardwareId] = MultiTextProperty({"USB\\VID_22B8&PID_4902&REV_0001", "USB\\VID_22B8&PID_4902"});
    i.Properties[kPropClass] = TextProperty("USB");
    i.Properties[kPropService] = TextProperty("usbccgp");
    return i;
}

void AddCommonProperties(Interface& i, std::size_t index) {
    i.Properties[kPropMfg] = TextProperty("Motorola");
    i.Properties[kPropLocation] = TextProperty("Port_#000" + std::to_string(index + 1) + ".Hub_#0001");
    i.Properties[kPropEnumerator] = TextProperty("USB");
    i.Properties[kPropCapabilities] = DwordProperty(0x84);  // removable, surprise removal OK
    i.Properties[kPropUiNumber] = DwordProperty(static_cast<std::uint32_t>(index + 1));
    i.Properties[kPropBusNumber] = DwordProperty(0);
    i.Properties[kPropAddress] = DwordProperty(static_cast<std::uint32_t>(index + 1));
}

// A snapshot of the interfaces present when the set was made, as SetupAPI keeps it.
class InfoSet : public IDeviceInfoSet {
public:
    explicit InfoSet(std::vector<Interface> interfaces) : FInterfaces(std::move(interfaces)) {}

    bool SetupDiEnumDeviceInterfaces(std::uint32_t memberIndex) override { return memberIndex < FInterfaces.size(); }

    InterfaceDetail SetupDiGetDeviceInterfaceDetailA(std::uint32_t memberIndex, std::uint32_t bufferSize) override {
        InterfaceDetail detail;
        if (memberIndex >= FInterfaces.size()) {
            detail.LastError = kErrorNoMoreItems;
            return detail;
        }
        const auto& i = FInterfaces[memberIndex];
        detail.RequiredSize = DetailSize(i.Path);
        detail.DevInfo = DevInfoData{i.DevInst, memberIndex};
        if (bufferSize < detail.RequiredSize) {
            detail.LastError = kErrorInsufficientBuffer;
            return detail;
        }
        detail.Ok = true;
        detail.DevicePath = i.Path;
        return detail;
    }

    std::optional<std::vector<std::uint8_t>> SetupDiGetDeviceRegistryPropertyA(const DevInfoData& devInfo,
                                                                               std::uint32_t property,
                                                                               std::uint32_t bufferSize) override {
        if (devInfo.Reserved >= FInterfaces.size()) return std::nullopt;
        const auto& properties = FInterfaces[devInfo.Reserved].Properties;
        auto it = properties.find(property);
        if (it == properties.end()) return std::nullopt;
        auto bytes = it->second;
        if (bytes.size() > bufferSize) bytes.resize(bufferSize);
        return bytes;
    }

private:
    std::vector<Interface> FInterfaces;
};

std::optional<std::size_t> ParseIndex(const std::string& path, const std::string& prefix) {
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::size_t index = 0;
    const char* first = path.data() + prefix.size();
    const char* last = path.data() + path.size();
    const auto [end, ec] = std::from_chars(first, last, index);
    if (ec != std::errc() || end != last) return std::nullopt;
    return index;
}

}  // namespace

EmulatedBus::EmulatedBus(QueuedMessageWindows* windows, IClock* clock) : FClock(clock) {
    if (windows)
        FBroadcaster = [windows](const Guid& c, std::uint32_t code) { windows->BroadcastDeviceChange(c, code); };
    if (FClock) FLastTick = FClock->GetTickCount();
}

EmulatedBus::~EmulatedBus() {
    // A phone shared with someone else must not call back into a bus that is gone.
    for (auto& slot : FPhones) slot.Phone->OnModeChanged = std::move(slot.Chained);
}

std::size_t EmulatedBus::AddPhone(std::shared_ptr<EmulatedPhone> phone) {
    const std::size_t index = FPhones.size();
    Slot slot;
    slot.Phone = std::move(phone);
    slot.Mode = slot.Phone->Mode();
    if (slot.Mode != PhoneMode::Unplugged) slot.PlugId = FNextPlugId++;
    slot.Chained = std::move(slot.Phone->OnModeChanged);
    slot.Phone->OnModeChanged = [this, index](PhoneMode mode) { ModeChanged(index, mode); };
    FPhones.push_back(std::move(slot));
    return index;
}

EmulatedPhone& EmulatedBus::AddPhone(std::unique_ptr<IPhoneStorage> storage, PhoneMode mode) {
    return Phone(AddPhone(std::make_shared<EmulatedPhone>(std::move(storage), mode)));
}

EmulatedPhone& EmulatedBus::Phone(std::size_t index) {
    return *FPhones.at(index).Phone;
}

std::string EmulatedBus::P2KPath(std::size_t index) {
    return kP2KPathPrefix + std::to_string(index);
}

std::string EmulatedBus::ModemPath(std::size_t index) {
    return kModemPathPrefix + std::to_string(index);
}

std::uint32_t EmulatedBus::P2KDevInst(std::size_t index) const {
    return kDevInstBase + 2 * FPhones.at(index).PlugId;
}

std::uint32_t EmulatedBus::UsbDevInst(std::size_t index) const {
    return P2KDevInst(index) + 1;
}

void EmulatedBus::SetBroadcaster(std::function<void(const Guid&, std::uint32_t)> broadcaster) {
    FBroadcaster = std::move(broadcaster);
}

void EmulatedBus::Advance(std::uint32_t ms) {
    std::vector<std::shared_ptr<EmulatedPhone>> phones;
    for (const auto& slot : FPhones) phones.push_back(slot.Phone);
    for (const auto& phone : phones) phone->Advance(ms);
}

void EmulatedBus::Tick() {
    if (!FClock) return;
    const std::uint32_t now = FClock->GetTickCount();
    const std::uint32_t elapsed = now - FLastTick;
    FLastTick = now;
    if (elapsed != 0) Advance(elapsed);
}

void EmulatedBus::Spend(std::uint32_t ms) {
    if (FClock && ms != 0) FClock->Sleep(ms);
}

void EmulatedBus::ModeChanged(std::size_t index, PhoneMode mode) {
    Slot& slot = FPhones.at(index);
    const PhoneMode old = slot.Mode;
    slot.Mode = mode;
    if (old == PhoneMode::P2K) Broadcast(kP2KInterfaceClass, kDbtDeviceRemoveComplete);
    if (old != PhoneMode::Unplugged) Broadcast(kUsbDeviceInterfaceClass, kDbtDeviceRemoveComplete);
    if (mode != PhoneMode::Unplugged) {
        // A device that comes back is a new device instance: open handles of the old one are dead.
        slot.PlugId = FNextPlugId++;
        Broadcast(kUsbDeviceInterfaceClass, kDbtDeviceArrival);
        if (mode == PhoneMode::P2K) Broadcast(kP2KInterfaceClass, kDbtDeviceArrival);
    }
    if (slot.Chained) slot.Chained(mode);
}

void EmulatedBus::Broadcast(const Guid& interfaceClass, std::uint32_t eventCode) {
    if (FBroadcaster) FBroadcaster(interfaceClass, eventCode);
}

std::unique_ptr<IDeviceInfoSet> EmulatedBus::SetupDiGetClassDevsA(const Guid& interfaceClass) {
    Tick();
    const bool p2kClass = interfaceClass == kP2KInterfaceClass;
    if (!p2kClass && !(interfaceClass == kUsbDeviceInterfaceClass))
        return std::make_unique<InfoSet>(std::vector<Interface>{});
    std::vector<Interface> interfaces;
    for (std::size_t index = 0; index < FPhones.size(); ++index) {
        const Slot& slot = FPhones[index];
        Interface i;
        if (p2kClass && slot.Mode == PhoneMode::P2K)
            i = P2KInterface(index, P2KDevInst(index), slot.Phone->Variant());
        else if (!p2kClass && slot.Mode == PhoneMode::Modem)
            i = ModemInterface(index, UsbDevInst(index));
        else if (!p2kClass && slot.Mode == PhoneMode::P2K)
            i = CompositeInterface(index, UsbDevInst(index));
        else
            continue;
        AddCommonProperties(i, index);
        interfaces.push_back(std::move(i));
    }
    return std::make_unique<InfoSet>(std::move(interfaces));
}

Handle EmulatedBus::CreateFileA(const std::string& devicePath) {
    Tick();
    PhoneMode kind = PhoneMode::P2K;
    auto index = ParseIndex(devicePath, kP2KPathPrefix);
    if (!index) {
        index = ParseIndex(devicePath, kModemPathPrefix);
        kind = PhoneMode::Modem;
    }
    if (!index || *index >= FPhones.size() || FPhones[*index].Mode != kind) {
        FLastOpenError = DeviceError::Gone;
        return kInvalidHandle;
    }
    FLastOpenError = DeviceError::None;
    const Handle handle = FNextHandle++;
    FHandles[handle] = OpenDevice{*index, kind, FPhones[*index].PlugId, {}};
    return handle;
}

bool EmulatedBus::CloseHandle(Handle handle) {
    return FHandles.erase(handle) != 0;
}

EmulatedBus::OpenDevice* EmulatedBus::Present(Handle handle, PhoneMode kind) {
    auto it = FHandles.find(handle);
    if (it == FHandles.end() || it->second.Kind != kind) return nullptr;
    const Slot& slot = FPhones[it->second.Index];
    if (slot.Mode != kind || slot.PlugId != it->second.PlugId) return nullptr;
    return &it->second;
}

IoControlResult EmulatedBus::DeviceIoControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                             std::span<std::uint8_t> output, std::uint32_t timeoutMs) {
    Tick();
    ++FIoControls;
    // A handle whose phone has gone fails at once, as the driver does for a removed device.
    const OpenDevice* device = code == kIoctlP2KControl ? Present(handle, PhoneMode::P2K) : nullptr;
    if (!device) return {false, WaitOutcome::Failed, DeviceError::Gone};
    if (input.size() < 8) return {false, WaitOutcome::Signalled};

    const UsbSetupPacket packet = GetUsbSetup(input);
    SetupPacket setup;
    setup.bmRequestType = packet.RequestType;
    setup.bRequest = packet.Request;
    setup.wValue = packet.Value;
    setup.wIndex = packet.Index;
    setup.wLength = packet.Length;
    const bool toDevice = (setup.bmRequestType & 0x80) == 0;
    const auto out = toDevice ? input.subspan(8, std::min<std::size_t>(input.size() - 8, setup.wLength))
                              : std::span<const std::uint8_t>{};
    // The driver's output starts with 4 bytes of its own; the data read follows.
    const auto in = !toDevice && output.size() > 4 ? output.subspan(4) : std::span<std::uint8_t>{};

    EmulatedPhone& phone = *FPhones[device->Index].Phone;
    const int result = phone.ControlTransfer(setup, out, in);
    Spend(TransferCostMs);
    if (result == kTransferGone) return {false, WaitOutcome::Failed, DeviceError::Gone};
    if (result == kTransferTimeout) {
        Spend(timeoutMs);
        return {false, WaitOutcome::TimedOut};
    }
    if (result < 0) return {false, WaitOutcome::Signalled};
    if (output.size() >= 4) le::Put32(output, 0, static_cast<std::uint32_t>(result));
    return {true, WaitOutcome::Signalled, DeviceError::None, static_cast<std::size_t>(result)};
}

CommandInterface EmulatedBus::QueryInterfaceSettings(Handle handle) {
    const OpenDevice* device = Present(handle, PhoneMode::P2K);
    if (!device) return {};
    const PhoneVariant variant = FPhones[device->Index].Phone->Variant();
    CommandInterface settings;
    settings.Number = variant.InterfaceNumber;
    if (variant.P2K05) {
        settings.PipeOut = kP2K05PipeOut;
        settings.PipeIn = kP2K05PipeIn;
    }
    return settings;
}

DeviceError EmulatedBus::ResetDevice(Handle handle) {
    Tick();
    ++FResets;
    if (const auto it = FHandles.find(handle); OnReset && it != FHandles.end()) OnReset(it->second.Index);
    const OpenDevice* device = Present(handle, PhoneMode::P2K);
    // A handle whose phone left the bus (or came back as another device) has nothing to reset.
    if (!device) return DeviceError::Gone;
    const bool reset = FPhones[device->Index].Phone->ResetDevice();
    Spend(ResetCostMs);
    return reset ? DeviceError::None : DeviceError::Gone;
}

IoControlResult EmulatedBus::PipeResult(int result, std::uint32_t timeoutMs) {
    Spend(TransferCostMs);
    if (result == kTransferGone) return {false, WaitOutcome::Failed, DeviceError::Gone};
    if (result == kTransferTimeout) {
        Spend(timeoutMs);
        return {false, WaitOutcome::TimedOut};
    }
    if (result < 0) return {false, WaitOutcome::Failed, DeviceError::Other};
    return {true, WaitOutcome::Signalled, DeviceError::None, static_cast<std::size_t>(result)};
}

IoControlResult EmulatedBus::WritePipe(Handle handle, std::uint8_t pipe, std::span<const std::uint8_t> data,
                                       std::uint32_t timeoutMs) {
    Tick();
    const OpenDevice* device = Present(handle, PhoneMode::P2K);
    if (!device) return {false, WaitOutcome::Failed, DeviceError::Gone};
    if (pipe != kP2K05PipeOut) return {false, WaitOutcome::Failed, DeviceError::Other};
    return PipeResult(FPhones[device->Index].Phone->BulkWrite(data), timeoutMs);
}

IoControlResult EmulatedBus::ReadPipe(Handle handle, std::uint8_t pipe, std::span<std::uint8_t> data,
                                      std::uint32_t timeoutMs) {
    Tick();
    const OpenDevice* device = Present(handle, PhoneMode::P2K);
    if (!device) return {false, WaitOutcome::Failed, DeviceError::Gone};
    if (pipe != kP2K05PipeIn) return {false, WaitOutcome::Failed, DeviceError::Other};
    return PipeResult(FPhones[device->Index].Phone->BulkRead(data), timeoutMs);
}

std::optional<CommState> EmulatedBus::GetCommState(Handle handle) {
    Tick();
    if (!Present(handle, PhoneMode::Modem)) return std::nullopt;
    return CommState{kModemBaudRate};
}

std::optional<CommTimeouts> EmulatedBus::GetCommTimeouts(Handle handle) {
    Tick();
    const OpenDevice* device = Present(handle, PhoneMode::Modem);
    if (!device) return std::nullopt;
    return device->Timeouts;
}

bool EmulatedBus::SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) {
    Tick();
    OpenDevice* device = Present(handle, PhoneMode::Modem);
    if (!device) return false;
    device->Timeouts = timeouts;
    return true;
}

WriteResult EmulatedBus::WriteFile(Handle handle, std::span<const std::uint8_t> data) {
    Tick();
    const OpenDevice* device = Present(handle, PhoneMode::Modem);
    if (!device) return {false, 0};
    EmulatedPhone& phone = *FPhones[device->Index].Phone;
    if (!phone.ModemWrite(data)) return {false, 0};
    return {true, static_cast<std::uint32_t>(data.size())};
}

ReadResult EmulatedBus::ReadFile(Handle handle, std::span<std::uint8_t> buffer) {
    Tick();
    const OpenDevice* device = Present(handle, PhoneMode::Modem);
    if (!device) return {false, 0};
    const std::size_t read = FPhones[device->Index].Phone->ModemRead(buffer);
    if (read == 0) Spend(device->Timeouts.ReadTotalTimeoutConstant);
    return {true, static_cast<std::uint32_t>(read)};
}

std::optional<std::size_t> EmulatedBus::ReadModem(Handle handle, std::span<std::uint8_t> data) {
    Tick();
    const OpenDevice* device = Present(handle, PhoneMode::Modem);
    if (!device) return std::nullopt;
    return FPhones[device->Index].Phone->ModemRead(data);
}

}  // namespace korvane::emu
