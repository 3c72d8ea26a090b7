#include "ui/option_grid.h"

#include <wx/combo.h>
#include <wx/dc.h>
#include <wx/eventfilter.h>
#include <wx/odcombo.h>
#include <wx/propgrid/editors.h>
#include <wx/propgrid/props.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/vlbox.h>

#include <utility>

#include "model/text.h"
#include "output/app_texts.h"
#include "ui/accessibility.h"
#include "ui/platform.h"

namespace korvex::ui {
namespace {

wxArrayString labelsOf(const std::vector<std::string>& options) {
  wxArrayString labels;
  for (const auto& o : options) labels.Add(wxString::FromUTF8(o));
  return labels;
}

// Draws a marked row's name and value bold. (A font given to a value cell
// would be lost: the grid merges that cell with the option's own cell, and
// its copy of a cell leaves the font out.) The open list and the editor keep
// the normal font.
class MarkRenderer : public wxPGDefaultRenderer {
 public:
  bool Render(wxDC& dc, const wxRect& rect, const wxPropertyGrid* grid, wxPGProperty* property, int column, int item,
              int flags) const override {
    if (!property->HasFlag(wxPG_PROP_MODIFIED) || (flags & (ChoicePopup | Control)))
      return wxPGDefaultRenderer::Render(dc, rect, grid, property, column, item, flags);
    dc.SetFont(grid->GetFont().Bold());
    const bool filled = wxPGDefaultRenderer::Render(dc, rect, grid, property, column, item, flags);
    dc.SetFont(grid->GetFont());
    return filled;
  }
};

// A grid row of either kind, drawn bold while marked.
template <class Row>
class MarkedRow : public Row {
 public:
  using Row::Row;
  wxPGCellRenderer* GetCellRenderer(int) const override {
    static MarkRenderer renderer;
    return &renderer;
  }
};

// Undo for a typed row's text where the toolkit's field has none: Ctrl+Z
// steps back through the texts the field has held since the editor opened,
// one change (a key typed, a paste, a cut) at a time; Ctrl+Y or
// Ctrl+Shift+Z steps forward again. A step back sets the text as typing
// would, so the grid takes it as the row's new text.
class TextUndo {
 public:
  // The history lives as long as the field's handlers, which hold it.
  static void attach(wxTextCtrl* field) {
    auto undo = std::make_shared<TextUndo>(field);
    field->Bind(wxEVT_TEXT, [undo](wxCommandEvent& event) {
      event.Skip();
      undo->changed();
    });
    field->Bind(wxEVT_KEY_DOWN, [undo](wxKeyEvent& event) {
      if (!undo->key(event)) event.Skip();
    });
  }
  explicit TextUndo(wxTextCtrl* field) : field_(field), texts_{field->GetValue()} {}

 private:
  void changed() {
    const wxString text = field_->GetValue();
    if (stepping_ || text == texts_[at_]) return;
    texts_.resize(at_ + 1);
    texts_.push_back(text);
    ++at_;
  }
  // True when the key was an undo or a redo (taken even at either end).
  bool key(const wxKeyEvent& event) {
    const int modifiers = event.GetModifiers();
    const int code = event.GetKeyCode();
    if ((modifiers != wxMOD_CONTROL && modifiers != (wxMOD_CONTROL | wxMOD_SHIFT)) || (code != 'Z' && code != 'Y'))
      return false;
    const bool back = code == 'Z' && modifiers == wxMOD_CONTROL;
    if (back && at_ > 0) step(at_ - 1);
    if (!back && at_ + 1 < texts_.size()) step(at_ + 1);
    return true;
  }
  void step(std::size_t to) {
    at_ = to;
    stepping_ = true;
    field_->SetValue(texts_[at_]);  // sends the text event the grid follows
    stepping_ = false;
    field_->SetInsertionPointEnd();
  }

