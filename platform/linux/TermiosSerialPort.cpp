#include "platform/linux/TermiosSerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvane {

namespace {

// speed_t values are codes, not necessarily rates, so they are looked up. A code outside the table
// gives 0, the same as B0.
std::uint32_t BaudOf(speed_t speed) {
    static constexpr std::pair<speed_t, std::uint32_t> kRates[] = {
        {B0, 0},           {B50, 50},         {B75, 75},         {B110, 110},     {B134, 134},     {B150, 150},
        {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},   {B1800, 1800},   {B2400, 2400},
        {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400}, {B57600, 57600}, {B115200, 115200},
        {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    for (const auto& [code, rate] : kRates)
        if (code == speed) return rate;
    return 0;
}

// The monotonic clock ignores changes to the system time, so a deadline built on it cannot jump.
std::int64_t MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

TermiosSerialPort::Port* TermiosSerialPort::Find(Handle handle) {
    const auto it = FPorts.find(handle);
    return it == FPorts.end() ? nullptr : &it->second;
}

Handle TermiosSerialPort::CreateFileA(const std::string& devicePath) {
    // Non-blocking, so neither a missing carrier nor a full buffer can hang the caller.
    UniqueFd fd(::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        const int error = errno;
        FLastErrorText = "Cannot open " + devicePath + ": " + std::strerror(error);
        FLastOpenError = error == EACCES || error == EPERM                      ? DeviceError::AccessDenied
                         : error == EBUSY                                       ? DeviceError::Busy
                         : error == ENOENT || error == ENODEV || error == ENXIO ? DeviceError::Gone
                                                                                : DeviceError::Other;
        return kInvalidHandle;
    }
    // One client at a time: a second program on the modem would interleave
    // its commands with ours and take our replies. The lock is advisory (it
    // binds the programs that take it) and goes with the descriptor.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        FLastErrorText = devicePath + " is in use by another program";
        FLastOpenError = error == EWOULDBLOCK ? DeviceError::Busy : DeviceError::Other;
        if (error != EWOULDBLOCK) FLastErrorText = "Cannot lock " + devicePath + ": " + std::strerror(error);
        return kInvalidHandle;
    }
    FLastOpenError = DeviceError::Other;
    termios tio{};
    if (::tcgetattr(fd.Get(), &tio) != 0) {
        FLastErrorText = devicePath + " is no serial port: " + std::strerror(errno);
        return kInvalidHandle;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(fd.Get(), TCSANOW, &tio) != 0) {
        FLastErrorText = "Cannot set up " + devicePath + ": " + std::strerror(errno);
        return kInvalidHandle;
    }
    const Handle handle = FNextHandle++;
    FPorts[handle] = Port{std::move(fd), CommTimeouts{}};
    FLastErrorText.clear();
    FLastOpenError = DeviceError::None;
    return handle;
}

bool TermiosSerialPort::CloseHandle(Handle handle) {
    const auto it = FPorts.find(handle);
    if (it == FPorts.end()) return false;
    // The entry goes even when closing reports an error, so a second call with the same handle
    // returns false.
    const bool closed = it->second.Fd.Reset() == 0;
    FPorts.erase(it);
    return closed;
}

std::optional<CommState> TermiosSerialPort::GetCommState(Handle handle) {
    Port* port = Find(handle);
    if (port == nullptr) return std::nullopt;
    termios tio{};
    if (::tcgetattr(port->Fd.Get(), &tio) != 0) return std::nullopt;
    return CommState{BaudOf(::cfgetospeed(&tio))};
}

std::optional<CommTimeouts> TermiosSerialPort::GetCommTimeouts(Handle handle) {
    Port* port = Find(handle);
    if (port == nullptr) return std::nullopt;
    return port->Timeouts;
}

bool TermiosSerialPort::SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) {
    Port* port = Find(handle);
    if (port == nullptr) return false;
    termios tio{};
    if (::tcgetattr(port->Fd.Get(), &tio) != 0) return false;
    // VTIME counts tenths of a second, at most 255 of them.
    const std::uint32_t tenths = std::min<std::uint32_t>((timeouts.ReadTotalTimeoutConstant + 99) / 100, 255);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = static_cast<cc_t>(tenths);
    if (::tcsetattr(port->Fd.Get(), TCSANOW, &tio) != 0) return false;
    // Stored only after the device took the settings, so a failed call leaves the old timeouts in
    // effect.
    port->Timeouts = timeouts;
    return true;
}

WriteResult TermiosSerialPort::WriteFile(Handle handle, std::span<const std::uint8_t> data) {
    Port* port = Find(handle);
    if (port == nullptr) return {false, 0};
    const CommTimeouts& t = port->Timeouts;
    // The limit covers the whole call, not each chunk: multiplier 1, constant 500 and 200 bytes
    // give 700 ms. A sum of 0 means no limit, and poll then waits with -1.
    const std::uint64_t budget =
        std::uint64_t{t.WriteTotalTimeoutMultiplier} * data.size() + t.WriteTotalTimeoutConstant;
    const bool bounded = budget != 0;
    // The cap keeps the remaining time within the int that poll takes.
    const std::int64_t deadline = MonotonicMs() + static_cast<std::int64_t>(std::min<std::uint64_t>(budget, INT32_MAX));
    std::uint32_t written = 0;
    while (written < data.size()) {
        int wait = -1;
        if (bounded) {
            // Recomputed on each pass, so interrupted or partial writes do not extend the
            // deadline.
            const std::int64_t left = deadline - MonotonicMs();
            if (left <= 0) break;
            wait = static_cast<int>(left);
        }
        pollfd pfd{port->Fd.Get(), POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {false, written};
        }
        // Running out of time is no failure: the result is true with a short count, so the caller
        // must compare it with the size of the data.
        if (ready == 0) break;
        if ((pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return {false, written};
        const ssize_t n = ::write(port->Fd.Get(), data.data() + written, data.size() - written);
        if (n < 0) {
            // The buffer can fill again between poll and write; the loop then goes back to
            // waiting.
            if (errno == EINTR || errno == EAGAIN) continue;
            return {false, written};
        }
        // write may take only part of the data; the next pass continues from here.
        written += static_cast<std::uint32_t>(n);
    }
    return {true, written};
}

ReadResult TermiosSerialPort::ReadFile(Handle handle, std::span<std::uint8_t> buffer) {
    Port* port = Find(handle);
    if (port == nullptr) return {false, 0};
    if (buffer.empty()) return {true, 0};
    const CommTimeouts& t = port->Timeouts;
    const bool asSoonAsAny =
        t.ReadIntervalTimeout == kReadAsSoonAsAny && t.ReadTotalTimeoutMultiplier == kReadAsSoonAsAny;
    const std::uint64_t budget =
        asSoonAsAny ? t.ReadTotalTimeoutConstant
                    : std::uint64_t{t.ReadTotalTimeoutMultiplier} * buffer.size() + t.ReadTotalTimeoutConstant;
    const std::int64_t deadline = MonotonicMs() + static_cast<std::int64_t>(std::min<std::uint64_t>(budget, INT32_MAX));
    for (;;) {
        const std::int64_t left = std::max<std::int64_t>(deadline - MonotonicMs(), 0);
        pollfd pfd{port->Fd.Get(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {false, 0};
        }
        if (ready == 0) return {true, 0};
        if ((pfd.revents & POLLIN) == 0) return {false, 0};  // hung up or gone
        const ssize_t n = ::read(port->Fd.Get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return {false, 0};
        }
        if (n == 0) return {false, 0};
        return {true, static_cast<std::uint32_t>(n)};
    }
}

}  // namespace korvane
