#pragma once
// The steps the phone-data commands share (contacts, messages, calendar,
// backup): each part read over the modem and made into its export, the
// progress line, the notes told, and an export written to a local file.
#include <cstdint>
#include <string>
#include <vector>

#include "phonedata/PhoneReader.h"
#include "programs/korvane-p2k/Tool.h"

namespace korvane::tool {

// Phone text (UTF-8) as terminal text: control characters escaped as ls -b
// writes them, what is no UTF-8 replaced.
std::string PhoneTextToTerminal(const std::string& utf8);

// The progress line of a data read, drawn over itself on a terminal only.
class DataProgress {
public:
    explicit DataProgress(Tool& tool) : FTool(tool) {}
    ~DataProgress() { End(); }
    void operator()(const std::string& what, int done, int total);
    void End();

private:
    Tool& FTool;
    bool FDrawn = false;
};

// One export made from a part of the phone's data.
struct DataExport {
    bool Ok = false;
    std::string Error;  // why the part failed
    std::string Bytes;  // the file's content
    int Count = 0;      // contacts, messages or events
    std::vector<phonedata::DataNote> Notes;
};

// The contacts as vCard 3.0; entries, when given, receives the slots read.
DataExport ExportContacts(phonedata::PhoneReader& reader, std::vector<phonedata::ContactEntry>* entries = nullptr);
// The messages as the XML of the message backup apps (xml) or as text.
struct MessageExports {
    DataExport Xml;
    std::string Text;
};
// The phonebook names the senders.
MessageExports ExportMessages(phonedata::PhoneReader& reader, std::int64_t nowSeconds,
                              const std::vector<phonedata::ContactEntry>& phonebook);
// The calendar as iCalendar.
DataExport ExportCalendar(phonedata::PhoneReader& reader, std::int64_t nowSeconds);

// The notes of a part on the error stream, one line each.
void TellNotes(Tool& tool, const std::vector<phonedata::DataNote>& notes);

// Writes bytes to the local file path (the file services' form) as every
// local write of the tool does (IFileSystem::CreateDestination): a regular
// file is replaced once the new one is whole, a device or a pipe written
// into, a folder refused; a link is written through when throughLinks (the
// user named it), else refused (it lies inside a folder being filled).
// False with why.
bool WriteLocalFile(Tool& tool, const std::string& path, const std::string& bytes, bool throughLinks, std::string& why);

// Seconds since the epoch now, UTC.
std::int64_t NowSeconds();

}  // namespace korvane::tool