  wxTextCtrl* field_;
  std::vector<wxString> texts_;
  std::size_t at_ = 0;
  bool stepping_ = false;
};

// The editor of a typeable row. The grid drops a text event when the
// editor's text equals the text it remembers (to skip events that change
// nothing), and the stock editor renews that memory only when the row's
// value is not one of its options: a row showing an option kept the text
// typed into the row edited before, so typing that same text here was never
// seen as a change and the row snapped back to its old value. Every new
// editor starts the memory from its own text.
class TypedTextEditor : public wxPGComboBoxEditor {
 public:
  wxString GetName() const override { return "KorvexTypedText"; }
  wxPGWindowList CreateControls(wxPropertyGrid* grid, wxPGProperty* property, const wxPoint& pos,
                                const wxSize& size) const override {
    wxPGWindowList controls = wxPGComboBoxEditor::CreateControls(grid, property, pos, size);
    if (auto* combo = dynamic_cast<wxOwnerDrawnComboBox*>(controls.GetPrimary())) {
      grid->SetupTextCtrlValue(combo->GetValue());
      if (toolkitQuirks().textFieldWithoutUndo && combo->GetTextCtrl()) TextUndo::attach(combo->GetTextCtrl());
    }
    return controls;
  }
};

// A typeable row (write protection, or a value read from a file that is not
// among the options): a list of options plus any text the user types, kept
// exactly as typed. The stock editable list takes typed text for an option
// when they differ only in case, which would save a sector unprotected that
// the user's text protects; here only the exact text is that option.
class TypedTextProperty : public MarkedRow<wxEditEnumProperty> {
 public:
  TypedTextProperty(const wxString& name, const wxArrayString& labels, const wxString& value)
      : MarkedRow<wxEditEnumProperty>(name, name, labels, wxArrayInt(), value) {
    // The base constructor ran the base's matching; apply ours to the text.
    SetValue(value);
  }

  const wxPGEditor* DoGetEditorClass() const override {
    static const wxPGEditor* const editor = wxPropertyGrid::RegisterEditorClass(new TypedTextEditor());
    return editor;
  }
  void OnSetValue() override {
    if (m_value.IsType(wxPG_VARIANT_TYPE_LONG)) m_value = labelAt(m_value.GetLong());
    SetIndex(exactIndex(m_value.GetString()));
  }
  bool StringToValue(wxVariant& variant, const wxString& text, int = 0) const override {
    const bool changed = text != m_value.GetString();
    variant = text;
    return changed;
  }
  bool IntToValue(wxVariant& variant, int index, int = 0) const override {
    if (index < 0 || static_cast<unsigned>(index) >= m_choices.GetCount()) return false;
    variant = m_choices.GetLabel(static_cast<unsigned>(index));
    return true;
  }
  wxString ValueToString(wxVariant& value, int = 0) const override {
    return value.IsType(wxPG_VARIANT_TYPE_LONG) ? labelAt(value.GetLong()) : value.GetString();
  }

 private:
  wxString labelAt(long index) const {
    return index >= 0 && static_cast<unsigned long>(index) < m_choices.GetCount()
               ? m_choices.GetLabel(static_cast<unsigned>(index))
               : wxString();
  }
  int exactIndex(const wxString& text) const {
    for (unsigned i = 0; i < m_choices.GetCount(); ++i)
      if (m_choices.GetLabel(i) == text) return static_cast<int>(i);
    return -1;
  }
};

// The grid keeps the editors of a row it leaves hidden among its children
// until it is idle. Where the toolkit refuses to scroll hidden children
// (toolkitQuirks), the hidden editors wait for deletion in a hidden window of
// their own instead.
// That window is made up front, beside the grid and not inside it: a window
// made while the grid is being thawed would be thawed without having been
// frozen.
class RowGrid : public wxPropertyGrid {
 public:
  void setParking(wxWindow* parking) { parking_ = parking; }

  void ScrollWindow(int dx, int dy, const wxRect* rect = nullptr) override {
    std::vector<wxWindow*> hidden;
    for (wxWindow* child : GetChildren())
      if (!child->IsShown() && !child->IsTopLevel()) hidden.push_back(child);
    if (parking_)
      for (wxWindow* child : hidden) child->Reparent(parking_);
    wxPropertyGrid::ScrollWindow(dx, dy, rect);
  }

