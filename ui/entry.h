// Hands the process over to wx, the platform's way. One file per platform.
#pragma once

namespace korvex::ui {

int enterToolkit(int argc, char** argv);

}  // namespace korvex::ui
