#include "files/PhoneSession.h"

#include <string>
#include <utility>

#include "platform/Cp1251.h"

namespace korvane::files {

PhoneSession::PhoneSession(TMotoP2KMode& component, std::function<void()> pump,
                           std::function<std::string(const std::string&)> openFailure)
    : FComponent(component), FPump(std::move(pump)), FOpenFailure(std::move(openFailure)) {
    FList = &FComponent.DeviceList();
}

bool PhoneSession::OnTheBus() {
    if (FPump) FPump();
    return ItemFiles::OnTheBus();
}

bool PhoneSession::Ready() {
    if (FPump) FPump();
    if (FItem) {
        bool present = FComponent.DeviceList().FindItem(FItem->FDevice.DevInst) == FItem && FItem->IsOpen();
        if (present && FFailed) {
            // The last operation failed: a refusal, or a phone that left the
            // bus before the news of it arrived. Only a gone phone cannot be
            // opened again.
            FFailed = false;
            FItem->Close();
            present = FItem->Open();
        }
        if (present) return true;
        // Gone from the bus: whatever was known of it is stale from now on.
        FItem.reset();
        ++FConnection;
    }
    auto first = FComponent.DeviceList().First();
    if (!first) {
        FOwnStatus = TP2KStatus::NotFound;
        FProblem = "no P2K phone found";
        return false;
    }
    if (first->GivenUp()) {
        FOwnStatus = TP2KStatus::Gone;
        FProblem = "the phone stopped answering, and resets did not bring it back: unplug it and plug it in again";
        return false;
    }
    if (!first->IsOpen() && !first->Open()) {
        FOwnStatus = first->LastStatus();
        FProblem = "cannot open the phone at " + Cp1251ToUtf8(first->FDevice.DevicePath);
        const std::string reason = FOpenFailure ? FOpenFailure(first->FDevice.DevicePath) : std::string();
        if (!reason.empty()) FProblem += ": " + reason;
        return false;
    }
    // A run that was killed mid-command may have left replies queued and a
    // file open on the phone: both go before this session's first command.
    first->DrainReplies();
    first->FileClose();
    FOwnStatus = TP2KStatus::Ok;
    FProblem.clear();
    FItem = std::move(first);
    ++FConnection;
    return true;
}

}  // namespace korvane::files
