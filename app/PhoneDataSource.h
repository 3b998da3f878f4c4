#pragma once
// Where the Phone window gets the phone's data from, and where its restore
// of contacts goes: the phone over its modem (the mode switched for the read
// and back), or a double in tests. Each call works on the program's one
// thread and reports its progress after every command it sends; the
// progress handler lets the loop run (the window stays live) and answers
// whether to go on. A call that is told to stop ends at its next command
// with the phone brought back into the mode it was found in.
#include <functional>
#include <string>
#include <vector>

#include "app/PhoneDataModels.h"

namespace korvane {

struct DataProgress {
    std::string What;  // the step, in the user's language ("Reading the contacts")
    int Done = 0;
    int Total = 0;  // 0: not known
};
// False: stop.
using DataProgressHandler = std::function<bool(const DataProgress&)>;

// The plan of a restore put to the user: yes to write it. replaceOffered:
// the user may ask for existing entries to be replaced (replace set true).
using RestoreQuestion = std::function<bool(const std::vector<std::string>& plan, bool replaceOffered, bool& replace)>;

struct DataOutcome {
    bool Ok = false;
    bool Stopped = false;  // ended early because the handler said so
    std::string Error;     // why it failed, for the user
    // Anything the user should read afterwards (what a restore would write, the parts a backup missed).
    std::vector<std::string> Lines;
    // How many items the call took (the files a backup holds as the phone does).
    int Count = 0;
};

class IPhoneDataSource {
public:
    virtual ~IPhoneDataSource() = default;
    // Whether a phone is there to read now (on the bus in either mode).
    virtual bool PhonePresent() = 0;
    // Reads the contacts, the messages and the calendar; each part that was
    // not read whole is named in into.Failed with why, unless stopped.
    virtual DataOutcome Read(PhoneData& into, const DataProgressHandler& progress) = 0;
    // Writes the cards of a vCard file into the phone's free slots. What
    // would be written is put to ask first (one line per entry); nothing is
    // written unless it answers yes. Over an existing entry only when ask
    // sets replace: the plan is then made again with it and asked again.
    virtual DataOutcome RestoreContacts(const std::string& vcard, const RestoreQuestion& ask,
                                        const DataProgressHandler& progress) = 0;
    // The files part of a backup into folder (as the folder chooser gave it):
    // every volume of the phone's files kept in step under files/<volume>,
    // a second run fetching only what changed, nothing deleted. Needs the
    // phone in P2K mode with its files mirrored. Lines: the files that
    // failed, with why; Count: the files that stand as on the phone.
    virtual DataOutcome BackUpFiles(const std::string& folder, const DataProgressHandler& progress) = 0;
};

}  // namespace korvane
