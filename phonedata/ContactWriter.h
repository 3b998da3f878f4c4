#pragma once
// Contacts written back to the phone: where each entry goes (its own slot
// when that is free, else the first free one; over a used slot only when
// asked), every field cut to the lengths the phone declares, and the writes
// themselves over the AT session.
#include <functional>
#include <string>
#include <vector>

#include "phonedata/AtSession.h"
#include "phonedata/codec/Records.h"

namespace korvane::phonedata {

// Writing a slot is slow on some phones (seconds each).
inline constexpr std::uint32_t kWriteTimeoutMs = 20000;

// One memory as the phone holds it, for the plan.
struct PhonebookState {
    std::string Memory;  // "ME" or "SM"
    bool Extended = false;
    PhonebookLimits Limits;
    std::vector<ContactEntry> Used;  // what the slots hold now
};

struct PlannedWrite {
    ContactEntry Entry;     // as it will be written: its slot set, its fields cut
    bool Replaces = false;  // the slot holds another entry now (only with replace)
    std::string Was;        // what the slot held, for the dry run's words
};

struct ImportPlan {
    std::vector<PlannedWrite> Writes;
    int AlreadyThere = 0;               // entries the phone holds already, left alone
    std::vector<std::string> Cuts;      // each field cut to fit, in words
    std::vector<std::string> Unplaced;  // entries with no slot to go to, in words
};

// Plans the import of entries into the phone's memories. An entry goes into
// the memory it names when the phone has it, else the phone memory. An entry
// the phone holds already (same memory, name and number) is left alone.
// Without replace, no used slot is written; with it, an entry goes over its
// own slot, or over a slot the phone holds under the same name with what the
// entries no longer hold, before it takes a free one. A free slot that
// another entry calls its own is left to it. Mailing lists are placed after
// the other entries, their member indexes rewritten to where each member went
// (a member left without a slot is left out of the list, with a note). A
// number, address or list that holds a double quote or a control character
// is not written: the write command carries it as a quoted string as it is.
ImportPlan PlanImport(const std::vector<ContactEntry>& wanted, const std::vector<PhonebookState>& phone, bool replace);

// The command line that writes one planned entry (the name in UCS2 hex).
std::string WriteCommand(const ContactEntry& entry, bool extended);

struct ImportOutcome {
    int Written = 0;
    std::vector<std::string> Failures;  // one per write the phone refused, in words
    // One per write that went out and got no answer (a stop, a time-out):
    // the phone may hold the entry all the same.
    std::vector<std::string> Unconfirmed;
};

// Writes the plan's entries one command each (the memory selected first);
// progress after each.
ImportOutcome ApplyImport(AtSession& at, const ImportPlan& plan, const std::vector<PhonebookState>& phone,
                          const std::function<void(int done, int total)>& progress);

}  // namespace korvane::phonedata