 private:
  wxWindow* parking_ = nullptr;
};

class RowGridManager : public wxPropertyGridManager {
 protected:
  wxPropertyGrid* CreatePropertyGrid() const override { return new RowGrid(); }
};

wxPropertyGridManager* makeManager(wxWindow* parent) {
  auto* manager = new RowGridManager();
  manager->Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  if (!toolkitQuirks().hiddenEditorsMustNotScroll) return manager;
  auto* parking = new wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(1, 1));
  parking->Hide();
  static_cast<RowGrid*>(manager->GetGrid())->setParking(parking);
  return manager;
}

// The one place where a field becomes a grid row. Only the core's free-edit
// rows take typed text; a list row's value is always among its options (the
// core lists a value read from a file that is no option first).
wxPGProperty* makeRow(const Field& field) {
  const wxString name = wxString::FromUTF8(field.name);
  const wxString value = wxString::FromUTF8(field.value);
  const wxArrayString labels = labelsOf(field.options);
  wxPGProperty* row;
  if (field.freeEdit) {
    row = new TypedTextProperty(name, labels, value);
  } else {
    row = new MarkedRow<wxEnumProperty>(name, name, labels, wxArrayInt(),
                                        std::max(0, labels.Index(value, /*bCase=*/true)));
  }
  row->SetHelpString(wxString::FromUTF8(field.description));
  return row;
}

}  // namespace

// The wheel scrolls the rows and never changes a value. Over an open row
// editor, whose control turns a wheel turn into Up or Down (the next
// option), the turn scrolls the grid instead; an open list still scrolls
// itself. A filter, because the grid makes a new editor whenever it likes.
class OptionGrid::WheelGuard : public wxEventFilter {
 public:
  explicit WheelGuard(wxPropertyGrid* grid) : grid_(grid) { wxEvtHandler::AddFilter(this); }
  ~WheelGuard() override { wxEvtHandler::RemoveFilter(this); }
  WheelGuard(const WheelGuard&) = delete;
  WheelGuard& operator=(const WheelGuard&) = delete;

  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_MOUSEWHEEL) return Event_Skip;
    wxWindow* editor = grid_->GetEditorControl();
    const auto* target = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (!editor || !target || (target != editor && target->GetParent() != editor)) return Event_Skip;
    if (const auto* list = dynamic_cast<wxComboCtrl*>(editor); list && list->IsPopupShown()) return Event_Skip;
    // As the grid scrolls for a turn over a row: lines per notch, as the
    // system sets them (GTK scrolls its windows itself, so a turn handed to
    // the grid would not move it).
    const auto& wheel = static_cast<const wxMouseEvent&>(event);
    const int notches = wheel.GetWheelRotation() / std::max(1, wheel.GetWheelDelta());
    const int lines = -notches * std::max(1, wheel.GetLinesPerAction());
    const wxPoint start = grid_->GetViewStart();
    if (lines != 0) grid_->Scroll(start.x, std::max(0, start.y + lines));
    return Event_Processed;
  }

 private:
  wxPropertyGrid* grid_;
};

// The grid's windows outlive this object while the dialog is destroyed, and
// their focus and selection still move then: nothing may reach it after.
OptionGrid::~OptionGrid() {
  grid_->GetGrid()->Unbind(wxEVT_SET_FOCUS, &OptionGrid::onFocus, this);
  grid_->Unbind(wxEVT_PG_CHANGING, &OptionGrid::onChanging, this);
  grid_->Unbind(wxEVT_PG_CHANGED, &OptionGrid::onChanged, this);
  grid_->Unbind(wxEVT_PG_SELECTED, &OptionGrid::onSelected, this);
}

