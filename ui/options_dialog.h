// The main dialog: model chooser, Save button and the option grid.
#pragma once

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/image.h"
#include "output/app_texts.h"
#include "output/option_reader.h"
#include "output/save.h"
#include "ui/accessibility.h"
#include "ui/option_grid.h"

class wxButton;
class wxCommandProcessor;
class wxFileDialog;

// What Save proposes: a folder (empty: the platform's choice), a name
// (empty: none) and the file type shown first.
struct SaveProposal {
  std::string folder;
  std::string name;
  korvex::SaveType type = korvex::SaveType::Binary;
};

// What a file chooser is made with: its title, the folder and name it starts
// on, its file types (wx's "label|pattern|..." form), the type shown first
// and its wxFD_ style.
struct FileChooserSpec {
  std::string message;
  std::string folder;
  std::string name;
  std::string wildcard;
  int filterIndex = 0;
  long style = 0;
  bool operator==(const FileChooserSpec&) const = default;
};

// The Save file chooser: titled "Save As", the two file types, on the proposal.
FileChooserSpec saveChooserSpec(const SaveProposal& proposal);
// The Open file chooser: the same two file types, starting in `folder`.
FileChooserSpec openChooserSpec(const std::string& folder);
// The platform's file chooser, made as `spec` says.
std::unique_ptr<wxFileDialog> makeFileChooser(wxWindow* parent, const FileChooserSpec& spec);

// The model chooser. A wheel turn over it never changes the model.
class CHcComboBox : public wxChoice {
 public:
  CHcComboBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
};

class COptionBytesDlg : public wxDialog {
 public:
  // What the file dialog returned: the full path and the chosen type.
  struct SaveChoice {
    std::string path;
    korvex::SaveType type;
  };
  // Seams for the platform's modal boxes, so that tests can answer them.
  using FileChooser = std::function<std::optional<SaveChoice>(wxWindow*, const SaveProposal&)>;
  // The Open chooser starts in `folder` (empty: the platform's choice).
  using OpenChooser = std::function<std::optional<std::string>(wxWindow*, const std::string& folder)>;
  using Question = std::function<bool(wxWindow*, const wxString&)>;
  // Saving over a HEX file that holds firmware: keep it, drop it, or cancel.
  using FirmwareAsk = std::function<korvex::FirmwareChoice(wxWindow*, const korvex::FirmwareQuestion&)>;
  // Closing with changes not saved: save them first, drop them, or stay.
  using CloseAsk = std::function<korvex::CloseChoice(wxWindow*, const korvex::CloseQuestion&)>;
  using ErrorReport = std::function<void(wxWindow*, const wxString&)>;
  // What an opened file holds besides its option bytes, or problems of them;
  // `warning` when there are problems.
  using Notice = std::function<void(wxWindow*, const wxString&, bool warning)>;

  explicit COptionBytesDlg(wxWindow* parent = nullptr);
  ~COptionBytesDlg() override;

  void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
  void setOpenChooser(OpenChooser chooser) { chooseOpenFile_ = std::move(chooser); }
  void setNotice(Notice notice) { notify_ = std::move(notice); }
  void setQuestion(Question ask) { ask_ = std::move(ask); }
  void setFirmwareQuestion(FirmwareAsk ask) { askFirmware_ = std::move(ask); }
  void setErrorReport(ErrorReport report) { reportError_ = std::move(report); }
  void setCloseQuestion(CloseAsk ask) { askClose_ = std::move(ask); }

