// The grid's lines for Windows screen readers: an accessibility object on
// the grid's window whose children are its group titles and rows, each a
// simple element numbered from 1 in the order drawn; and the chooser named
// by its label. The toolkit hands these to the system's accessibility
// interface (IAccessible) and falls back to the system's own object for
// whatever is not answered here.
#include <wx/access.h>
#include <wx/propgrid/manager.h>

#include "output/app_texts.h"
#include "ui/accessibility.h"
#include "ui/option_grid.h"

namespace korvex::ui {
namespace {

wxString fromUtf8(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }

class GridAccessible : public wxAccessible {
 public:
  GridAccessible(wxWindow* window, OptionGrid& grid) : wxAccessible(window), grid_(grid) {
    grid_.onLineChange([this](OptionGrid::LineChange change, std::size_t line) {
      const int id = static_cast<int>(line) + 1;
      wxWindow* window = GetWindow();
      if (change == OptionGrid::LineChange::rebuilt) {
        NotifyEvent(wxACC_EVENT_OBJECT_REORDER, window, wxOBJID_CLIENT, wxACC_SELF);
        return;
      }
      if (change == OptionGrid::LineChange::selected) {
        NotifyEvent(wxACC_EVENT_OBJECT_SELECTION, window, wxOBJID_CLIENT, id);
        if (grid_.hasKeyboard()) NotifyEvent(wxACC_EVENT_OBJECT_FOCUS, window, wxOBJID_CLIENT, id);
        return;
      }
      if (change == OptionGrid::LineChange::focused) {
        NotifyEvent(wxACC_EVENT_OBJECT_FOCUS, window, wxOBJID_CLIENT, id);
        return;
      }
      NotifyEvent(wxACC_EVENT_OBJECT_VALUECHANGE, window, wxOBJID_CLIENT, id);
      NotifyEvent(wxACC_EVENT_OBJECT_DESCRIPTIONCHANGE, window, wxOBJID_CLIENT, id);
      // The group title's mark follows its rows'.
      for (std::size_t at = line; at-- > 0;) {
        if (!grid_.lines()[at].group) continue;
        NotifyEvent(wxACC_EVENT_OBJECT_DESCRIPTIONCHANGE, window, wxOBJID_CLIENT, static_cast<int>(at) + 1);
        break;
      }
    });
  }
  ~GridAccessible() override { grid_.onLineChange(nullptr); }
  GridAccessible(const GridAccessible&) = delete;
  GridAccessible& operator=(const GridAccessible&) = delete;

  wxAccStatus GetChildCount(int* count) override {
    *count = static_cast<int>(grid_.lines().size());
    return wxACC_OK;
  }
  wxAccStatus GetChild(int id, wxAccessible** child) override {
    if (!valid(id)) return wxACC_INVALID_ARG;
    *child = id == 0 ? this : nullptr;  // the lines are simple elements
    return wxACC_OK;
  }
  wxAccStatus GetName(int id, wxString* name) override {
    if (!valid(id)) return wxACC_INVALID_ARG;
    *name = id == 0 ? fromUtf8(kGridName) : fromUtf8(line(id).name);
    return wxACC_OK;
  }
  wxAccStatus GetValue(int id, wxString* value) override {
    if (id == 0 || !valid(id)) return id == 0 ? wxACC_NOT_IMPLEMENTED : wxACC_INVALID_ARG;
    const OptionGrid::Line l = line(id);
    if (l.group) return wxACC_NOT_SUPPORTED;
    *value = fromUtf8(l.value);
    return wxACC_OK;
  }
  wxAccStatus GetDescription(int id, wxString* description) override {
    if (id == 0 || !valid(id)) return id == 0 ? wxACC_NOT_IMPLEMENTED : wxACC_INVALID_ARG;
    *description = line(id).changed ? fromUtf8(kChangedWord) : wxString();
    return wxACC_OK;
  }
  wxAccStatus GetRole(int id, wxAccRole* role) override {
    if (!valid(id)) return wxACC_INVALID_ARG;
    *role = id == 0 ? wxROLE_SYSTEM_OUTLINE : line(id).group ? wxROLE_SYSTEM_OUTLINEITEM : wxROLE_SYSTEM_ROW;
    return wxACC_OK;
  }
  wxAccStatus GetState(int id, long* state) override {
    if (id == 0) return wxACC_NOT_IMPLEMENTED;  // the window's own state
    if (!valid(id)) return wxACC_INVALID_ARG;
    const OptionGrid::Line l = line(id);
    *state = wxACC_STATE_SYSTEM_SELECTABLE | wxACC_STATE_SYSTEM_FOCUSABLE;
    if (l.selected) *state |= wxACC_STATE_SYSTEM_SELECTED;
    if (l.selected && grid_.hasKeyboard()) *state |= wxACC_STATE_SYSTEM_FOCUSED;
    if (l.group) *state |= l.expanded ? wxACC_STATE_SYSTEM_EXPANDED : wxACC_STATE_SYSTEM_COLLAPSED;
    if (l.rect.IsEmpty()) *state |= wxACC_STATE_SYSTEM_INVISIBLE | wxACC_STATE_SYSTEM_OFFSCREEN;
    return wxACC_OK;
  }
  wxAccStatus GetLocation(wxRect& rect, int id) override {
    if (id == 0) return wxACC_NOT_IMPLEMENTED;
    if (!valid(id)) return wxACC_INVALID_ARG;
    rect = line(id).rect;
    return wxACC_OK;
  }
  wxAccStatus HitTest(const wxPoint& point, int* id, wxAccessible** child) override {
    const std::vector<OptionGrid::Line> lines = grid_.lines();
    *child = nullptr;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].rect.Contains(point)) continue;
      *id = static_cast<int>(i) + 1;
      return wxACC_OK;
    }
    return wxACC_NOT_IMPLEMENTED;  // the window's own answer
  }
  wxAccStatus GetFocus(int* id, wxAccessible** child) override {
    *child = nullptr;
    *id = 0;
    if (!grid_.hasKeyboard()) return wxACC_OK;
    const std::vector<OptionGrid::Line> lines = grid_.lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].selected) *id = static_cast<int>(i) + 1;
    if (*id == 0) *child = this;
    return wxACC_OK;
  }
  wxAccStatus GetSelections(wxVariant* selections) override {
    const std::vector<OptionGrid::Line> lines = grid_.lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].selected) {
        *selections = static_cast<long>(i) + 1;
        return wxACC_OK;
      }
    selections->MakeNull();
    return wxACC_OK;
  }
  wxAccStatus Select(int id, wxAccSelectionFlags flags) override {
    if (id == 0 || !valid(id)) return wxACC_INVALID_ARG;
    if (flags & wxACC_SEL_TAKEFOCUS) GetWindow()->SetFocus();
    if (flags & (wxACC_SEL_TAKESELECTION | wxACC_SEL_ADDSELECTION | wxACC_SEL_EXTENDSELECTION))
      grid_.selectLine(static_cast<std::size_t>(id) - 1);
    return wxACC_OK;
  }

 private:
  bool valid(int id) const { return id >= 0 && static_cast<std::size_t>(id) <= grid_.lines().size(); }
  OptionGrid::Line line(int id) const { return grid_.lines()[static_cast<std::size_t>(id) - 1]; }

  OptionGrid& grid_;
};

