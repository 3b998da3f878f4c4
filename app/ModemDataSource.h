#pragma once
// The phone's data read by the program itself, over the phone's modem. A
// phone in P2K mode is sent to modem mode for it and brought back after:
// its mirror and served files go as at an unplug and come back as at a
// plug, through Form1's own handlers. The phone's files are backed up in P2K
// mode, through the mirror's door to them. Meanwhile Form1's poll, which sends
// every phone modem to P2K mode, holds off; it goes on after the read, so a
// phone that did not come back by itself is sent back by it.
#include <functional>
#include <string>

#include "app/PhoneDataSource.h"
#include "app/Unit1.h"
#include "platform/Platform.h"

namespace korvane {

class ModemDataSource : public IPhoneDataSource {
public:
    ModemDataSource(TForm1& form1, Platform& platform) : FForm1(form1), FPlatform(platform) {}

    bool PhonePresent() override;
    DataOutcome Read(PhoneData& into, const DataProgressHandler& progress) override;
    DataOutcome RestoreContacts(const std::string& vcard, const RestoreQuestion& ask,
                                const DataProgressHandler& progress) override;
    // Through the mirror's own door to the phone's files, its lease taken
    // for each file rather than the whole backup, so the mirror's uploads
    // and the served files take their turns in between.
    DataOutcome BackUpFiles(const std::string& folder, const DataProgressHandler& progress) override;

private:
    class Session;
    TForm1& FForm1;
    Platform& FPlatform;
};

}  // namespace korvane
