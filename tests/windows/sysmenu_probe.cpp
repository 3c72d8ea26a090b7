// For the Windows smoke test, run under the same wine as the app: finds the
// app's window by its caption, checks that its system menu has the About
// entry, chooses it as a click on it would (WM_SYSCOMMAND), and waits for the
// About box. Prints what it found; exit 0 when the About box came up.
// Usage: sysmenu_probe CAPTION
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT kAboutCommand = 0x0010;

HWND waitForWindow(const wchar_t* caption, int ms) {
  for (int waited = 0; waited < ms; waited += 100) {
    if (HWND window = ::FindWindowW(nullptr, caption)) return window;
    ::Sleep(100);
  }
  return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sysmenu_probe CAPTION\n");
    return 2;
  }
  HWND app = waitForWindow(argv[1], 20000);
  if (!app) {
    std::fprintf(stderr, "probe: no window with that caption\n");
    return 1;
  }
  HMENU menu = ::GetSystemMenu(app, FALSE);
  wchar_t text[128] = L"";
  if (!menu || ::GetMenuStringW(menu, kAboutCommand, text, 128, MF_BYCOMMAND) <= 0) {
    std::fprintf(stderr, "probe: the system menu has no About entry\n");
    return 1;
  }
  std::printf("system menu entry: %ls\n", text);
  ::PostMessageW(app, WM_SYSCOMMAND, kAboutCommand, 0);
  HWND about = waitForWindow(L"About KorvexOptionBytesConfig", 10000);
  if (!about) {
    std::fprintf(stderr, "probe: no About box came up\n");
    return 1;
  }
  std::printf("About box: shown\n");
  return 0;
}
