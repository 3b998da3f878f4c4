/*
 * Keeps the copy window's percent label in step with its progress bar. The window the platform
 * creates is wrapped in a forwarding object that rewrites Label2 after each change of maximum or
 * position, and TForm2 owns that wrapper, so code driving the bar never has to set the percentage
 * itself. Form2 points to the form constructed last until that form is destroyed.
 */
#include "app/Unit2.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/Language.h"
#include "app/Texts.h"

namespace korvane {

TForm2* Form2 = nullptr;

namespace {

// The platform's copy window with Label2 kept in step with the bar.
class PercentFollowsBar : public ICopyWindow {
public:
    explicit PercentFollowsBar(std::unique_ptr<ICopyWindow> window) : FInner(std::move(window)) {}
    bool Visible() override { return FInner->Visible(); }
    void SetVisible(bool visible) override { FInner->SetVisible(visible); }
    void SetProgressMax(int value) override {
        // The inner window takes the value first, because ShowPercent reads position and maximum
        // back from it.
        FInner->SetProgressMax(value);
        ShowPercent();
    }
    void SetProgressPosition(int value) override {
        FInner->SetProgressPosition(value);
        ShowPercent();
    }
    int ProgressMax() override { return FInner->ProgressMax(); }
    int ProgressPosition() override { return FInner->ProgressPosition(); }
    void SetCaption(const std::string& text) override { FInner->SetCaption(text); }
    void SetLabel1Caption(const std::string& text) override { FInner->SetLabel1Caption(text); }
    std::string Label1Caption() override { return FInner->Label1Caption(); }
    void SetLabel2Caption(const std::string& text) override { FInner->SetLabel2Caption(text); }
    std::string Label2Caption() override { return FInner->Label2Caption(); }

private:
    void ShowPercent() {
        const std::string caption = ProgressPercentCaption(FInner->ProgressPosition(), FInner->ProgressMax());
        // With a maximum of 10240, about 102 successive positions share one percentage, so the
        // label is written only when its text changes.
        if (caption != FInner->Label2Caption()) FInner->SetLabel2Caption(caption);
    }
    std::unique_ptr<ICopyWindow> FInner;
};

}  // namespace

std::string ProgressPercentCaption(int position, int max) {
    if (max <= 0) return "100%";
    // Out-of-range positions count as 0 or max. In 64 bits, done * 100 cannot overflow, as an int
    // would above 21,474,836. Division truncates: 2 of 3 gives "66%".
    const std::int64_t done = std::clamp<std::int64_t>(position, 0, max);
    return std::to_string(done * 100 / max) + "%";
}

TForm2::TForm2(IApplication& app) : FWindow(std::make_unique<PercentFollowsBar>(app.CreateCopyWindow())) {
    FWindow->SetVisible(false);
    // The platform makes the window with the source texts; the user reads them in the program's language.
    FWindow->SetCaption(Tr(texts::kCopyCaption));
    if (FWindow->Label1Caption() != Tr(texts::kCopyLabel)) FWindow->SetLabel1Caption(Tr(texts::kCopyLabel));
    Form2 = this;
}

TForm2::~TForm2() {
    // A form constructed later may have taken over Form2; its pointer must survive this
    // destructor.
    if (Form2 == this) Form2 = nullptr;
}

}  // namespace korvane
