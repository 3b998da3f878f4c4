#pragma once
// Basic types shared by every layer. The system speaks Windows-1251 byte
// strings and Windows message codes; these definitions carry them without
// pulling in any operating-system header.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace korvane {

// An 8-bit string in the Windows-1251 code page (phone names, mirror paths).
using AnsiString = std::string;

// An operating-system handle as the components hold it; 0 means "none".
using Handle = std::uintptr_t;
inline constexpr Handle kInvalidHandle = ~Handle{0};

// Why a device could not be opened or a transfer failed, as far as the
// system tells: callers decide on this, the texts are for people.
enum class DeviceError : std::uint8_t { None, Busy, AccessDenied, Gone, Other };

// A hidden message window; 0 means "none".
using WindowHandle = std::uintptr_t;

struct Guid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};
    friend bool operator==(const Guid&, const Guid&) = default;
};

// The P2K test-command interface class and the generic USB device class.
inline constexpr Guid kP2KInterfaceClass{0x4E1E1E15, 0x52D7, 0x11D4, {0x85, 0x2D, 0x00, 0x10, 0x5A, 0xA6, 0xF8, 0x0B}};
inline constexpr Guid kUsbDeviceInterfaceClass{
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// One window message as a hidden window receives it.
struct Message {
    std::uint32_t Msg = 0;
    std::uintptr_t WParam = 0;
    std::intptr_t LParam = 0;
    std::intptr_t Result = 0;
    // Keeps whatever WParam/LParam point to alive until the message is handled.
    std::shared_ptr<const void> Payload;
};
using WndProc = std::function<void(Message&)>;

// Window message and device-change codes of the system.
inline constexpr std::uint32_t kWmDeviceChange = 0x0219;
inline constexpr std::uint32_t kDbtDeviceArrival = 0x8000;
inline constexpr std::uint32_t kDbtDeviceRemoveComplete = 0x8004;
inline constexpr std::uint32_t kDbtDevNodesChanged = 0x0007;
inline constexpr std::uint32_t kDbtDevtypVolume = 2;
inline constexpr std::uint32_t kDbtDevtypDeviceInterface = 5;
inline constexpr std::uint32_t kWmShellNotify = 0x5400;

// The header every device-change broadcast starts with (DEV_BROADCAST_HDR).
struct DevBroadcastHdr {
    std::uint32_t dbch_size = 0;
    std::uint32_t dbch_devicetype = 0;
    std::uint32_t dbch_reserved = 0;
};

// The device-interface broadcast (DEV_BROADCAST_DEVICEINTERFACE_A without the name).
struct DevBroadcastDeviceInterface {
    std::uint32_t dbcc_size = 0;
    std::uint32_t dbcc_devicetype = 0;
    std::uint32_t dbcc_reserved = 0;
    Guid dbcc_classguid;
    char dbcc_name[4] = {};
};

}  // namespace korvane
