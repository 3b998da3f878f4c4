#include "app/Unit2.h"

#include "app/Language.h"
#include "app/Texts.h"

namespace korvane {

TForm2* Form2 = nullptr;

TForm2::TForm2(IApplication& app) : FWindow(app.CreateCopyWindow()) {
    FWindow->SetVisible(false);
    // The platform makes the window with the source texts; the user reads them in the program's language.
    FWindow->SetCaption(Tr(texts::kCopyCaption));
    if (FWindow->Label1Caption() != Tr(texts::kCopyLabel)) FWindow->SetLabel1Caption(Tr(texts::kCopyLabel));
    Form2 = this;
}

TForm2::~TForm2() {
    if (Form2 == this) Form2 = nullptr;
}

}  // namespace korvane
