#include "ui/option_grid.h"

#include <wx/odcombo.h>
#include <wx/textctrl.h>
#include <wx/propgrid/props.h>
#include <wx/settings.h>

namespace korvex::ui {
namespace {

wxArrayString labelsOf(const std::vector<std::string>& options) {
  wxArrayString labels;
  for (const auto& o : options) labels.Add(wxString::FromUTF8(o));
  return labels;
}

// A typeable row (write protection, or a value read from a file that is not
// among the options): a list of options plus any text the user types, kept
// exactly as typed. The stock editable list takes typed text for an option
// when they differ only in case, which would save a sector unprotected that
// the user's text protects; here only the exact text is that option.
class TypedTextProperty : public wxEditEnumProperty {
 public:
  TypedTextProperty(const wxString& name, const wxArrayString& labels, const wxString& value)
      : wxEditEnumProperty(name, name, labels, wxArrayInt(), value) {
    // The base constructor ran the base's matching; apply ours to the text.
    SetValue(value);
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

// The one place where a field becomes a grid row.
wxPGProperty* makeRow(const Field& field) {
  const wxString name = wxString::FromUTF8(field.name);
  const wxString value = wxString::FromUTF8(field.value);
  const wxArrayString labels = labelsOf(field.options);
  const int index = labels.Index(value, /*bCase=*/true);
  wxPGProperty* row;
  if (field.freeEdit || index == wxNOT_FOUND) {
    // Typeable; also the only way to show a decoded value outside the list.
    row = new TypedTextProperty(name, labels, value);
  } else {
    row = new wxEnumProperty(name, name, labels, wxArrayInt(), index);
  }
  row->SetHelpString(wxString::FromUTF8(field.description));
  return row;
}

}  // namespace

OptionGrid::OptionGrid(wxWindow* parent)
    : grid_(new wxPropertyGridManager(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                      wxPG_BOLD_MODIFIED | wxTAB_TRAVERSAL)) {
  grid_->AddPage();
  grid_->ShowHeader();
  grid_->SetColumnTitle(0, "Name");
  grid_->SetColumnTitle(1, "Function");
  wxPropertyGrid* inner = grid_->GetGrid();
  // Category titles get a normal-weight font of their own until marked; the
  // grid's caption font stays bold, since marked rows are drawn with it.
  normalCaption_ = inner->GetFont();
  boldCaption_ = normalCaption_.Bold();
  inner->SetCaptionTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));

  // Creating the description box while the manager is 0 px wide makes GTK
  // complain; add it once the manager has a real size.
  grid_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    if (!describing_ && event.GetSize().x > 0) {
      describing_ = true;
      grid_->CallAfter([this] {
        grid_->SetWindowStyleFlag(grid_->GetWindowStyleFlag() | wxPG_DESCRIPTION);
        // Room for a title line and a two-line description.
        grid_->SetDescBoxHeight(grid_->GetCharHeight() * 5);
        applyNameColumn();
      });
    }
  });
  inner->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    grid_->CallAfter([this] { applyNameColumn(); });
  });
  grid_->Bind(wxEVT_PG_CHANGED, &OptionGrid::onChanged, this);
  grid_->Bind(wxEVT_PG_SELECTED, &OptionGrid::onSelected, this);
}

void OptionGrid::rebuild(const std::vector<FieldGroup>& groups) {
  // An open list must not outlive the row editor it belongs to.
  closeList();
  grid_->Freeze();
  grid_->ClearSelection(false);
  grid_->ClearPage(0);
  grid_->SetDescription(wxEmptyString, wxEmptyString);
  items_.clear();
  initial_.clear();
  groupOf_.clear();
  groups_.clear();
  for (const FieldGroup& g : groups) {
    auto* category = new wxPropertyCategory(wxString::FromUTF8(g.title));
    grid_->Append(category);
    category->GetCell(0).SetFont(normalCaption_);
    for (const Field& f : g.fields) {
      wxPGProperty* row = grid_->AppendIn(category, makeRow(f));
      row->SetClientData(reinterpret_cast<void*>(items_.size()));
      items_.push_back(row);
      initial_.push_back(f.value);
      groupOf_.push_back(groups_.size());
    }
    groups_.push_back(category);
  }
  grid_->Thaw();
  grid_->Refresh();
}

std::string OptionGrid::valueText(std::size_t i) const {
  return items_[i]->GetValueAsString().utf8_string();
}

std::vector<std::string> OptionGrid::valueTexts() const {
  std::vector<std::string> texts;
  texts.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) texts.push_back(valueText(i));
  return texts;
}

bool OptionGrid::isMarked(std::size_t i) const { return items_[i]->HasFlag(wxPG_PROP_MODIFIED); }

bool OptionGrid::isGroupMarked(std::size_t g) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (groupOf_[i] == g && isMarked(i)) return true;
  return false;
}

void OptionGrid::onChanged(wxPropertyGridEvent& event) {
  if (wxPGProperty* p = event.GetProperty()) {
    const auto i = reinterpret_cast<std::size_t>(p->GetClientData());
    if (i < items_.size() && items_[i] == p) updateMark(i);
  }
  event.Skip();
}

void OptionGrid::onSelected(wxPropertyGridEvent& event) {
  if (wxPGProperty* p = event.GetProperty())
    grid_->SetDescription(p->GetLabel(), p->GetHelpString());
  event.Skip();
}

// wxPG_BOLD_MODIFIED never clears the bold by itself, and never touches a
// category title; both are kept here from a comparison with the initial text.
void OptionGrid::updateMark(std::size_t i) {
  items_[i]->SetModifiedStatus(valueText(i) != initial_[i]);
  const std::size_t g = groupOf_[i];
  groups_[g]->GetCell(0).SetFont(isGroupMarked(g) ? boldCaption_ : normalCaption_);
  grid_->GetGrid()->RefreshProperty(items_[i]);
  grid_->GetGrid()->RefreshProperty(groups_[g]);
  grid_->Refresh();
}

void OptionGrid::select(std::size_t i) {
  grid_->SelectProperty(items_[i], false);
  grid_->SetDescription(items_[i]->GetLabel(), items_[i]->GetHelpString());
}

wxOwnerDrawnComboBox* OptionGrid::editorList() const {
  return dynamic_cast<wxOwnerDrawnComboBox*>(grid_->GetGrid()->GetEditorControl());
}

bool OptionGrid::commitEdit() {
  return grid_->GetGrid()->CommitChangesFromEditor();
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
  wxOwnerDrawnComboBox* list = editorList();
  if (!list) return false;
  // The grid focuses the editor's frame; typing needs its text field.
  if (wxTextCtrl* text = list->GetTextCtrl()) {
    text->SetFocus();
    text->SelectAll();
  } else {
    list->SetFocus();
  }
  return true;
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
