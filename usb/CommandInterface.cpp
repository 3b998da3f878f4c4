#include "usb/CommandInterface.h"

namespace korvane {

namespace {

// The start of the command interface's string as the phones give it.
constexpr std::string_view kCommandInterfaceText = "Motorola Test Command";

}  // namespace

bool NamesCommandInterface(std::string_view text) {
    return text.substr(0, kCommandInterfaceText.size()) == kCommandInterfaceText;
}

bool IsCommandInterface(const DescribedInterface& interface) {
    if (interface.Class != kVendorSpecificClass) return false;
    return interface.Text.empty() ? interface.Number == kUsualCommandInterface : NamesCommandInterface(interface.Text);
}

std::optional<CommandInterface> ChooseCommandInterface(const std::vector<DescribedInterface>& interfaces) {
    const DescribedInterface* chosen = nullptr;
    for (const DescribedInterface& i : interfaces) {
        if (!IsCommandInterface(i)) continue;
        // A named one wins over the usual number.
        if (!i.Text.empty()) {
            chosen = &i;
            break;
        }
        if (chosen == nullptr) chosen = &i;
    }
    if (chosen == nullptr) return std::nullopt;
    CommandInterface found;
    found.Number = chosen->Number;
    for (const std::uint8_t address : chosen->BulkEndpoints) {
        std::uint8_t& pipe = (address & 0x80) != 0 ? found.PipeIn : found.PipeOut;
        if (pipe == 0) pipe = address;
    }
    // A single bulk endpoint is no pipe pair: such an interface is driven by control transfers.
    if (!found.HasPipes()) found.PipeIn = found.PipeOut = 0;
    return found;
}

CommandInterface CommandInterfaceOfDriverPath(const std::string& devicePath) {
    CommandInterface found;
    found.Number = InterfaceNumberInPath(devicePath).value_or(kUsualCommandInterface);
    return found;
}

}  // namespace korvane
