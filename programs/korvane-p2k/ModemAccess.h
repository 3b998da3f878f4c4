#pragma once
// The phone's modem for the commands that read or write its own data. A
// phone in modem mode is used as it is; a phone in P2K mode is sent to modem
// mode first and back to P2K mode after, each step told; a phone that does
// not come back in time is said, never left in the other mode silently.
#include <memory>
#include <string>

#include "phonedata/AtSession.h"
#include "programs/korvane-p2k/Tool.h"

namespace korvane::tool {

class ModemAccess {
public:
    explicit ModemAccess(Tool& tool) : FTool(tool) {}
    ~ModemAccess();
    ModemAccess(const ModemAccess&) = delete;
    ModemAccess& operator=(const ModemAccess&) = delete;

    // -1 once the session is up (the modem answers, in its extended mode,
    // UCS2 chosen); else the exit status of the failure it said. A phone the
    // tool opened already in P2K mode (the files of a backup) is sent on.
    // Without startSession, the modem is only opened: the session has sent nothing.
    int Open(bool startSession = true);
    phonedata::AtSession& At() { return *FSession; }
    // Whether the phone was sent from P2K mode to modem mode for the data.
    bool Switched() const { return FSwitched; }
    // Closes the modem and brings a phone that was sent to modem mode back to
    // P2K mode; -1 when done, else the exit status of the failure it said.
    int Finish();
    // What the last failure said (for a report), empty when none.
    const std::string& Error() const { return FError; }

private:
    int SendToModemMode();
    int BackToP2K();
    int Failed(const std::string& message) {
        FError = message;
        return FTool.Fail(message);
    }

    Tool& FTool;
    std::unique_ptr<TMotoATMode> FModems;
    std::unique_ptr<phonedata::AtSession> FSession;
    Handle FHandle = kInvalidHandle;
    bool FSwitched = false;
    bool FFinished = false;
    std::string FError;
};

}  // namespace korvane::tool
