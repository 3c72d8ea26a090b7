// Reads a window's accessibility tree as a Windows screen reader does, from
// another process: the top-level window whose caption starts with the text
// given, then every window inside it, each through the system's
// accessibility interface (AccessibleObjectFromWindow), and the children
// each object lists (AccessibleChildren). One line per object:
//   <depth> | <role> | <name> | <value> | <states> | <description>
// with the states as words ("selected focused ..."). With --events, prints
// instead the events a screen reader hears from that window's process
// (focus, selection, value and description changes), a line each,
//   <event> | <name> | <value> | <description>
// as they come, until killed. Exit 1 when no such window exists, 2 on
// wrong use.
// Usage: accessibility_tree.exe [--events] CAPTION-START
// windows.h first: the headers after it need its macros.
// clang-format off
#include <windows.h>
#include <oleacc.h>
// clang-format on

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text) {
  if (!text || !*text) return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size) - 1);
  return out;
}

std::string taken(BSTR text) {
  std::string out = utf8(text);
  SysFreeString(text);
  return out;
}

std::string roleWords(IAccessible* object, const VARIANT& child) {
  VARIANT role;
  VariantInit(&role);
  if (object->get_accRole(child, &role) != S_OK || role.vt != VT_I4) return "";
  wchar_t text[128] = {};
  GetRoleTextW(static_cast<DWORD>(role.lVal), text, 128);
  return utf8(text);
}

std::string stateWords(IAccessible* object, const VARIANT& child) {
  VARIANT state;
  VariantInit(&state);
  if (object->get_accState(child, &state) != S_OK || state.vt != VT_I4) return "";
  static const struct {
    LONG bit;
    const char* word;
  } kWords[] = {{STATE_SYSTEM_SELECTED, "selected"},   {STATE_SYSTEM_FOCUSED, "focused"},
                {STATE_SYSTEM_EXPANDED, "expanded"},   {STATE_SYSTEM_COLLAPSED, "collapsed"},
                {STATE_SYSTEM_INVISIBLE, "invisible"}, {STATE_SYSTEM_OFFSCREEN, "offscreen"},
                {STATE_SYSTEM_FOCUSABLE, "focusable"}, {STATE_SYSTEM_SELECTABLE, "selectable"}};
  std::string words;
  for (const auto& w : kWords)
    if (state.lVal & w.bit) words += (words.empty() ? "" : " ") + std::string(w.word);
  return words;
}

void printObject(int depth, IAccessible* object, const VARIANT& child) {
  BSTR name = nullptr, value = nullptr, description = nullptr;
  std::string n = object->get_accName(child, &name) == S_OK ? taken(name) : "";
  std::string v = object->get_accValue(child, &value) == S_OK ? taken(value) : "";
  std::string d = object->get_accDescription(child, &description) == S_OK ? taken(description) : "";
  std::printf("%d | %s | %s | %s | %s | %s\n", depth, roleWords(object, child).c_str(), n.c_str(), v.c_str(),
              stateWords(object, child).c_str(), d.c_str());
}

// The object and the simple elements it lists as children (objects of
// their own are windows, which are read as windows).
void printTree(int depth, IAccessible* object) {
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  printObject(depth, object, self);
  long count = 0;
  if (object->get_accChildCount(&count) != S_OK || count <= 0) return;
  std::vector<VARIANT> children(static_cast<std::size_t>(count));
  long got = 0;
  if (AccessibleChildren(object, 0, count, children.data(), &got) != S_OK) return;
  for (long i = 0; i < got; ++i) {
    if (children[i].vt == VT_I4) printObject(depth + 1, object, children[i]);
    VariantClear(&children[i]);
  }
}

int depthOf(HWND window, HWND top) {
  int depth = 0;
  for (HWND w = window; w && w != top; w = GetParent(w)) ++depth;
  return depth;
}

struct Search {
  std::wstring start;
  HWND found = nullptr;
};

BOOL CALLBACK findTop(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  wchar_t caption[512] = {};
  GetWindowTextW(window, caption, 512);
  if (std::wstring(caption).rfind(search->start, 0) != 0 || !IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}

struct Walk {
  HWND top;
};

void printWindow(HWND window, HWND top) {
  IAccessible* object = nullptr;
  const HRESULT result = AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                    reinterpret_cast<void**>(&object));
  if (result != S_OK || !object) {
    std::printf("%d | (no accessible object: error 0x%08lx)\n", depthOf(window, top),
                static_cast<unsigned long>(result));
    return;
  }
  printTree(depthOf(window, top), object);
  object->Release();
}

BOOL CALLBACK printChild(HWND window, LPARAM data) {
  if (IsWindowVisible(window)) printWindow(window, reinterpret_cast<Walk*>(data)->top);
  return TRUE;
}

const char* eventName(DWORD event) {
  switch (event) {
    case EVENT_OBJECT_FOCUS:
      return "focus";
    case EVENT_OBJECT_SELECTION:
      return "selection";
    case EVENT_OBJECT_VALUECHANGE:
      return "value";
    case EVENT_OBJECT_DESCRIPTIONCHANGE:
      return "description";
    default:
      return nullptr;
  }
}

void CALLBACK heard(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
  const char* name = eventName(event);
  if (!name) return;
  IAccessible* source = nullptr;
  VARIANT element;
  VariantInit(&element);
  if (AccessibleObjectFromEvent(window, static_cast<DWORD>(object), static_cast<DWORD>(child), &source, &element) !=
          S_OK ||
      !source)
    return;
  BSTR text = nullptr;
  const std::string n = source->get_accName(element, &text) == S_OK ? taken(text) : "";
  const std::string v = source->get_accValue(element, &text) == S_OK ? taken(text) : "";
  const std::string d = source->get_accDescription(element, &text) == S_OK ? taken(text) : "";
  std::printf("%s | %s | %s | %s\n", name, n.c_str(), v.c_str(), d.c_str());
  std::fflush(stdout);
  source->Release();
  VariantClear(&element);
}

int listen(HWND top) {
  DWORD process = 0;
  GetWindowThreadProcessId(top, &process);
  HWINEVENTHOOK hook =
      SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_VALUECHANGE, nullptr, heard, process, 0, WINEVENT_OUTOFCONTEXT);
  if (!hook) {
    std::fprintf(stderr, "accessibility_tree: the events cannot be heard (SetWinEventHook failed)\n");
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  UnhookWinEvent(hook);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool events = argc == 3 && std::wstring(argv[1]) == L"--events";
  if (argc != 2 && !events) {
    std::fprintf(stderr, "usage: accessibility_tree [--events] CAPTION-START\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 1 << 12);
  CoInitialize(nullptr);
  Search search{argv[argc - 1]};
  EnumWindows(findTop, reinterpret_cast<LPARAM>(&search));
  if (!search.found) {
    std::fprintf(stderr, "accessibility_tree: no window's caption starts with the text given\n");
    return 1;
  }
  if (events) return listen(search.found);
  printWindow(search.found, search.found);
  Walk walk{search.found};
  EnumChildWindows(search.found, printChild, reinterpret_cast<LPARAM>(&walk));
  std::fflush(stdout);
  CoUninitialize();
  return 0;
}
