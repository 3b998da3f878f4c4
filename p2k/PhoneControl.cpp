// The phone's own commands beside its files: restart, the way back to modem
// mode, and the firmware version.
#include <algorithm>

#include "p2k/MotoP2KItem.h"
#include "platform/ByteOrder.h"

namespace korvane {

namespace {

constexpr std::size_t kVersionReplySize = 512;

bool Printable(std::uint8_t AByte) {
    return AByte >= 0x20 && AByte < 0x7F;
}

}  // namespace

std::string FirmwareVersionText(std::span<const std::uint8_t> AReply) {
    // The text follows a few header bytes whose count is not known for every
    // phone: the longest printable run is taken, which no header can be.
    std::size_t bestAt = 0, bestLength = 0;
    for (std::size_t at = 0; at < AReply.size();) {
        if (!Printable(AReply[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < AReply.size() && Printable(AReply[end])) ++end;
        if (end - at > bestLength) {
            bestAt = at;
            bestLength = end - at;
        }
        at = end;
    }
    std::string text(AReply.begin() + static_cast<std::ptrdiff_t>(bestAt),
                     AReply.begin() + static_cast<std::ptrdiff_t>(bestAt + bestLength));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    return text;
}

std::string TMotoP2KModemItem::GetFirmwareVersion() {
    if (!IsOpen()) {
        Fail("Get Firmware Version is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return {};
    }
    const std::uint8_t request[] = {static_cast<std::uint8_t>(kP2KVersionFirmware >> 8),
                                    static_cast<std::uint8_t>(kP2KVersionFirmware)};
    std::vector<std::uint8_t> reply(kVersionReplySize, 0);
    std::uint16_t length = 0;
    if (!SendCommand(kP2KCommandVersion, request, reply, length)) {
        Fail("Get Firmware Version is Failed - Read Command is Error", TP2KStatus::Ok);
        return {};
    }
    const std::uint8_t result = FLastResultByte >> 4;
    // A phone that does not give its version refuses the command, or answers
    // the single byte 01 as it refuses an FSAC request.
    if ((result != kP2KResultOkData && result != kP2KResultOkNoData) || (length == 1 && reply[0] == 0x01)) {
        NoteRefusal();
        DoDebug("Get Firmware Version is Failed - Phone refused it", dtError);
        return {};
    }
    std::string text = FirmwareVersionText(std::span<const std::uint8_t>(reply).first(length));
    if (text.empty()) {
        Fail("Get Firmware Version is Failed - Recv Data is Error", TP2KStatus::Transport);
        return {};
    }
    DoDebug("Get Firmware Version", dtInfo);
    return text;
}

bool TMotoP2KModemItem::Restart() {
    if (!IsOpen()) {
        Fail("Restart is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return false;
    }
    std::vector<std::uint8_t> reply(16, 0);
    std::uint16_t length = 0;
    // A phone may leave the bus before it answers: a command that went out
    // and was not answered because the phone left did what it asked for.
    const bool answered = SendCommand(kP2KCommandRestart, {}, reply, length);
    if (!answered && FLastStatus != TP2KStatus::Gone) {
        Fail("Restart is Failed", TP2KStatus::Ok);
        return false;
    }
    if (answered && (FLastResultByte >> 4) != kP2KResultOkData && (FLastResultByte >> 4) != kP2KResultOkNoData) {
        NoteRefusal();
        DoDebug("Restart is Failed - Phone refused it", dtError);
        return false;
    }
    FLastStatus = TP2KStatus::Ok;
    DoDebug("Restart", dtInfo);
    return true;
}

bool TMotoP2KModemItem::SwitchToModemMode() {
    if (!IsOpen()) {
        Fail("Switch To Modem is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return false;
    }
    FLastStatus = TP2KStatus::Ok;
    FLastReason.reset();
    // A vendor request to the device, not the command interface: no data.
    std::uint8_t setup[kUsbSetupSize] = {};
    PutUsbSetup(setup, {kP2KModemModeRequestType, kP2KModemModeRequest, 0, kP2KModemModeIndex, 0});
    if (!ControlWrite(FHandle, setup) && FLastStatus != TP2KStatus::Gone) {
        Fail("Switch To Modem is Failed", TP2KStatus::Transport);
        return false;
    }
    FLastStatus = TP2KStatus::Ok;
    DoDebug("Switch To Modem", dtInfo);
    return true;
}

}  // namespace korvane
