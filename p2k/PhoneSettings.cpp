// Phone settings read with command 0x0020: the model name.
#include <algorithm>

#include "p2k/MotoP2KItem.h"
#include "p2k/MotoSysUtils.h"
#include "platform/ByteOrder.h"

namespace korvane {

namespace {

constexpr std::uint16_t kSettingModelName = 0x0117;
constexpr std::uint16_t kModelNameRecord = 0x0001;
constexpr std::size_t kSettingReplySize = 512;

// A 16-bit character as Windows-1251; '?' for one that has no such form.
char CodeToAnsi(std::uint16_t ACode) {
    if (ACode == 0x0401) return '\xA8';  // the capital Yo, which the hex codec does not carry
    const bool fits = ACode < 0x100 || (ACode >= 0x0410 && ACode <= 0x044F) || ACode == 0x0451;
    return fits ? HexToAnsiChar(ToHex(ACode, 4)) : '?';
}

}  // namespace

std::string TMotoP2KModemItem::GetPhoneModel() {
    if (!IsOpen()) {
        Fail("Get Phone Model is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return {};
    }
    // Setting id, record, then offset 0 and length 0 for the whole record.
    std::vector<std::uint8_t> request;
    be::Append16(request, kSettingModelName);
    be::Append16(request, kModelNameRecord);
    be::Append16(request, 0);
    be::Append16(request, 0);

    std::vector<std::uint8_t> reply(kSettingReplySize, 0);
    std::uint16_t length = 0;
    if (!SendCommand(kP2KCommandReadSetting, request, reply, length)) {
        Fail("Get Phone Model is Failed - Read Command is Error", TP2KStatus::Ok);
        return {};
    }
    // The record follows one result byte; anything but 0 there is a refusal
    // (a phone that keeps its name elsewhere is not broken).
    if (length < 1) {
        Fail("Get Phone Model is Failed - Recv Data is Error", TP2KStatus::Transport);
        return {};
    }
    if (reply[0] != 0) {
        FLastStatus = TP2KStatus::Refused;
        FLastReason.reset();
        DoDebug("Get Phone Model is Failed - Phone refused it", dtError);
        return {};
    }
    std::string model;
    for (std::size_t i = 1; i + 1 < length; i += 2) {
        const std::uint16_t code = be::Get16(reply, i);
        if (code == 0) break;
        model += CodeToAnsi(code);
    }
    // Blanks that pad the record are no part of the name.
    const auto keep = [](char c) { return static_cast<unsigned char>(c) > 0x20; };
    model.erase(std::find_if(model.rbegin(), model.rend(), keep).base(), model.end());
    model.erase(model.begin(), std::find_if(model.begin(), model.end(), keep));
    if (model.empty()) {
        Fail("Get Phone Model is Failed - Recv Data is Error", TP2KStatus::Transport);
        return {};
    }
    DoDebug("Get Phone Model", dtInfo);
    return model;
}

}  // namespace korvane
