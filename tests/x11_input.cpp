#include "tests/x11_input.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace korvex::test {

bool turnWheel(int x, int y, int steps) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XTestFakeMotionEvent(display, -1, x, y, 0);
  const unsigned button = steps > 0 ? 5 : 4;
  for (int i = 0; i < std::abs(steps); ++i) {
    XTestFakeButtonEvent(display, button, True, 0);
    XTestFakeButtonEvent(display, button, False, 0);
  }
  XFlush(display);
  XCloseDisplay(display);
  return true;
}

}  // namespace korvex::test

namespace korvex::test {

int darkPixelsOnScreen(int x, int y, int width, int height, int threshold) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return -1;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  int dark = -1;
  if (image) {
    dark = 0;
    for (int j = 0; j < height; ++j) {
      for (int i = 0; i < width; ++i) {
        const unsigned long pixel = XGetPixel(image, i, j);
        const int sum = int((pixel >> 16) & 0xFF) + int((pixel >> 8) & 0xFF) + int(pixel & 0xFF);
        dark += sum < threshold;
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return dark;
}

}  // namespace korvex::test
