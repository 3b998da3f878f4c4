// A phone that comes up as a modem: the AT component finds it, "AT+Mode=8"
// sends it away, and it comes back as a P2K phone that the P2K component hears of.
#include <gtest/gtest.h>

#include "PhoneWorld.h"
#include "usb/MotoATMode.h"

namespace korvane {
namespace {

using emu::PhoneMode;

// The phone with the sample files, not plugged in; the test makes its own components.
class ModeSwitch : public ::testing::Test, public testing::BusWorld {
protected:
    ModeSwitch() : BusWorld(emu::MakeSampleStorage()) {}
};

TEST_F(ModeSwitch, AModemSwitchedWithModeEightComesBackAsAP2KPhone) {
    phone.SetSwitchDelayMs(1500);

    TMotoATMode modems(bus, windows, bus);
    TMotoP2KMode phones(bus, windows, bus, clock);
    int modemArrivals = 0, p2kArrivals = 0;
    modems.OnArrival = [&](TComponent&) { ++modemArrivals; };
    phones.OnArrival = [&](TComponent&) { ++p2kArrivals; };
    std::vector<std::string> atDebug;
    modems.ApplyDebugHook(
        [&](TMotoATModemItem&, const std::string& text, TDebugType, bool) { atDebug.push_back(text); });

    phone.Plug(PhoneMode::Modem);
    windows.ProcessMessages();
    EXPECT_EQ(modemArrivals, 1);
    EXPECT_EQ(p2kArrivals, 0);
    auto modem = modems.DeviceList().First();
    ASSERT_TRUE(modem);

    ASSERT_TRUE(modem->Open());
    modem->SwitchMode(0);
    EXPECT_EQ(phone.ModemLines(), std::vector<std::string>{"AT+Mode=8"});
    EXPECT_EQ(atDebug.back(), "Phone Switch");

    // The modem has left; the P2K phone is not there before the delay has passed.
    windows.ProcessMessages();
    EXPECT_EQ(modems.DeviceList().Count(), 0);
    EXPECT_FALSE(modem->IsOpen()) << "the open item finds its modem gone";
    clock.Sleep(1499);
    bus.Tick();
    windows.ProcessMessages();
    EXPECT_EQ(p2kArrivals, 0);
    clock.Sleep(1);
    bus.Tick();
    windows.ProcessMessages();
    EXPECT_EQ(p2kArrivals, 1);
    EXPECT_EQ(modemArrivals, 2) << "the generic class hears every USB arrival";
    EXPECT_EQ(modems.DeviceList().Count(), 0) << "a P2K phone is no modem";

    auto item = phones.DeviceList().First();
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->Open());
    EXPECT_EQ(item->GetDrives(), "/a\r\n/b\r\n/c");
    EXPECT_GT(item->GetFileCount("/a/|*"), 0);
}

}  // namespace
}  // namespace korvane
