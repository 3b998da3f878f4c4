#pragma once
// Contacts as vCard 3.0, the form desktop and phone address books import:
// one card per person, a TEL or EMAIL line per slot, UTF-8, CRLF, folded at
// 75 octets. The reader takes 2.1 and 3.0 cards back for writing into the
// phone, and says what it could not take; a malformed file yields errors and
// must not be written at all.
//
// Kinds map to TYPE values so that a card read back gives the same kinds:
//   work WORK,VOICE  home HOME,VOICE  main MAIN,VOICE  mobile CELL  fax FAX
//   pager PAGER  general VOICE  e-mail EMAIL;TYPE=INTERNET
// The second mobile and the second e-mail are the second CELL and EMAIL of a
// card; a person's primary slot carries PREF. What vCard has no word for
// rides in X-KORVANE- lines: a mailing list's slots, the category number,
// the SIM as the slot's memory, and each slot's index with the value it holds
// (the speed-dial number, and what a mailing list names).
#include <string>
#include <string_view>
#include <vector>

#include "phonedata/codec/Records.h"

namespace korvane::phonedata {

std::string WriteVCards(const std::vector<Contact>& contacts);

struct VCardFile {
    // One person a card, their slots in the card's order, each with the slot
    // the card names for it or Index 0 (none named), Memory "ME" unless the
    // card names the SIM.
    std::vector<Contact> Contacts;
    std::vector<DataNote> Notes;   // readable but odd: a line passed over, a number cleaned
    std::vector<DataNote> Errors;  // malformed: write nothing when any
    bool ok() const { return Errors.empty(); }
};
VCardFile ReadVCards(std::string_view file);

// Cuts names, numbers and addresses to the phone's declared lengths (in the
// phone's characters), each cut noted with the field before and after.
std::vector<DataNote> CutToLimits(std::vector<Contact>& contacts, const PhonebookLimits& limits);

}  // namespace korvane::phonedata
