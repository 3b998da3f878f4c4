#pragma once
// The unattended run of `korvane --demo`: one emulated phone goes the whole
// road (plugged in as a modem, switched, mirrored, a file copied into x:,
// unplugged) while every step is printed and the windows are photographed.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MirrorPaths.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "emulator/EmulatedPhone.h"
#include "platform/Gui.h"

namespace korvane {

class DemoRoad {
public:
    enum class Shot { MainWindow, CopyWindow, Screen };
    struct Hooks {
        std::function<void(const std::string& utf8Line)> Print;
        // Saves a picture to the file name (inside the screenshot folder).
        std::function<bool(Shot, const std::string& fileName)> Screenshot;
        // How the pictures' file names end: the format the hook writes.
        std::string PictureExtension = ".png";
        // Tells the system of the file the road wrote into the mirror (the
        // path as the program names it, x:\...), where writing a file raises
        // no change notification by itself; empty where it does.
        std::function<void(const std::string& ansiPath)> AnnounceCreated;
        // Ends the program with the exit code.
        std::function<void(int)> Finish;
    };

    DemoRoad(IApplication& app, TForm1& form1, TForm2& form2, emu::EmulatedPhone& phone, Hooks hooks);
    ~DemoRoad();
    DemoRoad(const DemoRoad&) = delete;
    DemoRoad& operator=(const DemoRoad&) = delete;

    // The phone must be unplugged; the road starts with the message loop.
    void Start();

    // The file the road expects on the phone, and copies into the mirror
    // under its mirror path.
    static constexpr const char* kPhoneFile = "/a/mobile/picture/korvane-demo.jpg";
    static std::string MirrorFile() { return PhoneToMirrorPath(kPhoneFile); }

private:
    struct Step {
        std::string Name;
        std::function<void()> Enter;
        std::function<bool()> Done;
        int TimeoutTicks;
    };
    void Tick();
    void Shoot(Shot shot, const std::string& name);
    void BuildSteps();

    TForm1& FForm1;
    TForm2& FForm2;
    emu::EmulatedPhone& FPhone;
    Hooks FHooks;
    std::unique_ptr<ITimer> FTimer;
    std::vector<Step> FSteps;
    std::size_t FStep = 0;
    bool FEntered = false;
    int FTicks = 0;
    bool FInTick = false;
    bool FShotDuringUpload = false;
    std::string FContent;
};

}  // namespace korvane