OptionGrid::OptionGrid(wxWindow* parent)
    : grid_(makeManager(parent)), wheelGuard_(std::make_unique<WheelGuard>(grid_->GetGrid())) {
  // Where the toolkit drops the keyboard focus with the focused row editor
  // (another row selected), the grid takes it back instead of leaving the
  // window with no focus at all.
  if (toolkitQuirks().focusLostWithRowEditor) grid_->SetExtraStyle(wxPG_EX_ALWAYS_ALLOW_FOCUS);
  grid_->AddPage();
  grid_->ShowHeader();
  grid_->SetColumnTitle(0, "Name");
  grid_->SetColumnTitle(1, "Function");
  wxPropertyGrid* inner = grid_->GetGrid();
  // Marked rows are drawn bold by their renderer, group titles through their
  // cell's font. The grid's own bold marking would also restyle the open
  // editor, and a restyled entry loses the keyboard focus (seen with GTK
  // 3.24.38, wxWidgets 3.2.2); drawing bold is the renderer's job anyway.
  normalFont_ = inner->GetFont();
  boldFont_ = normalFont_.Bold();
  inner->SetCaptionTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));

  // The description box: at once, or where the toolkit refuses one while
  // the manager is 0 px wide, once the manager has a real size.
  const auto describe = [this] {
    grid_->SetWindowStyleFlag(grid_->GetWindowStyleFlag() | wxPG_DESCRIPTION);
    // Room for a title line and a two-line description.
    grid_->SetDescBoxHeight(grid_->GetCharHeight() * 5);
    applyNameColumn();
  };
  if (!toolkitQuirks().descriptionBoxNeedsSize) {
    describing_ = true;
    describe();
  }
  grid_->Bind(wxEVT_SIZE, [this, describe](wxSizeEvent& event) {
    event.Skip();
    if (!describing_ && event.GetSize().x > 0) {
      describing_ = true;
      grid_->CallAfter(describe);
    }
  });
  inner->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    grid_->CallAfter([this] { applyNameColumn(); });
  });
  grid_->Bind(wxEVT_PG_CHANGING, &OptionGrid::onChanging, this);
  grid_->Bind(wxEVT_PG_CHANGED, &OptionGrid::onChanged, this);
  grid_->Bind(wxEVT_PG_SELECTED, &OptionGrid::onSelected, this);
  inner->Bind(wxEVT_SET_FOCUS, &OptionGrid::onFocus, this);
  if (toolkitQuirks().gridDrawsThroughToolkitBuffer)
    inner->SetExtraStyle(inner->GetExtraStyle() | wxPG_EX_NATIVE_DOUBLE_BUFFERING);
}

void OptionGrid::rebuild(const std::vector<FieldGroup>& groups) {
  // An open list must not outlive the row editor it belongs to.
  closeList();
  // Clearing the grid takes the keyboard focus into it (wxWidgets 3.2.2):
  // a model chosen with the keys would send the next key to the grid. The
  // focus goes back where it was, outside the grid (inside, its window is
  // about to go).
  wxWindow* focus = wxWindow::FindFocus();
  if (contains(focus)) focus = nullptr;
  grid_->Freeze();
  grid_->ClearSelection(false);
  grid_->ClearPage(0);
  grid_->SetDescription(wxEmptyString, wxEmptyString);
  items_.clear();
  initial_.clear();
  groupOf_ = groupsOfRows(groups);
  groups_.clear();
  for (const FieldGroup& g : groups) {
    auto* category = new wxPropertyCategory(wxString::FromUTF8(g.title));
    grid_->Append(category);
    category->GetCell(0).SetFont(normalFont_);
    for (const Field& f : g.fields) {
      wxPGProperty* row = grid_->AppendIn(category, makeRow(f));
      row->SetClientData(reinterpret_cast<void*>(items_.size()));
      items_.push_back(row);
      initial_.push_back(markedFrom(f));
    }
    groups_.push_back(category);
  }
  saved_ = valueTexts();
  current_ = saved_;
  // A row shown otherwise than its bits are held is changed from the start.
  const Marks marks = marksOf(initial_, valueTexts(), groupOf_, groups_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) items_[i]->SetModifiedStatus(marks.rows[i]);
  for (std::size_t g = 0; g < groups_.size(); ++g)
    if (marks.groups[g]) groups_[g]->GetCell(0).SetFont(boldFont_);
  grid_->Thaw();
  grid_->Refresh();
  if (focus && wxWindow::FindFocus() != focus) focus->SetFocus();
  tellLine(LineChange::rebuilt, 0);
}

