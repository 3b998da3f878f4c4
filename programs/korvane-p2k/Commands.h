#pragma once
// Most of the handlers the command table (P2KTool.cpp) calls, one per
// command, by the file of their group; doctor's is in Doctor.h, and restart
// and mode (DeviceCommands.cpp) are declared beside the table. Each checks
// what it was given before it opens the phone, and returns the command's
// exit status.
#include "programs/korvane-p2k/Tool.h"

namespace korvane::tool {

using CommandHandler = int (*)(Tool& tool, const CommandLine& line);

// DeviceCommands.cpp: what is on the bus, and the modem's switch to P2K mode.
int Devices(Tool& tool, const CommandLine& line);
int Switch(Tool& tool, const CommandLine& line);

// PhoneInfoCommands.cpp: the phone's model, volumes and free space.
int Info(Tool& tool, const CommandLine& line);
int Volumes(Tool& tool, const CommandLine& line);
int FreeSpace(Tool& tool, const CommandLine& line);

// ListCommands.cpp: ls and tree.
int List(Tool& tool, const CommandLine& line);
int Tree(Tool& tool, const CommandLine& line);

// PutCommands.cpp: put and put -r.
int Put(Tool& tool, const CommandLine& line);

// GetCommands.cpp: get and get -r.
int Get(Tool& tool, const CommandLine& line);

// SyncCommand.cpp: sync, both ways.
int Sync(Tool& tool, const CommandLine& line);

// FileCommands.cpp: rm, mkdir and rmdir.
int Remove(Tool& tool, const CommandLine& line);
int MakeFolder(Tool& tool, const CommandLine& line);
int RemoveFolder(Tool& tool, const CommandLine& line);

// DataCommands.cpp: the phone's contacts, messages and calendar.
int Contacts(Tool& tool, const CommandLine& line);
int Messages(Tool& tool, const CommandLine& line);
int Calendar(Tool& tool, const CommandLine& line);

// BackupCommand.cpp: the whole phone into one folder.
int Backup(Tool& tool, const CommandLine& line);

}  // namespace korvane::tool
