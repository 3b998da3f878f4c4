// The P2K command transport against a driver that answers anything: polls
// and reply reads with arbitrary bytes, waits that end any way. Input: up to
// four commands, each [command id BE16] [request: BE16 length, bytes]
// [reply buffer size BE16], followed by the I/O records its transfers take.
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "ReplayIo.h"
#include "p2k/MotoP2KMode.h"

using namespace korvane;
using namespace korvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    fake::FakeClock clock(std::uint64_t{in.U32()} * 1000);  // anywhere, also just before the tick count wraps
    ReplayIo io(in, clock);
    TUSBDevice device;
    device.DevicePath = "fuzz";
    TMotoP2KModemItem item(device, io, clock);
    item.Open();

    const int commands = 1 + in.U8() % 4;
    for (int c = 0; c < commands && !in.Empty(); ++c) {
        const std::uint16_t command = in.U16();
        const auto request = in.Blob(kP2KMaxRequestData + 16);
        const std::size_t replySize = in.U16() % 4200;
        // Exactly the caller's size, so a write past it is a heap overflow.
        std::vector<std::uint8_t> reply(replySize, 0xA5);
        constexpr std::uint16_t kUntouched = 0xBEEF;
        std::uint16_t replyLength = kUntouched;
        const std::uint64_t start = clock.Micros();
        const int transfersBefore = io.Transfers();

        const bool ok = item.SendCommand(command, request, reply, replyLength);

        const int transfers = io.Transfers() - transfersBefore;
        if (request.size() > kP2KMaxRequestData) Check(transfers == 0 && !ok, "an oversized request was sent");
        if (replyLength != kUntouched) {
            Check(replyLength <= reply.size(), "reply length past the caller's buffer");
            Check(replyLength <= kP2KMaxReplyData, "reply length past the transport's buffer");
        } else {
            Check(!ok, "success without a reply length");
        }
        // One write; polls until the 2000 ms deadline (the last one may start
        // just before it) and the 1 ms pause; then reply reads until one
        // answers this command, each read not answering it followed by polls
        // again, until 2000 ms after the first read, when one more round of
        // polls (with its own deadline) and one more read may still run. A
        // transfer here takes 1 to 65535 ms.
        const std::uint64_t elapsedMs = (clock.Micros() - start) / 1000;
        Check(elapsedMs <= 4 * 65535u + 3 * 2001, "exchange outlasted its waits");
        Check(transfers <= 3 + 3 * 2001, "more transfers than the deadlines allow");
    }
    return 0;
}