std::string OptionGrid::valueText(std::size_t i) const { return items_[i]->GetValueAsString().utf8_string(); }

std::vector<std::string> OptionGrid::valueTexts() const {
  std::vector<std::string> texts;
  texts.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) texts.push_back(valueText(i));
  return texts;
}

std::size_t OptionGrid::changedSinceSaved() const {
  std::vector<std::string> now = valueTexts();
  // Text typed into the open editor and not yet taken counts too.
  if (const wxPGProperty* selected = grid_->GetGrid()->GetSelection(); selected && isEditing())
    if (const auto* list = editorList(); list && list->GetTextCtrl())
      for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == selected) now[i] = list->GetValue().utf8_string();
  std::size_t changed = 0;
  for (std::size_t i = 0; i < now.size() && i < saved_.size(); ++i) changed += now[i] != saved_[i];
  return changed;
}

void OptionGrid::setValue(std::size_t i, const std::string& text) {
  if (i >= items_.size()) return;
  grid_->GetGrid()->SetPropertyValueString(items_[i], wxString::FromUTF8(text));
  current_[i] = valueText(i);
  updateMark(i);
  tellLine(LineChange::value, lineOfRow(i));
}

void OptionGrid::takeAsSaved() { saved_ = valueTexts(); }

bool OptionGrid::isMarked(std::size_t i) const { return items_[i]->HasFlag(wxPG_PROP_MODIFIED); }

bool OptionGrid::isGroupMarked(std::size_t g) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (groupOf_[i] == g && isMarked(i)) return true;
  return false;
}

void OptionGrid::onChanged(wxPropertyGridEvent& event) {
  if (wxPGProperty* p = event.GetProperty()) {
    const auto i = reinterpret_cast<std::size_t>(p->GetClientData());
    if (i < items_.size() && items_[i] == p) {
      updateMark(i);
      tellLine(LineChange::value, lineOfRow(i));
      // The open editor tells its new value (a step of the arrows).
      if (wxOwnerDrawnComboBox* editor = editorList(); editor && grid_->GetGrid()->GetSelection() == p)
        presentEditor(editor, p->GetLabel(), p->GetValueAsString(), isMarked(i));
      const std::string now = valueText(i);
      if (i < current_.size() && now != current_[i]) {
        const std::string before = std::exchange(current_[i], now);
        if (valueChanged_) valueChanged_(i, before, now);
      }
    }
  }
  event.Skip();
}

void OptionGrid::tellLine(LineChange change, std::size_t line) {
  // Asked again when it runs: whoever listened may have stopped since.
  if (lineChanged_)
    grid_->CallAfter([this, change, line] {
      if (lineChanged_) lineChanged_(change, line);
    });
}

std::size_t OptionGrid::lineOfGroup(std::size_t g) const {
  std::size_t line = g;
  for (std::size_t i = 0; i < items_.size() && groupOf_[i] < g; ++i) ++line;
  return line;
}

std::vector<OptionGrid::Line> OptionGrid::lines() const {
  wxPropertyGrid* inner = grid_->GetGrid();
  const wxRect area(inner->GetScreenPosition(), inner->GetClientSize());
  const wxPGProperty* selected = inner->GetSelection();
  const auto placeOf = [&](wxPGProperty* p) {
    if (!p->IsVisible()) return wxRect();
    const wxRect virtualRect = inner->GetPropertyRect(p, p);
    const wxRect row(inner->ClientToScreen(inner->CalcScrolledPosition(virtualRect.GetTopLeft())),
                     wxSize(area.width, virtualRect.height));
    return area.Intersects(row) ? row.Intersect(area) : wxRect();
  };
  std::vector<Line> lines;
  lines.reserve(groups_.size() + items_.size());
  std::size_t i = 0;
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    wxPropertyCategory* title = groups_[g];
    lines.push_back({true, title->GetLabel().utf8_string(), "", isGroupMarked(g), title == selected,
                     title->IsExpanded(), placeOf(title)});
    for (; i < items_.size() && groupOf_[i] == g; ++i)
      lines.push_back({false, items_[i]->GetLabel().utf8_string(), valueText(i), isMarked(i), items_[i] == selected,
                       false, placeOf(items_[i])});
  }
  return lines;
}

