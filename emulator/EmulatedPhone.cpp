// The emulated phone: its modes, and the commands its control pipe carries to
// the file system and the settings.
#include "emulator/EmulatedPhone.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "emulator/BulkPipe.h"
#include "emulator/ControlPipe.h"
#include "emulator/FsacServer.h"
#include "emulator/Modem.h"
#include "emulator/PhoneText.h"
#include "platform/ByteOrder.h"

namespace korvane::emu {

namespace {

// The first data byte of a setting read's reply.
constexpr std::uint8_t kSettingRead = 0x00;
constexpr std::uint8_t kSettingRefused = 0x01;

// The answer to a setting read: a result byte, then the record. The phone has
// one setting, the model name as 16-bit characters; it refuses any other with
// the result byte alone, and only a request too short to name a setting is
// rejected as a broken command.
CommandAnswer ReadSetting(std::span<const std::uint8_t> request) {
    if (request.size() < 8) return {kResultRejected, {}};
    const std::uint16_t id = be::Get16(request, 0);
    const std::uint16_t record = be::Get16(request, 2);
    if (id != kSettingModelName || record != 1) return {kResultData, {kSettingRefused}};
    std::vector<std::uint8_t> data{kSettingRead};
    AppendCodes(data, kEmulatedModelName);
    return {kResultData, std::move(data)};
}

// The firmware version the phone gives (command 0x0039, type 0xFFFF): a few
// header bytes, then the text and its zero; any other type is refused.
CommandAnswer ReadVersion(std::span<const std::uint8_t> request) {
    if (request.size() != 2 || be::Get16(request, 0) != 0xFFFF) return {kResultRejected, {}};
    const std::string text = kEmulatedFirmware;
    std::vector<std::uint8_t> data(5 + text.size() + 1, 0);
    std::copy(text.begin(), text.end(), data.begin() + 5);
    return {kResultData, std::move(data)};
}

}  // namespace

struct EmulatedPhone::Impl final : ICommandTaker {
    Impl(EmulatedPhone& phone, std::unique_ptr<IPhoneStorage> storage)
        : Phone(phone), Storage(std::move(storage)), Fsac(*Storage, Faults), Pipe(*this, Faults), Bulk(*this, Faults) {}

    void Received(std::uint16_t command, std::span<const std::uint8_t> data) override {
        if (command == kCommandFsac) Fsac.Received(data);
    }

    CommandAnswer Answer(std::uint16_t command, std::span<const std::uint8_t> data) override {
        if (command == kCommandFsac) return Fsac.Answer(data);
        if (command == kCommandReadSetting) return ReadSetting(data);
        if (command == kCommandVersion) return ReadVersion(data);
        if (command == kCommandPing && data.empty()) return {kResultNoData, {}};
        if (command == kCommandRestart && data.empty()) {
            // Whether a phone answers a restart before it goes is not known:
            // it goes without a word.
            Restarting = true;
            return {kResultNoData, {}, true};
        }
        return {kResultRejected, {}};
    }

    bool HangsAt(int number) override {
        if (!Hung && Faults.HangAtCommand && *Faults.HangAtCommand == number && Faults.HangTimes > 0) {
            Hung = true;
            --Faults.HangTimes;
        }
        return Hung;
    }

    void Unplug() override {
        Phone.Unplug();
        if (Restarting) {
            Restarting = false;
            Phone.ReturnAfterDelay(PhoneMode::P2K);
        }
    }

