#pragma once
// The emulated phone's FSAC file system behind command 0x004A: one table of
// operations (opcode and handler; an opcode not in it is rejected), the
// search results waiting to be fetched, and the one open file.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/ControlPipe.h"
#include "emulator/EmulatedPhone.h"

namespace korvane::emu {

class FsacServer {
public:
    FsacServer(IPhoneStorage& storage, const FaultPlan& faults);

    // Whether the table holds the opcode.
    static bool Supports(std::uint16_t opcode);

    // A request as the command carries it: 00 P op op, then the parameters.
    // Received counts it, also when a fault keeps it from the file system;
    // Answer carries it out.
    void Received(std::span<const std::uint8_t> request);
    CommandAnswer Answer(std::span<const std::uint8_t> request);

    // Requests per opcode since the last Reset.
    int Requests(std::uint16_t opcode) const;
    // On entry into P2K mode: nothing counted, found or open.
    void Reset();
    // The connection went with a file open: what was written to it stays.
    void LoseOpenFile();

private:
    using Params = std::span<const std::uint8_t>;
    using Handler = CommandAnswer (FsacServer::*)(Params);
    struct Operation {
        std::uint16_t Opcode;
        Handler Run;
    };
    static const Operation* Find(std::uint16_t opcode);

    CommandAnswer Volumes(Params params);
    CommandAnswer Search(Params params);
    CommandAnswer Results(Params params);
    CommandAnswer Open(Params params);
    CommandAnswer Read(Params params);
    CommandAnswer Seek(Params params);
    CommandAnswer Write(Params params);
    CommandAnswer Close(Params params);
    CommandAnswer Delete(Params params);
    CommandAnswer FreeSpace(Params params);
    CommandAnswer CreateFolder(Params params);
    CommandAnswer RemoveFolder(Params params);

    struct OpenFile {
        std::string Name;
        bool Existed = false;
        bool Written = false;
        std::vector<std::uint8_t> Content;  // existing content until the first write
        std::size_t ReadPosition = 0;
    };

    IPhoneStorage& FStorage;
    const FaultPlan& FFaults;
    std::map<std::uint16_t, int> FCounts;
    std::vector<IPhoneStorage::File> FFound;
    std::size_t FCursor = 0;
    std::optional<OpenFile> FOpen;
};

}  // namespace korvane::emu