  // What the handlers act on; public for tests and for the benchmarks.
  void onModelChanged();
  // Rebuilds the grid when the chooser shows another model than the grid
  // does: a keyboard change that came without the toolkit's event (wine's
  // list box sends none for Down on a closed chooser).
  void followChooser();
  // Chooses a model as the chooser does (dropping edits).
  void selectModel(std::size_t row);
  // True when the file was saved.
  bool save();
  // Ctrl+Z and Ctrl+Y (or Ctrl+Shift+Z) with the keys on the rows: the
  // last change to a value undone, or redone; false when there is none.
  bool undo();
  bool redo();
  // Ctrl+C on a row: the selected row as korvex-ob --set takes it
  // ("BOR_EN=1"), on the clipboard; the text, empty when no row is selected.
  std::string copyRow();
  // Asks for a file, then opens it.
  void open();
  // Opens a .bin or .hex file. With `followFile`, the model switches to the
  // file's family when the file fits only one; otherwise it must fit the
  // chosen model. A file that does not fit, or cannot be read, changes
  // nothing and is reported; true when it was opened.
  bool openFile(const std::string& path, bool followFile = true);
  // Files dropped on the window: one opens; more are refused with a message.
  void openDropped(const std::vector<std::string>& paths);
  void showAbout();

  // The image that Save would write now: the grid's values over the image
  // shown (the opened file's, or the defaults), with the complements.
  korvex::OptionByteImage imageToSave() const;
  // The Save button's tooltip: those bytes, with their address, and what
  // they change against the defaults.
  static wxString bytesTip(const korvex::LayoutFamily& family, const korvex::OptionByteImage& image);

  CHcComboBox* chooser() const { return chooser_; }
  korvex::ui::OptionGrid& grid() { return *grid_; }
  korvex::FamilyCode family() const { return family_; }
  const korvex::OptionByteImage& image() const { return image_; }
  wxButton* saveButton() const { return saveButton_; }
  // The folder of the last successful Save or Open of this run; the next Save starts there.
  const std::string& lastSaveFolder() const { return lastSaveFolder_; }
  // The file opened last; empty after a model change.
  const std::string& openedPath() const { return openedPath_; }
  // The caption and what Save proposes now.
  const korvex::DocumentShown& shown() const { return shown_; }

 private:
  void makeControls();
  void bindEvents();
  void buildGrid();
  void layoutGrid();
  void fitToScreen(bool centre);
  wxRect workArea() const;
  bool overflowsWorkArea() const;
  int refits_ = 0;  // fits after the window manager framed the window
  void onKey(wxKeyEvent& event);
  void showImage();
  void show(korvex::DocumentShown shown);
  void updateSaveTip();
  // A message box, or a grid rebuilt under the focused row, can leave no
  // control with the keyboard focus (GTK 3.24.38 then drops every key, Ctrl+S and
  // Ctrl+O too). The control that had it gets it back; when that control is
  // gone, or none had it, the focus goes where a plain start puts it.
  void restoreFocus(wxWindow* before);
  struct FocusKeeper {
    explicit FocusKeeper(COptionBytesDlg* d) : dialog(d), before(wxWindow::FindFocus()) {}
    ~FocusKeeper() { dialog->restoreFocus(before.get()); }
    COptionBytesDlg* dialog;
    wxWeakRef<wxWindow> before;
  };

  korvex::OptionByteImage image_;
  korvex::FamilyCode family_;
  int shownRow_ = -1;  // the chooser's row the grid was built for
  CHcComboBox* chooser_ = nullptr;
  wxButton* saveButton_ = nullptr;
  // Destroyed before the windows it made (the dialog's children).
  std::unique_ptr<korvex::ui::OptionGrid> grid_;
  // The person's changes to the grid's values, for Ctrl+Z and Ctrl+Y;
  // emptied when the grid is built anew (another model, a file opened).
  std::unique_ptr<wxCommandProcessor> history_;
  // Destroyed before the grid: what screen readers are told of it.
  std::unique_ptr<korvex::ui::GridAccess> gridAccess_;
  FileChooser chooseFile_;
  OpenChooser chooseOpenFile_;
  Question ask_;
  FirmwareAsk askFirmware_;
  CloseAsk askClose_;
  ErrorReport reportError_;
  Notice notify_;
  bool editEndedByReturn_ = false;  // the last key was a Return in a row's editor
  std::string lastSaveFolder_;
  // The caption, and the name and type Save proposes: the opened or last
  // saved file's, none after a model change.
  korvex::DocumentShown shown_ = korvex::noDocument();
  std::string openedPath_;
};
