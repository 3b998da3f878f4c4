#include "app/Korvane.h"

#include <memory>

#include "app/Language.h"
#include "app/MirrorPaths.h"
#include "app/ModemDataSource.h"
#include "app/Texts.h"

namespace korvane {

namespace {

// A mirror stands in the working folder: one of its volume folders is there.
bool MirrorStands(IFileSystem& files) {
    const std::string cwd = files.GetCurrentDirectoryA();
    for (const auto& v : kMirrorVolumes)
        if (files.GetFileAttributesA(VolumeFolder(cwd, v.Volume))) return true;
    return false;
}

}  // namespace

int RunKorvane(IApplication& app, Platform& platform, const std::function<void(TForm1&, TForm2&)>& onStarted,
               const PhoneWindowHooks& phone) {
    TForm1 form1(app, platform);
    TForm2 form2(app);
    form1.StartUp();
    // The Phone window, opened from the tray; the two windows of the program
    // go on as they are whether it is open or not.
    std::unique_ptr<ModemDataSource> source;
    std::unique_ptr<PhoneWindow> phoneWindow;
    if (auto window = app.CreatePhoneWindow()) {
        source = std::make_unique<ModemDataSource>(form1, platform);
        PhoneWindowServices services{app, *source};
        services.Window = std::move(window);
        services.LetMessagesRun = [&platform] { platform.Windows.ProcessMessages(); };
        services.Tray = form1.CoolTrayIcon1.get();
        services.CopyWindow = &form2.Window();
        services.PhoneBusy = [&form1] { return form1.Uploading() || form1.Building(); };
        services.LoadSettings = phone.LoadSettings;
        services.SaveSettings = phone.SaveSettings;
        phoneWindow = std::make_unique<PhoneWindow>(std::move(services));
        if (form1.CoolTrayIcon1) phoneWindow->AddTrayEntries(*form1.CoolTrayIcon1);
        if (phone.OfferOpen) phone.OfferOpen([w = phoneWindow.get()] { w->Open(); });
        if (phone.OnWindow) phone.OnWindow(phoneWindow.get());
    }
    if (onStarted) onStarted(form1, form2);
    // Last in the tray's menu: a quit ends the program as a signal does.
    if (form1.CoolTrayIcon1) form1.CoolTrayIcon1->AddMenuEntry(Tr(texts::kQuitMenu), [&app] { app.Quit(0); });
    const int code = app.Run();
    if (phone.OnWindow && phoneWindow) phone.OnWindow(nullptr);
    if (phone.OfferOpen && phoneWindow) phone.OfferOpen({});
    phoneWindow.reset();
    source.reset();
    // However the program ends (the main window closed, a signal turned into
    // a quit), it leaves as an unplug does: the user's files that did not
    // reach the phone are kept, the mirror, its letters and places go.
    if (MirrorStands(platform.Files)) form1.MotoP2KMode1Remove(*form1.MotoP2KMode1);
    return code;
}

}  // namespace korvane
