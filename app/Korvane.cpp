#include "app/Korvane.h"

namespace korvane {

int RunKorvane(IApplication& app, Platform& platform, const std::function<void(TForm1&, TForm2&)>& onStarted) {
    TForm1 form1(app, platform);
    TForm2 form2(app);
    form1.StartUp();
    if (onStarted) onStarted(form1, form2);
    return app.Run();
}

}  // namespace korvane
