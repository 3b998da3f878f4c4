#include "app/Korvane.h"

#include "app/MirrorPaths.h"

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

int RunKorvane(IApplication& app, Platform& platform, const std::function<void(TForm1&, TForm2&)>& onStarted) {
    TForm1 form1(app, platform);
    TForm2 form2(app);
    form1.StartUp();
    if (onStarted) onStarted(form1, form2);
    const int code = app.Run();
    // However the program ends (the main window closed, a signal turned into
    // a quit), it leaves as an unplug does: the user's files that did not
    // reach the phone are kept, the mirror, its letters and places go.
    if (MirrorStands(platform.Files)) form1.MotoP2KMode1Remove(*form1.MotoP2KMode1);
    return code;
}

}  // namespace korvane
