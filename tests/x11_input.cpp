/*
 * Acts on a GUI from outside its toolkit: fakes pointer and key events through XTest, plays the
 * source side of an XDND drop, and reads screen pixels back. Requests for input travel over a
 * private connection, so the toolkit meets them as it would a user's. The marker joins that
 * connection to the toolkit's own: a numbered message sent on the first is caught by an event
 * filter on the second, so waitForInputHandled covers only input sent before it. The display and
 * the marker are function-local statics that last the whole run.
 */
#include "tests/x11_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace korvex::test {
namespace {

// One connection for the whole run; events go out at once (XSync), so they
// are queued at the server before the caller pumps its own events.
Display* display() {
  // A failed open is kept too: the null is not retried, so later calls fail the same way.
  static Display* d = XOpenDisplay(nullptr);
  return d;
}

// Finds the key for a keysym and whether it needs Shift. On a US map 'A' is the second level of
// the key whose first level is 'a', so `shifted` becomes true; for 'a' it stays false. Returns 0
// when no key has the keysym.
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

// Looks up each keycode before the first event goes out, so a modifier missing from the map
// returns false with no key left down. `held` is a copy, so adding Shift does not reach the
// caller.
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
  // One wheel step is a press and release of a button: -3 sends three pairs on button 4, and 0
  // only moves the pointer.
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
  // Root to root leaves the coordinates unchanged; the call is made for `child`, the root's mapped
  // child under the point, or None over bare background.
  if (!XTranslateCoordinates(d, root, root, x, y, &wx, &wy, &child) || child == None) return false;
  XRaiseWindow(d, child);
  XSetInputFocus(d, child, RevertToParent, CurrentTime);
  XSync(d, False);
  return true;
}

// Checks the names first, so an unknown key or modifier returns false before anything is pressed.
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

// Stops at the first character it cannot type, with the earlier ones already sent: "a\n" types the
// a, then returns false at 0x0A.
bool typeText(const std::string& text) {
  Display* d = display();
  if (!d) return false;
  for (unsigned char c : text) {
    // Printable ASCII keysyms are the characters themselves.
    if (c < 0x20 || c > 0x7E || !sendKey(d, static_cast<KeySym>(c), {})) return false;
  }
  return true;
}

namespace {

// The marker's window: made on the toolkit's own connection, so that an
// event sent to it with no event mask goes to that connection.
struct Marker {
  ::Display* app = nullptr;
  ::Window window = None;
  Atom type = None;
  // The number of the last marker sent; `seen` is the highest one that has come back through the
  // filter.
  long sent = 0;
  long seen = 0;
};

Marker& marker() {
  static Marker m;
  return m;
}

// Runs on native events before GDK handles them: takes out the markers, which mean nothing to the
// toolkit, and lets other events through.
GdkFilterReturn seeMarker(GdkXEvent* native, GdkEvent*, gpointer) {
  const auto* event = static_cast<XEvent*>(native);
  Marker& m = marker();
  if (event->type != ClientMessage || event->xclient.window != m.window || event->xclient.message_type != m.type)
    return GDK_FILTER_CONTINUE;
  m.seen = std::max(m.seen, event->xclient.data.l[0]);
  return GDK_FILTER_REMOVE;
}

bool markerReady() {
  Marker& m = marker();
  if (m.window != None) return true;
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk) || !display()) return false;
  m.app = gdk_x11_display_get_xdisplay(gdk);
  m.type = XInternAtom(m.app, "KORVEX_TEST_INPUT_HANDLED", False);
  m.window = XCreateSimpleWindow(m.app, DefaultRootWindow(m.app), 0, 0, 1, 1, 0, 0, 0);
  // The window must exist at the server before the other connection sends to it, as requests on
  // two connections have no order between them.
  XSync(m.app, False);
  // With a null window the filter also gets events for windows GDK did not create, such as this
  // one.
  gdk_window_add_filter(nullptr, seeMarker, nullptr);
  return true;
}

}  // namespace

bool waitForInputHandled(const std::function<void()>& pump, int ms) {
  if (!markerReady()) return false;
  Marker& m = marker();
  Display* d = display();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = m.window;
  event.xclient.message_type = m.type;
  event.xclient.format = 32;
  // Numbered so that a late marker cannot satisfy a later call: if 3 timed out and 4 is sent, the
  // arrival of 3 leaves `seen` at 3, still below 4.
  event.xclient.data.l[0] = ++m.sent;
  XSendEvent(d, m.window, False, NoEventMask, &event);
  XSync(d, False);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (m.seen < m.sent) {
    // Checked only between pumps, so a pump that blocks can overrun `ms`.
    if (std::chrono::steady_clock::now() > end) return false;
    pump();
  }
  return true;
}

