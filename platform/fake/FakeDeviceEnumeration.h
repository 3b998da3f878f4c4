#pragma once
// A device enumeration with a configurable list of present interfaces per
// class. Each set is a snapshot taken when it is opened, as SetupAPI's is.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/DeviceEnumeration.h"

namespace korvane {

struct FakeInterface {
    std::uint32_t DevInst = 0;
    std::string DevicePath;
    // Registry properties by their SPDRP code, as raw bytes.
    std::map<std::uint32_t, std::vector<std::uint8_t>> Properties;
    // What the size query reports; by default the size of the detail data
    // (4 + path + terminating zero) with ERROR_INSUFFICIENT_BUFFER.
    std::optional<std::uint32_t> SizeQueryRequiredSize;
    std::uint32_t SizeQueryLastError = kErrorInsufficientBuffer;
    bool DetailFails = false;

    FakeInterface& SetString(std::uint32_t property, const std::string& text) {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        Properties[property] = std::move(bytes);
        return *this;
    }
    // A REG_MULTI_SZ: each string zero-terminated, then one more zero.
    FakeInterface& SetMultiString(std::uint32_t property, const std::vector<std::string>& texts) {
        std::vector<std::uint8_t> bytes;
        for (const auto& t : texts) {
            bytes.insert(bytes.end(), t.begin(), t.end());
            bytes.push_back(0);
        }
        bytes.push_back(0);
        Properties[property] = std::move(bytes);
        return *this;
    }
    FakeInterface& SetDword(std::uint32_t property, std::uint32_t value) {
        Properties[property] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        return *this;
    }
    FakeInterface& SetRaw(std::uint32_t property, std::vector<std::uint8_t> bytes) {
        Properties[property] = std::move(bytes);
        return *this;
    }
};

class FakeDeviceEnumeration : public IDeviceEnumeration {
public:
    // The description and compatible-ID codes; the same as SPDRP_DEVICEDESC and SPDRP_COMPATIBLEIDS.
    static constexpr std::uint32_t kDeviceDesc = 0;
    static constexpr std::uint32_t kCompatibleIds = 2;

    struct Counters {
        int SetsOpened = 0;
        int SetsDestroyed = 0;
        // Every property read, in order: (DevInst, property code), and the buffer size it offered.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> PropertyReads;
        std::vector<std::uint32_t> PropertyBufferSizes;
        // The buffer size of every detail call, in order (0: the size query).
        std::vector<std::uint32_t> DetailBufferSizes;
    };

    // The interfaces of a class, in enumeration order; changes show in the next set.
    // References stay valid when other classes are added.
    std::vector<FakeInterface>& Interfaces(const Guid& interfaceClass) {
        for (auto& [cls, list] : FClasses)
            if (cls == interfaceClass) return list;
        FClasses.emplace_back(interfaceClass, std::vector<FakeInterface>{});
        return FClasses.back().second;
    }
    // A USB interface with a description and a first compatible ID (none when
    // empty); the reference is valid until the next Add to the same class.
    FakeInterface& Add(const Guid& interfaceClass, std::uint32_t devInst, const std::string& devicePath,
                       const std::string& description, const std::string& compatibleId = "USB\\Class_FF&SubClass_FF") {
        FakeInterface i;
        i.DevInst = devInst;
        i.DevicePath = devicePath;
        i.SetString(kDeviceDesc, description);
        if (!compatibleId.empty()) i.SetMultiString(kCompatibleIds, {compatibleId, "USB\\Class_FF"});
        auto& list = Interfaces(interfaceClass);
        list.push_back(std::move(i));
        return list.back();
    }
    void Remove(const Guid& interfaceClass, std::uint32_t devInst) {
        std::erase_if(Interfaces(interfaceClass), [devInst](const FakeInterface& i) { return i.DevInst == devInst; });
    }

    // SetupDiGetClassDevsA gives INVALID_HANDLE_VALUE while set.
    bool FailClassDevs = false;
    Counters& Stats() { return *FCounters; }

    std::unique_ptr<IDeviceInfoSet> SetupDiGetClassDevsA(const Guid& interfaceClass) override {
        if (FailClassDevs) return nullptr;
        ++FCounters->SetsOpened;
        return std::make_unique<Set>(Interfaces(interfaceClass), FCounters);
    }

private:
    class Set : public IDeviceInfoSet {
    public:
        Set(std::vector<FakeInterface> snapshot, std::shared_ptr<Counters> counters)
            : FSnapshot(std::move(snapshot)), FCounters(std::move(counters)) {}
        ~Set() override { ++FCounters->SetsDestroyed; }

        bool SetupDiEnumDeviceInterfaces(std::uint32_t memberIndex) override { return memberIndex < FSnapshot.size(); }
        InterfaceDetail SetupDiGetDeviceInterfaceDetailA(std::uint32_t memberIndex, std::uint32_t bufferSize) override {
            FCounters->DetailBufferSizes.push_back(bufferSize);
            InterfaceDetail d;
            if (memberIndex >= FSnapshot.size()) {
                d.LastError = kErrorNoMoreItems;
                return d;
            }
            const FakeInterface& i = FSnapshot[memberIndex];
            d.DevInfo.DevInst = i.DevInst;
            d.DevInfo.Reserved = memberIndex + 1;
            const auto needed = static_cast<std::uint32_t>(4 + i.DevicePath.size() + 1);
            if (bufferSize == 0) {
                d.RequiredSize = i.SizeQueryRequiredSize.value_or(needed);
                d.LastError = i.SizeQueryLastError;
                return d;
            }
            d.RequiredSize = needed;
            if (i.DetailFails || bufferSize < needed) {
                d.LastError = i.DetailFails ? 1 : kErrorInsufficientBuffer;
                return d;
            }
            d.Ok = true;
            d.DevicePath = i.DevicePath;
            return d;
        }
        std::optional<std::vector<std::uint8_t>> SetupDiGetDeviceRegistryPropertyA(const DevInfoData& devInfo,
                                                                                   std::uint32_t property,
                                                                                   std::uint32_t bufferSize) override {
            FCounters->PropertyReads.emplace_back(devInfo.DevInst, property);
            FCounters->PropertyBufferSizes.push_back(bufferSize);
            if (devInfo.Reserved == 0 || devInfo.Reserved > FSnapshot.size()) return std::nullopt;
            const FakeInterface& i = FSnapshot[devInfo.Reserved - 1];
            const auto it = i.Properties.find(property);
            if (it == i.Properties.end()) return std::nullopt;
            std::vector<std::uint8_t> bytes = it->second;
            if (bytes.size() > bufferSize) bytes.resize(bufferSize);
            return bytes;
        }

    private:
        std::vector<FakeInterface> FSnapshot;
        std::shared_ptr<Counters> FCounters;
    };

    std::deque<std::pair<Guid, std::vector<FakeInterface>>> FClasses;
    std::shared_ptr<Counters> FCounters = std::make_shared<Counters>();
};

}  // namespace korvane
