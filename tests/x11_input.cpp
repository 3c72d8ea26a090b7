#include "tests/x11_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <vector>

namespace korvex::test {
namespace {

// One connection for the whole run; events go out at once (XSync), so they
// are queued at the server before the caller pumps its own events.
Display* display() {
  static Display* d = XOpenDisplay(nullptr);
  return d;
}

KeyCode keycodeOf(Display* d, KeySym sym, bool& shifted) {
  const KeyCode code = XKeysymToKeycode(d, sym);
  shifted = code != 0 && XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym;
  return code;
}

KeySym modifierSym(const std::string& name) {
  if (name == "ctrl") return XK_Control_L;
  if (name == "alt") return XK_Alt_L;
  if (name == "shift") return XK_Shift_L;
  return NoSymbol;
}

bool sendKey(Display* d, KeySym sym, std::vector<KeySym> held) {
  bool shifted = false;
  const KeyCode code = keycodeOf(d, sym, shifted);
  if (code == 0) return false;
  if (shifted) held.push_back(XK_Shift_L);
  std::vector<KeyCode> heldCodes;
  for (KeySym m : held) {
    const KeyCode mc = XKeysymToKeycode(d, m);
    if (mc == 0) return false;
    heldCodes.push_back(mc);
  }
  for (KeyCode mc : heldCodes) XTestFakeKeyEvent(d, mc, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  for (auto it = heldCodes.rbegin(); it != heldCodes.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  XSync(d, False);
  return true;
}

}  // namespace

bool turnWheel(int x, int y, int steps) {
  Display* d = display();
  if (!d) return false;
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  const unsigned button = steps > 0 ? 5 : 4;
  for (int i = 0; i < std::abs(steps); ++i) {
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
  }
  XSync(d, False);
  return true;
}

bool click(int x, int y, int button) {
  Display* d = display();
  if (!d) return false;
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, static_cast<unsigned>(button), True, CurrentTime);
  XTestFakeButtonEvent(d, static_cast<unsigned>(button), False, CurrentTime);
  XSync(d, False);
  return true;
}

bool focusWindowAt(int x, int y) {
  Display* d = display();
  if (!d) return false;
  const Window root = DefaultRootWindow(d);
  int wx = 0, wy = 0;
  Window child = None;
  if (!XTranslateCoordinates(d, root, root, x, y, &wx, &wy, &child) || child == None) return false;
  XRaiseWindow(d, child);
  XSetInputFocus(d, child, RevertToParent, CurrentTime);
  XSync(d, False);
  return true;
}

bool pressKey(const std::string& keysym, std::initializer_list<const char*> modifiers) {
  Display* d = display();
  if (!d) return false;
  const KeySym sym = XStringToKeysym(keysym.c_str());
  if (sym == NoSymbol) return false;
  std::vector<KeySym> held;
  for (const char* m : modifiers) {
    const KeySym ms = modifierSym(m);
    if (ms == NoSymbol) return false;
    held.push_back(ms);
  }
  return sendKey(d, sym, held);
}

bool typeText(const std::string& text) {
  Display* d = display();
  if (!d) return false;
  for (unsigned char c : text) {
    // Printable ASCII keysyms are the characters themselves.
    if (c < 0x20 || c > 0x7E || !sendKey(d, static_cast<KeySym>(c), {})) return false;
  }
  return true;
}

int darkPixelsOnScreen(int x, int y, int width, int height, int threshold) {
  Display* d = display();
  if (!d) return -1;
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return -1;
  int dark = 0;
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      const unsigned long pixel = XGetPixel(image, i, j);
      const int sum = int((pixel >> 16) & 0xFF) + int((pixel >> 8) & 0xFF) + int(pixel & 0xFF);
      dark += sum < threshold;
    }
  }
  XDestroyImage(image);
  return dark;
}

}  // namespace korvex::test