// A control named by its label; everything else as the system tells it.
class LabelledAccessible : public wxAccessible {
 public:
  LabelledAccessible(wxWindow* window, const wxString& name) : wxAccessible(window), name_(name) {}
  wxAccStatus GetName(int id, wxString* name) override {
    if (id != 0) return wxACC_NOT_IMPLEMENTED;
    *name = name_;
    return wxACC_OK;
  }

 private:
  wxString name_;
};

// A row's list editor: named by its row, its value the row's, the changed
// mark as its description.
class EditorAccessible : public wxAccessible {
 public:
  explicit EditorAccessible(wxWindow* window) : wxAccessible(window) {}
  // True when the value told is new.
  bool tell(const wxString& name, const wxString& value, bool changed) {
    const bool newValue = value != value_;
    name_ = name;
    value_ = value;
    description_ = changed ? wxString::FromUTF8(std::string(kChangedWord)) : wxString();
    return newValue;
  }
  wxAccStatus GetName(int id, wxString* name) override {
    if (id != 0) return wxACC_NOT_IMPLEMENTED;
    *name = name_;
    return wxACC_OK;
  }
  wxAccStatus GetValue(int id, wxString* value) override {
    if (id != 0) return wxACC_NOT_IMPLEMENTED;
    *value = value_;
    return wxACC_OK;
  }
  wxAccStatus GetDescription(int id, wxString* description) override {
    if (id != 0) return wxACC_NOT_IMPLEMENTED;
    *description = description_;
    return wxACC_OK;
  }

 private:
  wxString name_, value_, description_;
};

class WindowsGridAccess : public GridAccess {
 public:
  explicit WindowsGridAccess(OptionGrid& grid) : window_(grid.control()->GetGrid()) {
    window_->SetAccessible(new GridAccessible(window_, grid));
  }
  // A screen reader still holding the object is told it has gone.
  ~WindowsGridAccess() override { window_->SetAccessible(nullptr); }
  WindowsGridAccess(const WindowsGridAccess&) = delete;
  WindowsGridAccess& operator=(const WindowsGridAccess&) = delete;

 private:
  wxWindow* window_;
};

}  // namespace

std::unique_ptr<GridAccess> makeGridAccessible(OptionGrid& grid) { return std::make_unique<WindowsGridAccess>(grid); }

void nameAs(wxWindow* control, const wxString& name) { control->SetAccessible(new LabelledAccessible(control, name)); }

void presentEditor(wxWindow* editor, const wxString& row, const wxString& value, bool changed) {
  auto* accessible = dynamic_cast<EditorAccessible*>(editor->GetAccessible());
  if (!accessible) {
    accessible = new EditorAccessible(editor);
    editor->SetAccessible(accessible);
  }
  if (accessible->tell(row, value, changed))
    wxAccessible::NotifyEvent(wxACC_EVENT_OBJECT_VALUECHANGE, editor, wxOBJID_CLIENT, wxACC_SELF);
}

void labelBy(wxWindow* control, wxWindow* label) {
  wxString name = label->GetLabel();
  nameAs(control, name.Trim(/*fromRight=*/true));
}

}  // namespace korvex::ui
