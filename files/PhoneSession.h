#pragma once
// The phone's file operations for a front that finds the phone itself (the
// command-line tool and the mount): the first phone of the P2K component's
// list, opened on first use and again after it left the bus and came back,
// with what a run killed mid-command left on it cleared first.
#include <cstdint>
#include <functional>
#include <string>

#include "files/ItemFiles.h"
#include "p2k/MotoP2KMode.h"

namespace korvane::files {

class PhoneSession : public ItemFiles {
public:
    // pump lets the device changes that happened meanwhile reach the
    // component (a udev monitor read and the message queue run); openFailure
    // gives the system's words for why a device path could not be opened.
    PhoneSession(TMotoP2KMode& component, std::function<void()> pump,
                 std::function<std::string(const std::string& devicePath)> openFailure = {});

    bool Ready() override;
    std::uint32_t Connection() const override { return FConnection; }
    std::string LastProblem() const override { return FProblem; }

protected:
    bool Note(bool ok) override {
        if (!ok) FFailed = true;
        return ok;
    }
    bool OnTheBus() override;

private:
    TMotoP2KMode& FComponent;
    std::function<void()> FPump;
    std::function<std::string(const std::string&)> FOpenFailure;
    std::uint32_t FConnection = 0;
    std::string FProblem;
    bool FFailed = false;
};

}  // namespace korvane::files
