#pragma once
// Form2, the copy window: it has no code of its own and is driven from Unit1.
// Its percent label follows the bar, so it always tells the upload's real
// percentage.
#include <memory>
#include <string>

#include "platform/Gui.h"

namespace korvane {

class TForm2 {
public:
    // Created hidden. Sets the program-wide Form2 for as long as it lives.
    explicit TForm2(IApplication& app);
    ~TForm2();
    TForm2(const TForm2&) = delete;
    TForm2& operator=(const TForm2&) = delete;

    bool Visible() const { return FWindow->Visible(); }
    void SetVisible(bool visible) { FWindow->SetVisible(visible); }
    // Animate1, ProgressBar1, Label1 and Label2; setting the bar sets Label2.
    ICopyWindow& Window() { return *FWindow; }

private:
    std::unique_ptr<ICopyWindow> FWindow;
};

extern TForm2* Form2;

// Label2's text for the bar at position of max: whole percent reached, as a
// progress bar counts them ("40%"); an empty upload is done ("100%").
std::string ProgressPercentCaption(int position, int max);

}  // namespace korvane