void OptionGrid::selectLine(std::size_t line) {
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    if (lineOfGroup(g) != line) continue;
    grid_->SelectProperty(groups_[g], false);
    grid_->SetDescription(groups_[g]->GetLabel(), wxEmptyString);
    return;
  }
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (lineOfRow(i) == line) return select(i);
}

bool OptionGrid::hasKeyboard() const { return contains(wxWindow::FindFocus()); }

void OptionGrid::onChanging(wxPropertyGridEvent& event) {
  event.Skip();
  const auto* row = dynamic_cast<const TypedTextProperty*>(event.GetProperty());
  if (!row) return;
  const wxVariant value = event.GetValue();
  if (!value.IsType(wxPG_VARIANT_TYPE_STRING)) return;  // an entry picked from the list
  const std::optional<std::string> refusal = typedTextProblem(
      row->GetName().utf8_string(), value.GetString().utf8_string(), row->GetChoices().GetLabel(1).utf8_string());
  if (!refusal) return;
  event.Veto();
  event.SetValidationFailureBehavior(wxPG_VFB_STAY_IN_PROPERTY);
  // Told after the event: a message box now would take the focus from the
  // editor, whose loss commits the text again. Once while it is on screen.
  if (!refused_ || refusing_) return;
  refusing_ = true;
  grid_->CallAfter([this, text = *refusal] {
    refused_(text);
    refusing_ = false;
  });
}

// The description box follows the selection; a deselection (a collapsed
// group takes the selection from the rows it hides) leaves it empty, not
// describing a row that is no longer shown. The event names the row left,
// and the manager's own handler, which runs after this one, describes it:
// the box is emptied once the event is over.
void OptionGrid::onSelected(wxPropertyGridEvent& event) {
  event.Skip();
  if (wxPGProperty* p = grid_->GetGrid()->GetSelection()) {
    grid_->SetDescription(p->GetLabel(), p->GetHelpString());
    // A screen reader names the row's editor by its row.
    const auto i = reinterpret_cast<std::size_t>(p->GetClientData());
    if (wxOwnerDrawnComboBox* editor = editorList()) {
      const bool row = !p->IsCategory() && i < items_.size() && items_[i] == p;
      presentEditor(editor, p->GetLabel(), p->GetValueAsString(), row && isMarked(i));
      if (editor->GetTextCtrl()) nameAs(editor->GetTextCtrl(), p->GetLabel());
    }
    if (!p->IsCategory() && i < items_.size() && items_[i] == p) tellLine(LineChange::selected, lineOfRow(i));
    for (std::size_t g = 0; g < groups_.size(); ++g)
      if (groups_[g] == p) tellLine(LineChange::selected, lineOfGroup(g));
    return;
  }
  grid_->CallAfter([this] {
    if (!grid_->GetGrid()->GetSelection()) grid_->SetDescription(wxEmptyString, wxEmptyString);
  });
}

// The keyboard arriving in a grid with nothing selected (Tab) would show no
// focus anywhere: the first line shown (a group title, or a row) is
// selected, as the first Down would. A focus brought by a click (a button
// is down) is left alone: the click selects its own line.
void OptionGrid::onFocus(wxFocusEvent& event) {
  event.Skip();
  const wxMouseState mouse = wxGetMouseState();
  if (mouse.LeftIsDown() || mouse.RightIsDown() || mouse.MiddleIsDown()) return;
  grid_->CallAfter([this] {
    wxPropertyGrid* inner = grid_->GetGrid();
    if (const wxPGProperty* selected = inner->GetSelection(); selected && inner->HasFocus()) {
      // The keys are back on the rows: the line selected is where they are.
      for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == selected) lineChanged_ ? lineChanged_(LineChange::focused, lineOfRow(i)) : void();
      for (std::size_t g = 0; g < groups_.size(); ++g)
        if (groups_[g] == selected) lineChanged_ ? lineChanged_(LineChange::focused, lineOfGroup(g)) : void();
      return;
    }
    if (inner->GetSelection() || !inner->HasFocus()) return;
    const wxRect area(wxPoint(0, 0), inner->GetClientSize());
    for (wxPropertyGridIterator it = inner->GetIterator(wxPG_ITERATE_VISIBLE); !it.AtEnd(); ++it) {
      const wxRect rect = inner->GetPropertyRect(*it, *it);
      if (area.Contains(wxRect(inner->CalcScrolledPosition(rect.GetTopLeft()), rect.GetSize()))) {
        inner->SelectProperty(*it, /*focus=*/false);
        grid_->SetDescription((*it)->GetLabel(), (*it)->GetHelpString());
        // Selected from code: no event of the grid's tells it.
        for (std::size_t g = 0; g < groups_.size(); ++g)
          if (groups_[g] == *it) tellLine(LineChange::selected, lineOfGroup(g));
        for (std::size_t i = 0; i < items_.size(); ++i)
          if (items_[i] == *it) tellLine(LineChange::selected, lineOfRow(i));
        return;
      }
    }
  });
}

