// The option grid: one row per field under its group's title, the selected
// row's description below, a row drawn bold while its value differs from the
// value it was created with (and its group's title while any of its rows is).
// It shows fields and hands their texts back; it knows nothing of bits.
#pragma once

#include <wx/propgrid/manager.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxOwnerDrawnComboBox;

#include "model/fields.h"

namespace korvex::ui {

class OptionGrid {
 public:
  explicit OptionGrid(wxWindow* parent);
  ~OptionGrid();
  OptionGrid(const OptionGrid&) = delete;
  OptionGrid& operator=(const OptionGrid&) = delete;

  wxPropertyGridManager* control() const { return grid_; }

  // Empties the grid and shows these groups; nothing is marked or selected.
  void rebuild(const std::vector<FieldGroup>& groups);

  // The field-item table: value rows in creation order.
  std::size_t fieldCount() const { return items_.size(); }
  wxPGProperty* item(std::size_t i) const { return items_[i]; }
  std::string valueText(std::size_t i) const;
  std::vector<std::string> valueTexts() const;

  // The row being edited. Typed text lives in the row's editor until it is
  // committed: whatever reads the values commits first.
  bool commitEdit();
  // Focus is in a row's editor (typing, or its list).
  bool isEditing() const;
  bool isListShown() const;
  // Closes the selected row's open list; false when none was open.
  bool closeList();
  // Puts the keyboard into the selected row's editor, its text selected;
  // false when no row is selected.
  bool startEditing();
  // Takes what the open editor holds and gives the keyboard back to the
  // rows (the editor stays drawn); false when its text was not taken and
  // the editor keeps the keyboard with it.
  bool endEditing();
  // The selected row's editor takes typed text (a write-protection row).
  bool editsText() const;
  // Opens the selected row's list; false when no row is selected.
  bool openList();
  bool contains(const wxWindow* window) const;

  // Text typed into a row that holds a character the cell would not show (a
  // line break, a no-break space, ...) is not taken: the editor stays open
  // with it, and `refused` is told why, once the grid's event is over.
  void onRefusedText(std::function<void(const std::string&)> refused) { refused_ = std::move(refused); }

  // Sets row i's value as if the person had (its mark and what assistive
  // technology is told follow), without telling onValueChange: for undo.
  void setValue(std::size_t i, const std::string& text);
  // Told of every value the person changes in a row: the row, its value
  // before and after.
  void onValueChange(std::function<void(std::size_t, const std::string&, const std::string&)> told) {
    valueChanged_ = std::move(told);
  }

  // The rows whose value differs from the one shown when the grid was
  // last built or taken as saved (typed text still in an editor counts).
  std::size_t changedSinceSaved() const;
  // What the grid shows now is what was saved.
  void takeAsSaved();

  bool isMarked(std::size_t i) const;
  bool isGroupMarked(std::size_t group) const;
  std::size_t groupCount() const { return groups_.size(); }
  wxPropertyCategory* group(std::size_t g) const { return groups_[g]; }

  // Selects a row and shows its description (selecting from code does not
  // refresh the description box by itself).
  void select(std::size_t i);
  // The selected value row; nullopt for none or a group title.
  std::optional<std::size_t> selectedRow() const;

  // Where something a person clicks is drawn now, in screen pixels: every
  // group title and row wholly inside the visible row area (a row as its
  // name and its value cell), the open row editor's drop-down button, and
  // the entries of its open list, and the vertical scroll bar when the rows
  // do not all fit; the selected title or row again as "selected". `what`
  // is "group", "name", "value", "selected", "button", "entry" or
  // "scrollbar"; `label` the row's name (the button's too), the title,
  // the entry's number from 0, or the scroll bar's position and the largest
  // position it takes ("0 12").
  struct Place {
    std::string what;
    std::string label;
    wxRect rect;
  };
  std::vector<Place> places() const;

  // What assistive technology is told of the grid: a line per group title
  // and per row, in the order drawn. `value` is the text the row shows
  // (empty for a title); `changed` is the bold mark; `rect` is where the
  // line is drawn, in screen pixels, empty while it is scrolled out of view
  // or inside a collapsed group.
  struct Line {
    bool group = false;
    std::string name;
    std::string value;
    bool changed = false;
    bool selected = false;
    bool expanded = false;
    wxRect rect;
  };
  std::vector<Line> lines() const;
  // The line showing row `i` or group title `g`.
  std::size_t lineOfRow(std::size_t i) const { return i + groupOf_[i] + 1; }
  std::size_t lineOfGroup(std::size_t g) const;
  // Selects a line (a row, or a group title) as a click on it would.
  void selectLine(std::size_t line);
  // Whether the keyboard is in the grid or in its row editor.
  bool hasKeyboard() const;
  // Told, once the grid's event is over, of the line newly selected, of
  // the line whose value or mark changed (its group title's mark follows),
  // and of new lines (another model's: the line is 0).
  // `focused`: the keys came back to the rows (from a row's editor, or
  // from outside the grid) with the line selected.
  enum class LineChange { selected, value, rebuilt, focused };
  void onLineChange(std::function<void(LineChange, std::size_t)> told) { lineChanged_ = std::move(told); }

  // Places the grid and sets the name column to 3/10 of the row area.
  void place(const wxRect& rect);
  int rowAreaWidth() const;

 private:
  void onChanged(wxPropertyGridEvent& event);
  void onChanging(wxPropertyGridEvent& event);
  void onSelected(wxPropertyGridEvent& event);
  void onFocus(wxFocusEvent& event);
  void updateMark(std::size_t i);
  void applyNameColumn();
  wxOwnerDrawnComboBox* editorList() const;
  void addEditorPlaces(std::vector<Place>& places) const;
  bool focusEditor(bool selectAll);

  wxPropertyGridManager* grid_;
  std::vector<wxPGProperty*> items_;
  std::vector<std::string> initial_;
  std::vector<std::string> saved_;    // the values last built or saved
  std::vector<std::string> current_;  // the values as last told
  std::function<void(std::size_t, const std::string&, const std::string&)> valueChanged_;
  std::vector<std::size_t> groupOf_;
  std::vector<wxPropertyCategory*> groups_;
  wxFont normalFont_;
  wxFont boldFont_;
  bool describing_ = false;
  std::function<void(const std::string&)> refused_;
  std::function<void(LineChange, std::size_t)> lineChanged_;
  void tellLine(LineChange change, std::size_t line);
  bool refusing_ = false;  // a refusal is being told
  class WheelGuard;
  std::unique_ptr<WheelGuard> wheelGuard_;
};

}  // namespace korvex::ui
