/*
 * Lists the present devices that offer a given interface class, through the ANSI calls of
 * SetupAPI. The enumeration hands out a set that owns the system's list handle. A caller first
 * enumerates an index, then asks for the detail of that index, then reads registry properties with
 * the DevInfo from the detail; each step looks up what the set stored in the one before.
 */
#include "platform/win32/SetupApiEnumeration.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include <map>
#include <vector>

#include "platform/win32/Win32Guid.h"

namespace korvane {

namespace {

class SetupApiInfoSet : public IDeviceInfoSet {
public:
    SetupApiInfoSet(HDEVINFO set, const GUID& interfaceClass) : FSet(set), FClass(interfaceClass) {}
    ~SetupApiInfoSet() override { ::SetupDiDestroyDeviceInfoList(FSet); }
    // Not copyable, as two owners would destroy the same list handle twice.
    SetupApiInfoSet(const SetupApiInfoSet&) = delete;
    SetupApiInfoSet& operator=(const SetupApiInfoSet&) = delete;

    bool SetupDiEnumDeviceInterfaces(std::uint32_t memberIndex) override {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof(data);
        if (!::SetupDiEnumDeviceInterfaces(FSet, nullptr, &FClass, memberIndex, &data)) return false;
        // Kept by index for the detail call, which answers ERROR_NO_MORE_ITEMS for an index that
        // was not enumerated successfully.
        FInterfaces[memberIndex] = data;
        return true;
    }

    InterfaceDetail SetupDiGetDeviceInterfaceDetailA(std::uint32_t memberIndex, std::uint32_t bufferSize) override {
        InterfaceDetail detail;
        auto it = FInterfaces.find(memberIndex);
        if (it == FInterfaces.end()) {
            detail.LastError = ERROR_NO_MORE_ITEMS;
            return detail;
        }
        SP_DEVINFO_DATA devInfo{};
        devInfo.cbSize = sizeof(devInfo);
        DWORD required = 0;
        std::vector<std::uint8_t> buffer;
        PSP_DEVICE_INTERFACE_DETAIL_DATA_A data = nullptr;
        // A buffer too small for the fixed part turns the call into a size query: null data with
        // size 0, which fails but fills RequiredSize. A second call with that size then gets the
        // path.
        if (bufferSize >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            buffer.assign(bufferSize, 0);
            data = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
            // The size of the fixed part, not of the buffer: 5 on 32-bit Windows, 8 on 64-bit.
            data->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        } else {
            bufferSize = 0;
        }
        ::SetLastError(ERROR_SUCCESS);
        detail.Ok = ::SetupDiGetDeviceInterfaceDetailA(FSet, &it->second, data, bufferSize, &required, &devInfo) != 0;
        // Read straight after the call, before another system call can overwrite it.
        detail.LastError = ::GetLastError();
        detail.RequiredSize = required;
        detail.DevInfo.DevInst = devInfo.DevInst;
        if (devInfo.DevInst != 0) {
            FDevInfos.push_back(devInfo);
            // A position counted from 1, so that 0 can mean no device. Entries are only appended,
            // so numbers handed out earlier stay valid; two detail calls for one interface give
            // two numbers.
            detail.DevInfo.Reserved = FDevInfos.size();
        }
        if (detail.Ok && data != nullptr) {
            const char* path = data->DevicePath;
            // The scan for the terminating zero stops at the end of the buffer at the latest.
            const char* end = reinterpret_cast<const char*>(buffer.data()) + buffer.size();
            std::size_t n = 0;
            while (path + n < end && path[n] != '\0') ++n;
            detail.DevicePath.assign(path, n);
        }
        return detail;
    }

    std::optional<std::vector<std::uint8_t>> SetupDiGetDeviceRegistryPropertyA(const DevInfoData& devInfo,
                                                                               std::uint32_t property,
                                                                               std::uint32_t bufferSize) override {
        if (devInfo.Reserved == 0 || devInfo.Reserved > FDevInfos.size()) return std::nullopt;
        SP_DEVINFO_DATA& data = FDevInfos[devInfo.Reserved - 1];
        std::vector<std::uint8_t> buffer(bufferSize, 0);
        DWORD required = 0;
        if (!::SetupDiGetDeviceRegistryPropertyA(FSet, &data, property, nullptr, buffer.data(), bufferSize, &required))
            return std::nullopt;
        // Cuts the buffer to the bytes reported: 20 bytes read into a buffer of 64 come back as
        // 20.
        if (required < buffer.size()) buffer.resize(required);
        return buffer;
    }

private:
    HDEVINFO FSet;
    GUID FClass;
    std::map<std::uint32_t, SP_DEVICE_INTERFACE_DATA> FInterfaces;
    std::vector<SP_DEVINFO_DATA> FDevInfos;
};

}  // namespace

std::unique_ptr<IDeviceInfoSet> SetupApiEnumeration::SetupDiGetClassDevsA(const Guid& interfaceClass) {
    const GUID guid = win32::ToGuid(interfaceClass);
    HDEVINFO set = ::SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // SetupAPI reports failure with this value, not with null. A class without present devices is
    // no failure: it gives a set whose first index already fails to enumerate.
    if (set == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<SetupApiInfoSet>(set, guid);
}

}  // namespace korvane