// The mark follows the core's rule, both ways.
void OptionGrid::updateMark(std::size_t i) {
  const Marks marks = marksOf(initial_, valueTexts(), groupOf_, groups_.size());
  items_[i]->SetModifiedStatus(marks.rows[i]);
  const std::size_t g = groupOf_[i];
  groups_[g]->GetCell(0).SetFont(marks.groups[g] ? boldFont_ : normalFont_);
  // A repaint, not RefreshProperty: that re-selects a selected row, which
  // scrolls it into view and moves its hidden editor windows.
  grid_->GetGrid()->Refresh();
}

std::optional<std::size_t> OptionGrid::selectedRow() const {
  const wxPGProperty* selected = grid_->GetGrid()->GetSelection();
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == selected) return i;
  return std::nullopt;
}

void OptionGrid::select(std::size_t i) {
  grid_->SelectProperty(items_[i], false);
  grid_->SetDescription(items_[i]->GetLabel(), items_[i]->GetHelpString());
}

wxOwnerDrawnComboBox* OptionGrid::editorList() const {
  return dynamic_cast<wxOwnerDrawnComboBox*>(grid_->GetGrid()->GetEditorControl());
}

bool OptionGrid::commitEdit() { return grid_->GetGrid()->CommitChangesFromEditor(); }

bool OptionGrid::focusEditor(bool selectAll) {
  wxOwnerDrawnComboBox* list = editorList();
  if (!list) return false;
  if (wxTextCtrl* text = list->GetTextCtrl()) {
    text->SetFocus();
    if (selectAll) text->SelectAll();
  } else {
    list->SetFocus();
  }
  return true;
}

bool OptionGrid::isListShown() const {
  const wxOwnerDrawnComboBox* list = editorList();
  return list && list->IsPopupShown();
}

bool OptionGrid::closeList() {
  if (!isListShown()) return false;
  editorList()->Dismiss();
  return true;
}

