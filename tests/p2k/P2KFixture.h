#pragma once
// A P2K component with one attached phone whose driver is the scripted fake,
// the phone handle opened, and every debug event recorded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedDeviceIo.h"
#include "p2k/MotoP2KMode.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/fake/FakeDeviceEnumeration.h"

namespace korvane::test {

inline constexpr const char* kPhoneDescription = "Motorola Test Command Interface";

struct DebugEvent {
    std::string Text;
    TDebugType Type = dtInfo;
    bool SubError = false;
    friend bool operator==(const DebugEvent&, const DebugEvent&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const DebugEvent& e) {
    return os << "{\"" << e.Text << "\", " << int(e.Type) << ", " << e.SubError << "}";
}

inline DebugEvent Info(std::string AText) {
    return {std::move(AText), dtInfo, false};
}
inline DebugEvent Error(std::string AText, bool ASub = false) {
    return {std::move(AText), dtError, ASub};
}

// One 268-byte listing entry.
inline Bytes Entry(const std::string& AName, std::uint8_t AFlagA = 0, std::uint8_t AFlagB = 0, std::uint8_t ATypeC = 0,
                   std::uint8_t ATypeD = 0, std::uint32_t ASize = 0) {
    Bytes e(268, 0);
    std::copy_n(AName.begin(), std::min<std::size_t>(AName.size(), 260), e.begin());
    e[260] = AFlagA;
    e[261] = AFlagB;
    e[262] = ATypeC;
    e[263] = ATypeD;
    e[264] = static_cast<std::uint8_t>(ASize >> 24);
    e[265] = static_cast<std::uint8_t>(ASize >> 16);
    e[266] = static_cast<std::uint8_t>(ASize >> 8);
    e[267] = static_cast<std::uint8_t>(ASize);
    return e;
}

// A search results reply: the header announcing ACount entries, then the entries.
inline Bytes Batch(const std::vector<Bytes>& AEntries, int AAnnounced = -1) {
    Bytes b = {0x00, static_cast<std::uint8_t>(AAnnounced < 0 ? AEntries.size() : AAnnounced), 0x00, 0x00};
    for (const auto& e : AEntries) b.insert(b.end(), e.begin(), e.end());
    return b;
}

class P2KPhone : public ::testing::Test {
protected:
    explicit P2KPhone(IFileSystem* AFiles = nullptr) {
        enumeration.Add(kP2KInterfaceClass, 0x1001, "\\\\?\\usb#p2k#1", kPhoneDescription);
        component = std::make_unique<TMotoP2KMode>(enumeration, windows, io, clock, AFiles);
        component->ApplyDebugHook([this](TMotoP2KModemItem&, const std::string& AText, TDebugType AType, bool ASub) {
            events.push_back({AText, AType, ASub});
        });
        item = component->DeviceList().First();
        item->Open();
        events.clear();
    }

    void UseAP() { component->ApplyFSACOptions(fsacAP); }
    // A command that never gets its reply: the exchange fails at the poll deadline.
    void Stall() { io.Replies.push_back(PhoneReply{{}, 1, std::nullopt, true}); }
    void Reply(Bytes AData, std::uint8_t AStatus = 1) {
        io.Replies.push_back(PhoneReply{std::move(AData), AStatus, std::nullopt, false});
    }
    std::size_t CommandCount() const { return io.Commands.size(); }

    // Declared first, so it outlives the items: a released open item reports its close.
    std::vector<DebugEvent> events;
    fake::FakeClock clock;
    ScriptedDeviceIo io{clock};
    FakeDeviceEnumeration enumeration;
    QueuedMessageWindows windows;
    std::unique_ptr<TMotoP2KMode> component;
    std::shared_ptr<TMotoP2KModemItem> item;
};

}  // namespace korvane::test
