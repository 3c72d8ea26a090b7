#pragma once

// Real input from the X server (XTest), kept apart from the rest: Xlib's
// macros clash with ordinary names.
namespace korvex::test {
// Moves the pointer to (x, y) on the screen and turns the wheel: positive
// steps down (button 5), negative up (button 4). False without a display.
bool turnWheel(int x, int y, int steps);
}

namespace korvex::test {
// Counts the pixels of a screen rectangle whose r + g + b is below
// `threshold`, as the X server holds them now; -1 without a display.
int darkPixelsOnScreen(int x, int y, int width, int height, int threshold);
}