bool OptionGrid::isEditing() const {
  const wxWindow* editor = grid_->GetGrid()->GetEditorControl();
  if (!editor) return false;
  for (const wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
    if (w == editor) return true;
  return false;
}

bool OptionGrid::contains(const wxWindow* window) const {
  for (const wxWindow* w = window; w; w = w->GetParent())
    if (w == grid_) return true;
  return false;
}

bool OptionGrid::startEditing() {
  wxPropertyGrid* inner = grid_->GetGrid();
  wxPGProperty* selected = inner->GetSelection();
  if (!selected || selected->IsCategory()) return false;
  inner->SelectProperty(selected, /*focus=*/true);
  // The grid focuses the editor's frame; typing needs its text field.
  return focusEditor(/*selectAll=*/true);
}

bool OptionGrid::endEditing() {
  if (!commitEdit()) return false;
  wxPropertyGrid* inner = grid_->GetGrid();
  if (inner->GetSelection()) inner->SetFocus();
  return true;
}

bool OptionGrid::editsText() const {
  const wxOwnerDrawnComboBox* list = editorList();
  return list && list->GetTextCtrl();
}

bool OptionGrid::openList() {
  wxPropertyGrid* inner = grid_->GetGrid();
  wxPGProperty* selected = inner->GetSelection();
  if (!selected || selected->IsCategory()) return false;
  if (!isEditing()) inner->SelectProperty(selected, /*focus=*/true);
  wxOwnerDrawnComboBox* list = editorList();
  if (!list) return false;
  if (!list->IsPopupShown()) list->Popup();
  return true;
}

std::vector<OptionGrid::Place> OptionGrid::places() const {
  std::vector<Place> places;
  wxPropertyGrid* inner = grid_->GetGrid();
  const wxRect area(inner->GetScreenPosition(), inner->GetClientSize());
  const int split = inner->GetSplitterPosition();
  for (wxPropertyGridIterator it = inner->GetIterator(wxPG_ITERATE_VISIBLE); !it.AtEnd(); ++it) {
    wxPGProperty* p = *it;
    const wxRect virtualRect = inner->GetPropertyRect(p, p);
    const wxRect row(inner->ClientToScreen(inner->CalcScrolledPosition(virtualRect.GetTopLeft())),
                     wxSize(area.width, virtualRect.height));
    if (!area.Contains(row)) continue;
    const std::string label = p->GetLabel().utf8_string();
    if (p == inner->GetSelection()) places.push_back({"selected", label, row});
    if (p->IsCategory()) {
      places.push_back({"group", label, row});
      continue;
    }
    places.push_back({"name", label, wxRect(row.x, row.y, split, row.height)});
    places.push_back({"value", label, wxRect(row.x + split, row.y, row.width - split, row.height)});
  }
  // The vertical scroll bar beside the rows, labelled with its position and
  // the largest it can take ("0 12"), when the rows do not all fit.
  if (inner->HasScrollbar(wxVERTICAL) && inner->GetScrollRange(wxVERTICAL) > inner->GetScrollThumb(wxVERTICAL)) {
    const wxRect frame = inner->GetScreenRect();
    const wxRect bar(area.GetRight() + 1, area.y, frame.GetRight() - area.GetRight(), area.height);
    places.push_back({"scrollbar",
                      std::to_string(inner->GetScrollPos(wxVERTICAL)) + ' ' +
                          std::to_string(inner->GetScrollRange(wxVERTICAL) - inner->GetScrollThumb(wxVERTICAL)),
                      bar});
  }
  addEditorPlaces(places);
  return places;
}

void OptionGrid::addEditorPlaces(std::vector<Place>& places) const {
  wxOwnerDrawnComboBox* list = editorList();
  if (!list || !list->IsShownOnScreen()) return;
  const wxRect box = list->GetScreenRect();
  const wxSize button = list->GetButtonSize();
  const wxPGProperty* row = grid_->GetGrid()->GetSelection();
  places.push_back({"button", row ? row->GetLabel().utf8_string() : "",
                    wxRect(box.GetRight() + 1 - button.x, box.y, button.x, box.height)});
  if (!list->IsPopupShown() || !list->GetPopupControl()) return;
  const auto* popup = dynamic_cast<const wxVListBox*>(list->GetPopupControl()->GetControl());
  if (!popup || !popup->IsShownOnScreen()) return;
  const wxRect shown(popup->GetScreenPosition(), popup->GetClientSize());
  for (std::size_t i = popup->GetVisibleRowsBegin(); i < popup->GetVisibleRowsEnd(); ++i) {
    const wxRect entry(popup->ClientToScreen(popup->GetItemRect(i).GetTopLeft()), popup->GetItemRect(i).GetSize());
    if (shown.Contains(entry)) places.push_back({"entry", std::to_string(i), entry});
  }
}

int OptionGrid::rowAreaWidth() const { return grid_->GetGrid()->GetClientSize().x; }

void OptionGrid::applyNameColumn() {
  const int width = rowAreaWidth();
  if (width > 0) grid_->SetSplitterPosition(width * 3 / 10);
}

void OptionGrid::place(const wxRect& rect) {
  grid_->SetSize(rect);
  grid_->Layout();
  applyNameColumn();
}

}  // namespace korvex::ui
