// GoogleTest main for the GUI tests: starts wxWidgets without a main loop,
// and turns a wx assertion into a test failure instead of a blocking dialog.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdlib>

namespace {
void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str(), line) << "wx assertion in " << func.utf8_string() << ": " << cond.utf8_string() << " "
                                        << msg.utf8_string();
}
}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  setenv("GTK_OVERLAY_SCROLLING", "0", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    fprintf(stderr, "cannot start wxWidgets: is there a display (DISPLAY=%s)?\n",
            getenv("DISPLAY") ? getenv("DISPLAY") : "");
    return 1;
  }
  wxSetAssertHandler(failOnAssert);
  const int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