    EmulatedPhone& Phone;
    std::unique_ptr<IPhoneStorage> Storage;
    FaultPlan Faults;
    FsacServer Fsac;
    ControlPipe Pipe;
    BulkPipe Bulk;
    Modem AtModem;
    PhoneMode Mode = PhoneMode::Unplugged;
    PhoneVariant Variant;
    bool Restarting = false;
    bool Hung = false;
    int Resets = 0;
    // The mode the phone comes back in after it left the bus by itself (a
    // restart, the way back to modem mode), and the time until then.
    std::optional<PhoneMode> Returning;
    std::uint32_t ReturnInMs = 0;
    mutable std::recursive_mutex Lock;
};

EmulatedPhone::EmulatedPhone(std::unique_ptr<IPhoneStorage> storage, PhoneMode initial)
    : d(std::make_unique<Impl>(*this, storage ? std::move(storage) : MakeMemoryStorage())) {
    d->Mode = initial;
}

EmulatedPhone::~EmulatedPhone() = default;

PhoneMode EmulatedPhone::Mode() const {
    std::lock_guard lock(d->Lock);
    return d->Mode;
}

void EmulatedPhone::Plug(PhoneMode mode) {
    std::lock_guard lock(d->Lock);
    if (mode == PhoneMode::Unplugged) return Unplug();
    if (d->Mode == mode) return;
    // A phone that changes mode leaves the bus first, as a real one does.
    if (d->Mode != PhoneMode::Unplugged) Unplug();
    d->AtModem.CancelSwitch();
    d->Returning.reset();
    d->Mode = mode;
    d->AtModem.Reconnect();
    if (mode == PhoneMode::P2K) {
        d->Hung = false;
        d->Pipe.Reset();
        d->Bulk.Reset();
        d->Fsac.Reset();
    }
    if (OnModeChanged) OnModeChanged(mode);
}

void EmulatedPhone::Unplug() {
    std::lock_guard lock(d->Lock);
    // Pulling the cable also ends a mode switch or a return that is under way.
    d->AtModem.CancelSwitch();
    d->Returning.reset();
    if (d->Mode == PhoneMode::Unplugged) return;
    d->Mode = PhoneMode::Unplugged;
    d->Fsac.LoseOpenFile();
    d->Pipe.DropReplies();
    d->Bulk.DropReplies();
    if (OnModeChanged) OnModeChanged(PhoneMode::Unplugged);
}

bool EmulatedPhone::ResetDevice() {
    std::lock_guard lock(d->Lock);
    if (d->Mode != PhoneMode::P2K) return false;
    ++d->Resets;
    d->Hung = false;
    d->Fsac.LoseOpenFile();
    d->Fsac.Reset();
    d->Pipe.Reset();
    d->Bulk.Reset();
    return true;
}

bool EmulatedPhone::Hung() const {
    std::lock_guard lock(d->Lock);
    return d->Hung;
}

int EmulatedPhone::Resets() const {
    std::lock_guard lock(d->Lock);
    return d->Resets;
}

void EmulatedPhone::SetSwitchDelayMs(std::uint32_t ms) {
    std::lock_guard lock(d->Lock);
    d->AtModem.SetSwitchDelayMs(ms);
}

void EmulatedPhone::Advance(std::uint32_t ms) {
    std::lock_guard lock(d->Lock);
    if (d->AtModem.Advance(ms)) Plug(PhoneMode::P2K);
    if (d->Returning) {
        if (d->ReturnInMs > ms) {
            d->ReturnInMs -= ms;
        } else {
            const PhoneMode mode = *d->Returning;
            Plug(mode);
        }
    }
}

void EmulatedPhone::ReturnAfterDelay(PhoneMode mode) {
    std::lock_guard lock(d->Lock);
    const std::uint32_t delay = d->AtModem.SwitchDelayMs();
    if (delay == 0) return Plug(mode);
    d->Returning = mode;
    d->ReturnInMs = delay;
}

bool EmulatedPhone::ModemWrite(std::span<const std::uint8_t> data) {
    std::lock_guard lock(d->Lock);
    if (d->Mode != PhoneMode::Modem) return false;
    if (d->AtModem.Take(data)) {
        Unplug();
        if (!d->AtModem.StartSwitchDelay()) Plug(PhoneMode::P2K);
    }
    return true;
}

const std::vector<std::string>& EmulatedPhone::ModemLines() const {
    return d->AtModem.Lines();
}

std::size_t EmulatedPhone::ModemRead(std::span<std::uint8_t> out) {
    std::lock_guard lock(d->Lock);
    if (d->Mode != PhoneMode::Modem) return 0;
    return d->AtModem.Read(out);
}

void EmulatedPhone::SetPhoneData(PhoneData data) {
    std::lock_guard lock(d->Lock);
    d->AtModem.SetData(std::move(data));
}

PhoneData EmulatedPhone::ModemData() const {
    std::lock_guard lock(d->Lock);
    return d->AtModem.Data();
}

int EmulatedPhone::ModemCommandsAnswered() const {
    std::lock_guard lock(d->Lock);
    return d->AtModem.CommandsAnswered();
}

bool EmulatedPhone::DatebookLocked() const {
    std::lock_guard lock(d->Lock);
    return d->AtModem.DatebookLocked();
}

int EmulatedPhone::ControlTransfer(const SetupPacket& setup, std::span<const std::uint8_t> out,
                                   std::span<std::uint8_t> in) {
    std::lock_guard lock(d->Lock);
    if (d->Mode != PhoneMode::P2K) return kTransferGone;
    // The vendor request back to modem mode goes to the device: it answers,
    // leaves the bus and comes back as its modem.
    if (setup.bmRequestType == 0x40 && setup.bRequest == 0x01 && setup.wIndex == 1) {
        if (setup.wValue != 0 || setup.wLength != 0) return kTransferStall;
        Unplug();
        ReturnAfterDelay(PhoneMode::Modem);
        return 0;
    }
    // The phone's protocol lives on its command interface alone; a P2K05
    // phone takes its commands on the bulk pipes, not the control pipe.
    if (setup.wIndex != d->Variant.InterfaceNumber || d->Variant.P2K05) return kTransferStall;
    return d->Pipe.Transfer(setup, out, in);
}

void EmulatedPhone::SetVariant(const PhoneVariant& variant) {
    std::lock_guard lock(d->Lock);
    d->Variant = variant;
}

PhoneVariant EmulatedPhone::Variant() const {
    std::lock_guard lock(d->Lock);
    return d->Variant;
}

int EmulatedPhone::BulkWrite(std::span<const std::uint8_t> out) {
    std::lock_guard lock(d->Lock);
    if (d->Mode != PhoneMode::P2K) return kTransferGone;
    if (!d->Variant.P2K05) return kTransferStall;
    return d->Bulk.Write(out);
}

int EmulatedPhone::BulkRead(std::span<std::uint8_t> in) {
    std::lock_guard lock(d->Lock);
    if (d->Mode != PhoneMode::P2K) return kTransferGone;
    if (!d->Variant.P2K05) return kTransferStall;
    return d->Bulk.Read(in);
}

IPhoneStorage& EmulatedPhone::Storage() {
    return *d->Storage;
}

FaultPlan& EmulatedPhone::Faults() {
    return d->Faults;
}

int EmulatedPhone::CommandsReceived() const {
    std::lock_guard lock(d->Lock);
    return d->Variant.P2K05 ? d->Bulk.CommandsReceived() : d->Pipe.CommandsReceived();
}

int EmulatedPhone::FsacRequests(std::uint16_t opcode) const {
    std::lock_guard lock(d->Lock);
    return d->Fsac.Requests(opcode);
}

std::size_t EmulatedPhone::RepliesQueued() const {
    std::lock_guard lock(d->Lock);
    return d->Variant.P2K05 ? d->Bulk.RepliesQueued() : d->Pipe.RepliesQueued();
}

}  // namespace korvane::emu
