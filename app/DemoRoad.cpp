/*
 * Walks the program through a fixed list of steps from a repeating timer and checks that each one
 * reaches its expected state in time. BuildSteps gives each step an action, a done test and a tick
 * limit; Tick runs the current action once, then asks the test on each tick until it passes or the
 * limit is exceeded. The tests read the step's tick count and the state of the forms, the phone
 * and the file system. The road ends through the Finish hook, with 0 after the last step or 1 at a
 * timeout.
 */
#include "app/DemoRoad.h"

#include <fstream>

#include "platform/Cp1251.h"

namespace korvane {

namespace {
constexpr std::uint32_t kTickMs = 50;
// 20 ticks to a second, so a limit of Ticks(5) is 100 ticks.
constexpr int kSecond = 1000 / kTickMs;

int Ticks(int seconds) {
    return seconds * kSecond;
}
}  // namespace

DemoRoad::DemoRoad(IApplication& app, TForm1& form1, TForm2& form2, emu::EmulatedPhone& phone, Hooks hooks)
    : FForm1(form1), FForm2(form2), FPhone(phone), FHooks(std::move(hooks)), FTimer(app.CreateTimer()) {
    FContent.resize(48 * 1024);
    // i * 7 alone would repeat every 256 bytes; the i / 251 term shifts it, so byte 0 is 0 but
    // byte 256 is 1 (1792 + 1, low eight bits). Blocks stored in the wrong order can then show in
    // the comparison of the copy step.
    for (std::size_t i = 0; i < FContent.size(); ++i) FContent[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    BuildSteps();
    FTimer->SetInterval(kTickMs);
    FTimer->SetOnTimer([this] { Tick(); });
}

DemoRoad::~DemoRoad() {
    // The handler holds this, and FSteps is destroyed before FTimer, so the ticks must stop first.
    FTimer->SetEnabled(false);
}

void DemoRoad::Start() {
    FTimer->SetEnabled(true);
}

void DemoRoad::Shoot(Shot shot, const std::string& name) {
    if (!FHooks.Screenshot) return;
    const std::string fileName = name + FHooks.PictureExtension;
    // A picture that fails is only printed; it does not fail the road.
    FHooks.Print(std::string("demo: screenshot ") + fileName + (FHooks.Screenshot(shot, fileName) ? "" : " FAILED"));
}

void DemoRoad::BuildSteps() {
    IFileSystem& files = FForm1.GetPlatform().Files;
    // n is copied into the returned test, which outlives this call. FTicks is already 1 on the
    // tick that enters a step, so waitTicks(10) passes on the tenth tick, about half a second in.
    auto waitTicks = [this](int n) { return [this, n] { return FTicks >= n; }; };

    FSteps.push_back(
        {"windows up", [this] { FHooks.Print("demo: Korvane is up, no phone attached"); }, waitTicks(10), Ticks(5)});
    FSteps.push_back({"plug in",
                      [this] {
                          Shoot(Shot::MainWindow, "form1-start");
                          FHooks.Print("demo: plugging in the phone as a USB modem");
                          FPhone.Plug(emu::PhoneMode::Modem);
                      },
                      [this] { return FPhone.Mode() == emu::PhoneMode::P2K; }, Ticks(20)});
    FSteps.push_back({"mirror",
                      [this] {
                          for (const auto& line : FPhone.ModemLines()) FHooks.Print("demo: the modem received " + line);
                          FHooks.Print("demo: the phone came back in P2K mode");
                      },
                      [this] { return FForm2.Visible() && FForm1.ShellNotify1->Active(); }, Ticks(30)});
    FSteps.push_back({"look at the mirror",
                      [this, &files] {
                          const std::string cwd = files.GetCurrentDirectoryA();
                          FHooks.Print("demo: mirror built in " + files.DisplayPath(DrivesFolder(cwd)) + ", watching " +
                                       std::to_string(FForm1.ShellNotify1->PathList().size()) + " folders");
                      },
                      waitTicks(8), Ticks(5)});
    FSteps.push_back({"copy",
                      [this, &files] {
                          Shoot(Shot::Screen, "balloon");
                          Shoot(Shot::MainWindow, "form1");
                          const std::string mirrorFile = MirrorFile();
                          const std::string host = files.ResolvePath(mirrorFile);
                          // The temporary stream closes at the end of this statement, so the file
                          // is written out before it is announced below; binary mode keeps the
                          // bytes as they are.
                          std::ofstream(host, std::ios::binary) << FContent;
                          FHooks.Print(std::string("demo: copied ") + std::to_string(FContent.size()) + " bytes to " +
                                       files.DisplayPath(mirrorFile));
                          if (FHooks.AnnounceCreated) FHooks.AnnounceCreated(mirrorFile);
                      },
                      [this] {
                          // The whole content is compared, so a partly stored file does not pass.
                          const auto stored = FPhone.Storage().Read(kPhoneFile);
                          return !FForm1.Uploading() && stored &&
                                 std::string(stored->begin(), stored->end()) == FContent;
                      },
                      Ticks(30)});
    FSteps.push_back({"after the upload",
                      [this] {
                          FHooks.Print(std::string("demo: the phone holds ") + kPhoneFile + " with the same " +
                                       std::to_string(FContent.size()) + " bytes");
                      },
                      waitTicks(4), Ticks(5)});
    FSteps.push_back({"unplug",
                      [this] {
                          Shoot(Shot::CopyWindow, "form2");
                          FHooks.Print("demo: unplugging the phone");
                          FPhone.Unplug();
                      },
                      [this, &files] {
                          const std::string cwd = files.GetCurrentDirectoryA();
                          for (const auto& v : kMirrorVolumes)
                              if (files.GetFileAttributesA(VolumeFolder(cwd, v.Volume))) return false;
                          // The letter the road copied through leads nowhere now: it
                          // resolves to nothing, or to itself where the system keeps
                          // unknown drive paths as they are.
                          const std::string root = MirrorFile().substr(0, 3);
                          const std::string letter = files.ResolvePath(root);
                          return letter.empty() || letter == root;
                      },
                      Ticks(20)});
    FSteps.push_back({"look at the teardown", [this] { FHooks.Print("demo: mirror and drive letters removed"); },
                      waitTicks(8), Ticks(5)});
}

void DemoRoad::Tick() {
    // Ticks also come while a box or an upload lets messages run; one at a time.
    if (FInTick || FStep >= FSteps.size()) return;
    FInTick = true;
    ++FTicks;
    Step& step = FSteps[FStep];
    if (!FEntered) {
        FEntered = true;
        if (step.Enter) step.Enter();
    }
    // The name must match the one in BuildSteps, or this picture is lost. It is taken once, with
    // the progress strictly between none and full, and before the done test, which may leave the
    // step in this same tick.
    if (step.Name == "copy" && !FShotDuringUpload) {
        ICopyWindow& window = FForm2.Window();
        if (FForm1.Uploading() && window.ProgressPosition() > 0 && window.ProgressPosition() < window.ProgressMax()) {
            FShotDuringUpload = true;
            Shoot(Shot::CopyWindow, "form2-upload");
        }
    }
    // The test comes before the limit, so a step that gets done on its last tick still passes;
    // with Ticks(5) it fails at tick 101.
    if (step.Done()) {
        ++FStep;
        FEntered = false;
        FTicks = 0;
        if (FStep == FSteps.size()) {
            Shoot(Shot::Screen, "teardown");
            FHooks.Print("demo: road completed");
            FTimer->SetEnabled(false);
            FHooks.Finish(0);
        }
    } else if (FTicks > step.TimeoutTicks) {
        FHooks.Print("demo: FAILED at step '" + step.Name + "'");
        // FStep stays at the failed step, so a further tick would report the failure and call
        // Finish again; stopping the timer prevents that.
        FTimer->SetEnabled(false);
        FHooks.Finish(1);
    }
    FInTick = false;
}

}  // namespace korvane
