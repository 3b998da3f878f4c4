#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "TempFolder.h"
#include "platform/linux/TermiosSerialPort.h"

namespace korvane {
namespace {

// A pseudo terminal stands for the modem's tty: what the port writes arrives on the master.
class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[256];
        // openpty returns both sides open. The settings belong to the terminal and not to a
        // descriptor, so tcgetattr on FSlave shows what the port has set through its own handle.
        ASSERT_EQ(::openpty(&FMaster, &FSlave, name, nullptr, nullptr), 0);
        FName = name;
    }
    void TearDown() override {
        ::close(FMaster);
        ::close(FSlave);
    }
    // A read may return less than was asked for, so it is repeated until enough bytes are in. It
    // blocks while nothing arrives; an error or the end stops it, and the result is then shorter
    // than count.
    std::string ReadMaster(std::size_t count) {
        std::string bytes;
        char buffer[256];
        while (bytes.size() < count) {
            const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

    int FMaster = -1;
    int FSlave = -1;
    std::string FName;
    TermiosSerialPort FPort;
};

TEST_F(SerialPortTest, TheExactBytesArriveRaw) {
    const Handle h = FPort.CreateFileA(FName);
    ASSERT_NE(h, kInvalidHandle);
    const std::string line = "AT+Mode=8\r\n\x7F\x03\x11";  // no newline translation, no control characters eaten
    const WriteResult result =
        FPort.WriteFile(h, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(result.Written, line.size());
    EXPECT_EQ(ReadMaster(line.size()), line);

    const std::optional<CommState> state = FPort.GetCommState(h);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->BaudRate, 115200u);
    termios tio{};
    ASSERT_EQ(::tcgetattr(FSlave, &tio), 0);
    // The checks stand for 8 data bits, no parity and one stop bit. CLOCAL makes the line ignore
    // the modem's control signals.
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_TRUE(FPort.CloseHandle(h));
}

TEST_F(SerialPortTest, TimeoutsAreKeptAndTheReadTimeoutBecomesVtime) {
    const Handle h = FPort.CreateFileA(FName);
    ASSERT_NE(h, kInvalidHandle);
    struct Case {
        std::uint32_t readConstant;
        cc_t vtime;
    };
    // VTIME counts tenths of a second in one byte. 150 ms is rounded up to 2, and 30000 ms would
    // be 300, so it is held at 255. The exact milliseconds are still given back by
    // GetCommTimeouts.
    for (const Case c : {Case{100, 1}, Case{150, 2}, Case{0, 0}, Case{30000, 255}}) {
        const CommTimeouts set{0, 0, c.readConstant, 0, c.readConstant};
        ASSERT_TRUE(FPort.SetCommTimeouts(h, set));
        const std::optional<CommTimeouts> back = FPort.GetCommTimeouts(h);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->ReadTotalTimeoutConstant, c.readConstant);
        EXPECT_EQ(back->WriteTotalTimeoutConstant, c.readConstant);
        termios tio{};
        ASSERT_EQ(::tcgetattr(FSlave, &tio), 0);
        EXPECT_EQ(tio.c_cc[VTIME], c.vtime) << c.readConstant;
    }
    FPort.CloseHandle(h);
}

TEST_F(SerialPortTest, AWriteNobodyTakesEndsAtItsTimeoutWithWhatWasWritten) {
    const Handle h = FPort.CreateFileA(FName);
    ASSERT_NE(h, kInvalidHandle);
    // The last value is the total write timeout, here 30 ms.
    ASSERT_TRUE(FPort.SetCommTimeouts(h, CommTimeouts{0, 0, 30, 0, 30}));
    const std::vector<std::uint8_t> flood(1 << 20, 'A');  // more than a pty buffers
    const WriteResult result = FPort.WriteFile(h, flood);
    // Running out of time is no error: the result is Ok, and the caller must compare Written with
    // the length it asked for.
    EXPECT_TRUE(result.Ok);
    EXPECT_GT(result.Written, 0u);
    EXPECT_LT(result.Written, flood.size());
    FPort.CloseHandle(h);
}

TEST_F(SerialPortTest, ClosedOrUnknownHandlesAndNonTerminalsFail) {
    const Handle h = FPort.CreateFileA(FName);
    ASSERT_NE(h, kInvalidHandle);
    EXPECT_TRUE(FPort.CloseHandle(h));
    EXPECT_FALSE(FPort.CloseHandle(h));
    EXPECT_FALSE(FPort.GetCommState(h));
    EXPECT_FALSE(FPort.GetCommTimeouts(h));
    EXPECT_FALSE(FPort.SetCommTimeouts(h, {}));
    const std::uint8_t byte = 'x';
    EXPECT_FALSE(FPort.WriteFile(h, std::span(&byte, 1)).Ok);

    testing::TempFolder temp;
    testing::WriteFile(temp / "plain", "");
    // The file exists and can be opened, but it is no terminal, so the port refuses it with a text
    // of its own.
    EXPECT_EQ(FPort.CreateFileA(temp / "plain"), kInvalidHandle);
    EXPECT_NE(FPort.LastErrorText().find("no serial port"), std::string::npos) << FPort.LastErrorText();
    EXPECT_EQ(FPort.CreateFileA("/dev/ttyACM-none"), kInvalidHandle);
    EXPECT_NE(FPort.LastErrorText().find("No such file"), std::string::npos) << FPort.LastErrorText();
}

TEST_F(SerialPortTest, AReadTakesWhatArrivedOrWaitsItsTimeOutForNothing) {
    const Handle h = FPort.CreateFileA(FName);
    ASSERT_NE(h, kInvalidHandle);
    ASSERT_TRUE(FPort.SetCommTimeouts(h, LineReadTimeouts(200, 1000)));
    std::uint8_t buffer[64];
    const auto start = std::chrono::steady_clock::now();
    ReadResult read = FPort.ReadFile(h, buffer);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(read.Ok);
    EXPECT_EQ(read.Read, 0u);
    EXPECT_GE(waited, std::chrono::milliseconds(180));

    const std::string reply = "\r\nOK\r\n\x1b";
    ASSERT_EQ(::write(FMaster, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    read = FPort.ReadFile(h, buffer);
    ASSERT_TRUE(read.Ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read.Read), reply);

    ::close(FMaster);  // the modem left the bus: a read says so rather than waiting
    FMaster = -1;
    EXPECT_FALSE(FPort.ReadFile(h, buffer).Ok);
    FPort.CloseHandle(h);
}

TEST_F(SerialPortTest, AHungUpTerminalNoLongerAnswers) {
    const Handle h = FPort.CreateFileA(FName);
    ASSERT_NE(h, kInvalidHandle);
    ::close(FMaster);  // the modem left the bus
    // The descriptor is closed already. With -1 the close in TearDown does nothing, whereas the
    // old number might by then belong to another file.
    FMaster = -1;
    const std::uint8_t byte = 'x';
    EXPECT_FALSE(FPort.WriteFile(h, std::span(&byte, 1)).Ok);
    FPort.CloseHandle(h);
}

// Two programs on the modem at once would interleave their commands and take
// each other's replies (and free phonebook slots): the second open is refused
// as busy until the first closes.
TEST_F(SerialPortTest, TheModemIsOpenedByOneClientAtATime) {
    const Handle first = FPort.CreateFileA(FName);
    ASSERT_NE(first, kInvalidHandle);
    TermiosSerialPort other;
    EXPECT_EQ(other.CreateFileA(FName), kInvalidHandle);
    EXPECT_EQ(other.LastOpenError(), DeviceError::Busy);
    EXPECT_NE(other.LastErrorText().find(FName), std::string::npos) << other.LastErrorText();
    FPort.CloseHandle(first);
    const Handle second = other.CreateFileA(FName);
    EXPECT_NE(second, kInvalidHandle) << other.LastErrorText();
    other.CloseHandle(second);
}

}  // namespace
}  // namespace korvane
