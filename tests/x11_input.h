#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// Real input from the X server (XTest), kept apart from the rest: Xlib's
// macros clash with ordinary names. Every call returns false without a
// display (or for a key the keyboard map does not have).
namespace korvex::test {

// Moves the pointer to (x, y) on the screen and turns the wheel: positive
// steps down (button 5), negative up (button 4).
bool turnWheel(int x, int y, int steps);

// Moves the pointer to (x, y) and clicks `button` (1 left, 3 right).
bool click(int x, int y, int button = 1);

// Gives the X input focus to the top-level window at (x, y), as a window
// manager does when a window is clicked (there is none under Xvfb).
bool focusWindowAt(int x, int y);

// Presses and releases one key, by its X keysym name ("Escape", "Return",
// "F4", "Down", "s"), with modifiers ("ctrl", "alt", "shift") held around it.
bool pressKey(const std::string& keysym, std::initializer_list<const char*> modifiers = {});

// Types printable ASCII as key presses, with Shift where the keyboard map
// needs it.
bool typeText(const std::string& text);

// Drags files from another client and drops them at (x, y), as a file
// manager does (the XDND protocol, text/uri-list). `pump` runs while the
// target answers; it must let the target's toolkit handle its events.
// Returns what the target said: true when it accepted and finished the drop.
bool dropFiles(int x, int y, const std::vector<std::string>& paths, const std::function<void()>& pump);

// Sends a marker to this process's own X connection after everything sent
// above, and returns once the toolkit has dispatched it, pumping with `pump`
// meanwhile: the X server delivers a client's events in order, and the
// toolkit reads the next X event only when it has dispatched the ones
// before, so every input sent before the call has then been handled.
// False when the marker did not arrive within `ms` (or without a display).
bool waitForInputHandled(const std::function<void()>& pump, int ms);

// Counts the pixels of a screen rectangle whose r + g + b is below
// `threshold`, as the X server holds them now; -1 without a display.
int darkPixelsOnScreen(int x, int y, int width, int height, int threshold);

}  // namespace korvex::test