int darkPixelsOnScreen(int x, int y, int width, int height, int threshold) {
  Display* d = display();
  if (!d) return -1;
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (!image) return -1;
  int dark = 0;
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      const unsigned long pixel = XGetPixel(image, i, j);
      // Takes 8 bits per channel, red highest: 0x808080 sums to 384, so it counts as dark at
      // threshold 385 but not at 384.
      const int sum = int((pixel >> 16) & 0xFF) + int((pixel >> 8) & 0xFF) + int(pixel & 0xFF);
      dark += sum < threshold;
    }
  }
  XDestroyImage(image);
  return dark;
}

namespace {

// The top-level window at (x, y) that takes drops, and its XDND version.
Window dropTargetAt(Display* d, int x, int y, long& version) {
  const Atom aware = XInternAtom(d, "XdndAware", False);
  Window root = DefaultRootWindow(d), child = None;
  int wx = 0, wy = 0;
  // Down the window tree, outermost first: the top level carries XdndAware.
  for (Window from = root; XTranslateCoordinates(d, root, from, x, y, &wx, &wy, &child) && child != None;
       from = child) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, child, aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && count == 1) {
      // Xlib hands over format 32 properties as an array of long, even where long has 64 bits.
      version = *reinterpret_cast<long*>(data);
      XFree(data);
      return child;
    }
    if (data) XFree(data);
  }
  return None;
}

// A format 32 client message has room for five values, so `values` must not hold more. The False
// given to XSync keeps queued replies, which dropFiles still has to read.
void sendXdnd(Display* d, Window target, const char* name, std::initializer_list<long> values) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = d;
  event.xclient.window = target;
  event.xclient.message_type = XInternAtom(d, name, False);
  event.xclient.format = 32;
  int i = 0;
  for (long v : values) event.xclient.data.l[i++] = v;
  XSendEvent(d, target, False, NoEventMask, &event);
  XSync(d, False);
}

}  // namespace

bool dropFiles(int x, int y, const std::vector<std::string>& paths, const std::function<void()>& pump) {
  Display* d = display();
  if (!d) return false;
  long version = 0;
  const Window target = dropTargetAt(d, x, y, version);
  if (target == None) return false;
  // Speaks at most version 5, or the target's own if that is lower.
  version = std::min(version, 5L);
  const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(d, "XdndSelection", False), uriList = XInternAtom(d, "text/uri-list", False);
  const Atom copy = XInternAtom(d, "XdndActionCopy", False), status = XInternAtom(d, "XdndStatus", False),
             finished = XInternAtom(d, "XdndFinished", False);
  std::string uris;
  for (const std::string& p : paths) uris += "file://" + p + "\r\n";
  // Ownership comes before the first message, since the target asks the selection's owner for the
  // data.
  XSetSelectionOwner(d, selection, source, CurrentTime);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  const long s = static_cast<long>(source);
  // The version sits in the top byte (5 gives 0x05000000); the low bit stays 0 because the types
  // fit in the message itself.
  sendXdnd(d, target, "XdndEnter", {s, version << 24, static_cast<long>(uriList), 0, 0});
  // The point is packed as x in the high 16 bits and y in the low: (300, 200) becomes 0x012C00C8.
  sendXdnd(d, target, "XdndPosition", {s, 0, (long(x) << 16) | y, CurrentTime, static_cast<long>(copy)});

  // Answers the target until it finishes, or gives up after 5 s.
  enum class Stage { Positioned, Dropped, Done } stage = Stage::Positioned;
  bool accepted = false, done = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (stage != Stage::Done && std::chrono::steady_clock::now() < end) {
    pump();
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == ClientMessage && event.xclient.window == source && event.xclient.message_type == status &&
          stage == Stage::Positioned) {
        // Bit 0 of the status says whether the target would take the drop. Only the first status
        // counts, as the stage then moves on.
        accepted = (event.xclient.data.l[1] & 1) != 0;
        if (!accepted) {
          sendXdnd(d, target, "XdndLeave", {s, 0, 0, 0, 0});
          stage = Stage::Done;
          break;
        }
        sendXdnd(d, target, "XdndDrop", {s, 0, CurrentTime, 0, 0});
        stage = Stage::Dropped;
      } else if (event.type == SelectionRequest && event.xselectionrequest.selection == selection) {
        XSelectionRequestEvent& request = event.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // None tells the requestor it was refused; only a request for the URI list replaces it.
        reply.xselection.property = None;
        if (request.target == uriList) {
          XChangeProperty(d, request.requestor, request.property, uriList, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
          reply.xselection.property = request.property;
        }
        XSendEvent(d, request.requestor, False, NoEventMask, &reply);
        XSync(d, False);
      } else if (event.type == ClientMessage && event.xclient.window == source &&
                 event.xclient.message_type == finished) {
        // The success bit exists only from version 5 on; for older targets the message alone
        // counts as success.
        done = version < 5 || (event.xclient.data.l[1] & 1) != 0;
        stage = Stage::Done;
      }
    }
  }
  XDestroyWindow(d, source);
  XSync(d, False);
  // A timeout leaves `done` false, so a drop accepted but not finished in time returns false.
  return accepted && done;
}

}  // namespace korvex::test
