#include "app/Unit2.h"

namespace korvane {

TForm2* Form2 = nullptr;

TForm2::TForm2(IApplication& app) : FWindow(app.CreateCopyWindow()) {
    FWindow->SetVisible(false);
    Form2 = this;
}

TForm2::~TForm2() {
    if (Form2 == this) Form2 = nullptr;
}

}  // namespace korvane
