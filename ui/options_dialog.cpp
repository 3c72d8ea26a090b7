#include "ui/options_dialog.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/cmdproc.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "model/catalogue.h"
#include "model/check.h"
#include "model/text.h"
#include "ops/values.h"
#include "output/app_texts.h"
#include "output/file_output.h"
#include "output/replacement.h"
#include "output/save_file.h"
#include "ui/about_dialog.h"
#include "ui/app_icon.h"
#include "ui/open_progress.h"
#include "ui/platform.h"

namespace {

using namespace korvex;

constexpr int kAboutCommand = 0x0010;
constexpr int kOpenCommand = 0x0020;
// "Bin File(*.bin)|*.bin|Hex File(*.hex)|*.hex": Save's types, in the
// order of the core's table.
std::string fileTypes() {
  std::string wildcard;
  for (const SaveTypeText& t : kSaveTypes)
    wildcard += (wildcard.empty() ? "" : "|") + std::string(t.label) + "|*." + std::string(t.extension);
  return wildcard;
}

std::size_t saveTypeIndex(SaveType type) {
  for (std::size_t i = 0; i < kSaveTypes.size(); ++i)
    if (kSaveTypes[i].type == type) return i;
  return 0;
}

// Dialog units follow this font: a 9 pt fixed-pitch face, Consolas where the
// system has it.
wxFont dialogFont() {
  wxFontInfo info(9);
  info.Family(wxFONTFAMILY_TELETYPE);
  if (const wxString face = ui::fixedPitchFace(); !face.empty()) info.FaceName(face);
  return wxFont(info);
}

wxRect dialogUnits(wxWindow* w, int x, int y, int width, int height) {
  return {w->ConvertDialogToPixels(wxPoint(x, y)), w->ConvertDialogToPixels(wxSize(width, height))};
}

std::optional<COptionBytesDlg::SaveChoice> askForFile(wxWindow* parent, const SaveProposal& proposal) {
  std::unique_ptr<wxFileDialog> dialog = makeFileChooser(parent, saveChooserSpec(proposal));
  if (dialog->ShowModal() != wxID_OK) return std::nullopt;
  return COptionBytesDlg::SaveChoice{
      dialog->GetPath().utf8_string(),
      kSaveTypes[std::min<std::size_t>(std::max(0, dialog->GetFilterIndex()), kSaveTypes.size() - 1)].type};
}

bool askYesNo(wxWindow* parent, const wxString& question) {
  return wxMessageBox(question, "KorvexOptionBytesConfig", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, parent) == wxYES;
}

std::optional<std::string> askForFileToOpen(wxWindow* parent, const std::string& folder) {
  std::unique_ptr<wxFileDialog> dialog = makeFileChooser(parent, openChooserSpec(folder));
  if (dialog->ShowModal() != wxID_OK) return std::nullopt;
  return dialog->GetPath().utf8_string();
}

// Keeping the firmware is the default button: Return keeps it. Without it
// to offer, Return cancels: nothing is lost by default.
FirmwareChoice askAboutFirmware(wxWindow* parent, const FirmwareQuestion& question) {
  if (question.keepLabel.empty()) {
    wxMessageDialog box(parent, wxString::FromUTF8(question.text), "KorvexOptionBytesConfig",
                        wxOK | wxCANCEL | wxCANCEL_DEFAULT | wxICON_WARNING);
    box.SetOKCancelLabels(wxString::FromUTF8(question.optionBytesOnlyLabel), wxString::FromUTF8(question.cancelLabel));
    return box.ShowModal() == wxID_OK ? FirmwareChoice::OptionBytesOnly : FirmwareChoice::Cancel;
  }
  wxMessageDialog box(parent, wxString::FromUTF8(question.text), "KorvexOptionBytesConfig",
                      wxYES_NO | wxCANCEL | wxYES_DEFAULT | wxICON_WARNING);
  box.SetYesNoCancelLabels(wxString::FromUTF8(question.keepLabel), wxString::FromUTF8(question.optionBytesOnlyLabel),
                           wxString::FromUTF8(question.cancelLabel));
  switch (box.ShowModal()) {
    case wxID_YES:
      return FirmwareChoice::Keep;
    case wxID_NO:
      return FirmwareChoice::OptionBytesOnly;
    default:
      return FirmwareChoice::Cancel;
  }
}

// Cancel is the default button: Return loses nothing. The answers in the
// platform's order, as a wxMessageDialog lays out Yes, No and Cancel.
CloseChoice askAboutClosing(wxWindow* parent, const CloseQuestion& question) {
  wxMessageDialog box(parent, wxString::FromUTF8(question.text), "KorvexOptionBytesConfig",
                      wxYES_NO | wxCANCEL | wxCANCEL_DEFAULT | wxICON_QUESTION);
  box.SetYesNoCancelLabels(wxString::FromUTF8(question.saveLabel), wxString::FromUTF8(question.discardLabel),
                           wxString::FromUTF8(question.cancelLabel));
  switch (box.ShowModal()) {
    case wxID_YES:
      return CloseChoice::Save;
    case wxID_NO:
      return CloseChoice::Discard;
    default:
      return CloseChoice::Cancel;
  }
}

void showError(wxWindow* parent, const wxString& message) {
  wxMessageBox(message, "KorvexOptionBytesConfig", wxOK | wxICON_ERROR, parent);
}

void showNotice(wxWindow* parent, const wxString& message, bool warning) {
  wxMessageBox(message, "KorvexOptionBytesConfig", wxOK | (warning ? wxICON_WARNING : wxICON_INFORMATION), parent);
}

std::string fileName(const std::string& path) { return utf8Of(pathFromUtf8(path).filename()); }

// A change the person made to one row's value, undone and redone through
// the grid.
class RowChange final : public wxCommand {
 public:
  RowChange(ui::OptionGrid& grid, std::size_t row, std::string before, std::string after)
      : wxCommand(true, "Change"), grid_(grid), row_(row), before_(std::move(before)), after_(std::move(after)) {}
  bool Do() override {
    grid_.setValue(row_, after_);
    return true;
  }
  bool Undo() override {
    grid_.setValue(row_, before_);
    return true;
  }

 private:
  ui::OptionGrid& grid_;
  std::size_t row_;
  std::string before_, after_;
};

// Files dropped on the window open as if chosen with Open.
class FileDrop : public wxFileDropTarget {
 public:
  explicit FileDrop(COptionBytesDlg* dialog) : dialog_(dialog) {}
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override {
    std::vector<std::string> paths;
    for (const wxString& f : files) paths.push_back(f.utf8_string());
    // After the drop has ended: a modal box inside it would hold the drag.
    dialog_->CallAfter([dialog = dialog_, paths] { dialog->openDropped(paths); });
    return files.size() == 1;
  }

 private:
  COptionBytesDlg* dialog_;
};

}  // namespace

FileChooserSpec saveChooserSpec(const SaveProposal& proposal) {
  return {"Save As",
          proposal.folder,
          proposal.name,
          fileTypes(),
          static_cast<int>(saveTypeIndex(proposal.type)),
          wxFD_SAVE | wxFD_OVERWRITE_PROMPT};
}

// Open shows both types first: most files opened are HEX, which the Save
// chooser's first type would hide.
FileChooserSpec openChooserSpec(const std::string& folder) {
  return {"Open", folder,
          "",     "Option-byte files (*.bin;*.hex)|*.bin;*.hex|" + fileTypes(),
          0,      wxFD_OPEN | wxFD_FILE_MUST_EXIST};
}

std::unique_ptr<wxFileDialog> makeFileChooser(wxWindow* parent, const FileChooserSpec& spec) {
  auto dialog =
      std::make_unique<wxFileDialog>(parent, wxString::FromUTF8(spec.message), wxString::FromUTF8(spec.folder),
                                     wxString::FromUTF8(spec.name), wxString::FromUTF8(spec.wildcard), spec.style);
  dialog->SetFilterIndex(spec.filterIndex);
  ui::keepChooserOnScreen(*dialog);
  return dialog;
}

CHcComboBox::CHcComboBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxChoice(parent, id, pos, size) {
  // Not calling Skip() swallows the wheel turn.
  Bind(wxEVT_MOUSEWHEEL, [](wxMouseEvent&) {});
}

COptionBytesDlg::COptionBytesDlg(wxWindow* parent)
    : wxDialog(),
      family_(kDefaultFamily),
      chooseFile_(askForFile),
      chooseOpenFile_(askForFileToOpen),
      ask_(askYesNo),
      askFirmware_(askAboutFirmware),
      askClose_(askAboutClosing),
      reportError_(showError),
      notify_(showNotice) {
  Create(parent, wxID_ANY, wxString::FromUTF8(shown_.caption), wxDefaultPosition, wxDefaultSize,
         wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX);
  SetFont(dialogFont());
  SetClientSize(ConvertDialogToPixels(wxSize(273, 318)));
  SetIcons(ui::appIcons());

  // The grid exists, showing the default family, before the chooser is filled.
  grid_ = std::make_unique<ui::OptionGrid>(this);
  history_ = std::make_unique<wxCommandProcessor>();
  grid_->onValueChange([this](std::size_t row, const std::string& before, const std::string& after) {
    history_->Store(new RowChange(*grid_, row, before, after));
  });
  grid_->onRefusedText([this](const std::string& text) { reportError_(this, wxString::FromUTF8(text)); });
  gridAccess_ = ui::makeGridAccessible(*grid_);
  buildGrid();

  makeControls();
  bindEvents();
  fitToScreen(true);
  layoutGrid();
  // The window manager's frame is known only once the window is shown, and
  // wx then grows the window by it to keep the client size: a dialog fitted
  // to the work area before reached past its bottom by the title bar's
  // height. Fitted again, frame included, when a size reaches past the work
  // area (a few times at most: the toolkit's own resizes answer ours).
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    layoutGrid();
    if (IsShown() && refits_ < 3 && overflowsWorkArea()) {
      ++refits_;
      CallAfter([this] { fitToScreen(false); });
    }
  });
}

// The chooser, its label and Save, in dialog units; Tab goes chooser ->
// grid -> Save.
void COptionBytesDlg::makeControls() {
  const wxRect label = dialogUnits(this, 6, 7, 18, 13);
  const wxRect chooser = dialogUnits(this, 28, 7, 59, 13);
  const wxRect saveRect = dialogUnits(this, 233, 7, 37, 15);
  chooser_ = new CHcComboBox(this, 1000, chooser.GetPosition(), wxSize(chooser.width, -1));
  // The label is centred on the chooser's row, whatever height the platform gives it.
  auto* text = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(kModelLabel.data(), kModelLabel.size()),
                                label.GetPosition(), label.GetSize(), wxST_NO_AUTORESIZE);
  text->SetPosition({label.x, chooser.y + (chooser_->GetSize().y - text->GetBestSize().y) / 2});
  ui::labelBy(chooser_, text);
  saveButton_ = new wxButton(this, 1019, wxString::FromUTF8(kSaveLabel.data(), kSaveLabel.size()),
                             saveRect.GetPosition(), saveRect.GetSize());

  // Catalogue order, not sorted; selecting from code raises no change event.
  for (const McuEntry& entry : McuCatalogue::entries())
    chooser_->Append(wxString::FromUTF8(entry.name.data(), entry.name.size()));
  chooser_->SetSelection(static_cast<int>(kDefaultModelRow));
  shownRow_ = static_cast<int>(kDefaultModelRow);

  // The chooser has the focus first.
  chooser_->MoveBeforeInTabOrder(grid_->control());
  saveButton_->MoveAfterInTabOrder(grid_->control());
  text->MoveBeforeInTabOrder(chooser_);
  // Once shown: showing the dialog gives the focus to a child of its own choice.
  CallAfter([this] { chooser_->SetFocus(); });
}

void COptionBytesDlg::bindEvents() {
  chooser_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { onModelChanged(); });
  // Every other way the chooser's model may have changed: a key let go on it, the keys leaving it.
  chooser_->Bind(wxEVT_KEY_UP, [this](wxKeyEvent& event) {
    event.Skip();
    CallAfter([this] { followChooser(); });
  });
  chooser_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
    event.Skip();
    CallAfter([this] { followChooser(); });
  });
  saveButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { save(); });
  // Every committed change of a row reaches the dialog after the grid's mark.
  Bind(wxEVT_PG_CHANGED, [this](wxPropertyGridEvent& event) {
    event.Skip();
    updateSaveTip();
  });
  updateSaveTip();
  SetDropTarget(new FileDrop(this));

  Bind(wxEVT_CHAR_HOOK, &COptionBytesDlg::onKey, this);
  // Whatever closes the window, an open list goes first: destroying a row
  // editor while its list is up makes the list measure a dying control.
  // Changes not saved are not lost unasked: Escape with no edit in
  // progress and the close box both come here.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    grid_->closeList();
    if (const std::size_t changed = grid_->changedSinceSaved(); changed > 0 && event.CanVeto()) {
      const CloseChoice choice = askClose_(this, closeQuestion(changed));
      if (choice == CloseChoice::Cancel || (choice == CloseChoice::Save && !save())) {
        event.Veto();
        return;
      }
    }
    event.Skip();
  });
  Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
    wxMenu menu;
    menu.Append(kOpenCommand, "&Open...\tCtrl+O");
    menu.Append(kAboutCommand, "&About KorvexOptionBytesConfig...");
    menu.Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { open(); }, kOpenCommand);
    PopupMenu(&menu);
  });
  // About, from the context menu or the system menu.
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { showAbout(); }, kAboutCommand);
  ui::addToSystemMenu(this, kAboutCommand, "&About KorvexOptionBytesConfig...");
}

wxRect COptionBytesDlg::workArea() const {
  const int display = wxDisplay::GetFromWindow(this);
  return wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
}

bool COptionBytesDlg::overflowsWorkArea() const {
  const wxRect area = workArea();
  const int slack = GetContentScaleFactor() > 1 ? 1 : 0;  // see fitToScreen
  return GetSize().x > area.width - slack || GetSize().y > area.height - slack;
}

// The design size where it fits; on a small or high-DPI screen the dialog
// shrinks to the work area (its frame included, once the window manager has
// framed it) and the grid scrolls, so Save stays reachable.
void COptionBytesDlg::fitToScreen(bool centre) {
  wxRect area = workArea();
  // At a scale above 1 the toolkit gives the frame in whole logical pixels,
  // rounded down: a frame of odd device pixels is up to one more.
  if (GetContentScaleFactor() > 1) area.SetSize(area.GetSize() - wxSize(1, 1));
  const wxSize size = GetSize();
  const wxSize fitted(std::min(size.x, area.width), std::min(size.y, area.height));
  // The client size is what the toolkit sets; the frame (zero until the
  // window manager has framed the window) is what lies around it.
  if (fitted != size) SetClientSize(GetClientSize() - (size - fitted));
  if (centre) Centre();
  wxPoint at = GetPosition();
  at.x = std::clamp(at.x, area.x, area.GetRight() - fitted.x + 1);
  at.y = std::clamp(at.y, area.y, area.GetBottom() - fitted.y + 1);
  if (at != GetPosition()) Move(at);
}

// Keys the dialog sees before the focused control does. A row being edited
// keeps its keys: Escape there ends the edit (an open list closes, typed text
// is dropped), never the app. Return ends an edit on every kind of row, in
// its text or in its open list, and gives the keyboard back to the rows, so
// that Up and Down move between rows again and never step the value just
// taken; the first Escape after a Return that ended an edit only ends it.
void COptionBytesDlg::onKey(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const int modifiers = event.GetModifiers();
  const bool endedByReturn = std::exchange(editEndedByReturn_, false);
  if (key == WXK_ESCAPE && modifiers == wxMOD_NONE) {
    if (grid_->closeList()) return;
    if (grid_->isEditing()) {
      event.Skip();
      return;
    }
    if (endedByReturn) return;
    Close();  // the cancel path, as the close box
    return;
  }
  if (key == 'S' && modifiers == wxMOD_CONTROL) {
    grid_->closeList();  // as a click on Save would; the value shown is kept
    save();
    return;
  }
  // Undo, redo and copy act on the rows; in a row's editor they are its own.
  if (grid_->hasKeyboard() && !grid_->isEditing() && !grid_->isListShown()) {
    if (key == 'Z' && modifiers == wxMOD_CONTROL) {
      undo();
      return;
    }
    if ((key == 'Y' && modifiers == wxMOD_CONTROL) || (key == 'Z' && modifiers == (wxMOD_CONTROL | wxMOD_SHIFT))) {
      redo();
      return;
    }
    if (key == 'C' && modifiers == wxMOD_CONTROL) {
      copyRow();
      return;
    }
  }
  if (key == 'O' && modifiers == wxMOD_CONTROL) {
    grid_->closeList();
    open();
    return;
  }
  const bool plainReturn = (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && modifiers == wxMOD_NONE;
  if (plainReturn && (grid_->isEditing() || grid_->isListShown())) {
    // The editor (or its list) takes its value first. Text typed and taken
    // by Return gives the keys back by itself (and keeps them, with the
    // text, when the text is refused); a list row's editor, and an option
    // picked from any open list, is told to.
    editEndedByReturn_ = true;
    const bool fromList = grid_->isListShown();
    event.Skip();
    if (fromList || !grid_->editsText()) CallAfter([this] { grid_->endEditing(); });
    return;
  }
  if (grid_->isListShown()) {
    event.Skip();  // the open list's own keys
    return;
  }
  if (key == WXK_F1 && modifiers == wxMOD_NONE) {
    showAbout();
  } else if ((key == WXK_F4 && modifiers == wxMOD_NONE) || (key == WXK_DOWN && modifiers == wxMOD_ALT)) {
    if (!grid_->openList()) event.Skip();
  } else if (key == WXK_TAB && (modifiers == wxMOD_NONE || modifiers == wxMOD_SHIFT) &&
             ui::toolkitQuirks().tabCycleOpenAtEnds &&
             FindFocus() == (modifiers == wxMOD_NONE ? static_cast<wxWindow*>(saveButton_) : chooser_)) {
    // The cycle closes where the toolkit would leave the window with no
    // focus at either end.
    (modifiers == wxMOD_NONE ? static_cast<wxWindow*>(chooser_) : saveButton_)->SetFocus();
  } else if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    // Only Save and the grid's own editing act on Return; there is no
    // default button.
    wxWindow* focus = FindFocus();
    if (grid_->contains(focus) && !grid_->isEditing() && modifiers == wxMOD_NONE) {
      if (!grid_->startEditing()) event.Skip();
    } else if (focus == saveButton_ || grid_->contains(focus)) {
      event.Skip();
    }
  } else {
    event.Skip();
  }
}

void COptionBytesDlg::buildGrid() {
  image_.reset(family_);
  showImage();
}

// The grid shows image_ as it is; its values are what is marked against.
void COptionBytesDlg::showImage() {
  history_->ClearCommands();
  if (const LayoutFamily* family = findFamily(family_))
    grid_->rebuild(build(*family, image_));
  else
    grid_->rebuild({});
  updateSaveTip();
}

void COptionBytesDlg::layoutGrid() {
  if (IsIconized()) return;
  const wxSize client = GetClientSize();
  if (client.x <= 10 || client.y <= 60) return;  // not laid out yet
  grid_->place(wxRect(5, 55, client.x - 10, client.y - 60));
}

void COptionBytesDlg::followChooser() {
  if (chooser_->GetSelection() != wxNOT_FOUND && chooser_->GetSelection() != shownRow_) onModelChanged();
}

void COptionBytesDlg::onModelChanged() {
  const int row = chooser_->GetSelection();
  if (row == wxNOT_FOUND) return;
  shownRow_ = row;
  family_ = McuCatalogue::entry(static_cast<std::size_t>(row)).family;
  // The opened file belongs to the model it was opened for.
  openedPath_.clear();
  show(noDocument());
  buildGrid();
  layoutGrid();
}

void COptionBytesDlg::show(DocumentShown shown) {
  shown_ = std::move(shown);
  SetTitle(wxString::FromUTF8(shown_.caption));
}

void COptionBytesDlg::selectModel(std::size_t row) {
  chooser_->SetSelection(static_cast<int>(row));
  onModelChanged();
}

OptionByteImage COptionBytesDlg::imageToSave() const {
  OptionByteImage image = image_;
  if (const LayoutFamily* family = findFamily(family_)) writeBack(*family, image, grid_->valueTexts());
  return image;
}

wxString COptionBytesDlg::bytesTip(const LayoutFamily& family, const OptionByteImage& image) {
  return wxString::FromUTF8(saveTip(family, image));
}

void COptionBytesDlg::updateSaveTip() {
  const LayoutFamily* family = findFamily(family_);
  if (saveButton_ && family) saveButton_->SetToolTip(bytesTip(*family, imageToSave()));
}

void COptionBytesDlg::restoreFocus(wxWindow* before) {
  if (before && before != this && IsDescendant(before) && before->IsShownOnScreen()) {
    if (FindFocus() != before) before->SetFocus();
  } else {
    chooser_->SetFocus();
  }
}

void COptionBytesDlg::openDropped(const std::vector<std::string>& paths) {
  const FocusKeeper keeper(this);
  if (paths.size() == 1) {
    openFile(paths[0]);
    return;
  }
  std::vector<std::string> names;
  for (const std::string& p : paths) names.push_back(fileName(p));
  reportError_(this, wxString::FromUTF8(dropRefusal(names)));
}

void COptionBytesDlg::open() {
  const std::optional<std::string> path = chooseOpenFile_(this, lastSaveFolder_);
  if (path) openFile(*path);
}

bool COptionBytesDlg::openFile(const std::string& path, bool followFile) {
  const FocusKeeper keeper(this);
  grid_->closeList();
  OptionFileContents contents;
  Status status = openableHere(path);
  if (status) status = ui::readWithProgress(this, path, fileName(path), contents);
  if (!status) {
    // Stopped with Cancel: nothing changes, and nothing needs saying.
    if (status.code() != Status::Code::Cancelled) reportError_(this, wxString::FromUTF8(unreadableText(status)));
    return false;
  }
  const OpenDecision decision =
      decideOpen(contents, static_cast<std::size_t>(std::max(chooser_->GetSelection(), 0)), followFile);
  if (decision.refusal) {
    reportError_(this, wxString::FromUTF8(refusedText(path, *decision.refusal)));
    return false;
  }
  const std::size_t row = decision.row;

  // From here on the file is shown; edits not saved are dropped, as a model
  // change drops them.
  const McuEntry& model = McuCatalogue::entry(row);
  const LayoutFamily& family = familyOf(model);
  chooser_->SetSelection(static_cast<int>(row));
  shownRow_ = static_cast<int>(row);
  family_ = model.family;
  image_ = blockOf(contents, family);
  showImage();
  layoutGrid();
  openedPath_ = path;
  lastSaveFolder_ = utf8Of(pathFromUtf8(path).parent_path());
  show(documentShown(fileName(path)));

  // What `korvex-ob read` would report, and the firmware beside the block,
  // in one message.
  if (const std::optional<OpenNotice> notice =
          openNotice(contents, family, image_, quotedPath(path), model.name, /*saveKeepsFirmware=*/true))
    notify_(this, wxString::FromUTF8(notice->text), notice->warning);
  return true;
}

bool COptionBytesDlg::save() {
  const FocusKeeper keeper(this);
  const LayoutFamily* family = findFamily(family_);
  if (!family) return false;
  // The text typed or the option picked in an open editor is what is saved;
  // text that is not taken (and said so) stops the Save.
  if (!grid_->commitEdit()) return false;
  image_ = imageToSave();

  const std::optional<SaveChoice> choice = chooseFile_(this, {lastSaveFolder_, shown_.name, shown_.type});
  if (!choice) return false;
  // The model of the rows shown (the grid's family), named as chosen.
  const int row = chooser_->GetSelection();
  const McuEntry* shownModel =
      row != wxNOT_FOUND && McuCatalogue::entry(static_cast<std::size_t>(row)).family == family_
          ? &McuCatalogue::entry(static_cast<std::size_t>(row))
          : nullptr;
  for (const McuEntry& e : McuCatalogue::entries())
    if (!shownModel && e.family == family_) shownModel = &e;
  const McuEntry& model = *shownModel;
  const SavePlan plan = planSave(choice->path, choice->type, model);
  const SaveTarget& target = plan.target;
  if (target.writer == SaveWriter::None) return false;
  // The dialog asked about the name it returned; the written name may differ.
  const bool askedAboutName = plan.askReplace;
  if (askedAboutName && !ask_(this, wxString::FromUTF8(replaceQuestion(target.path)))) return false;
  // The dialog confirmed replacing the file chosen, and another is written:
  // said before anything is written.
  std::error_code missing;
  const bool chosenExists = std::filesystem::exists(pathFromUtf8(choice->path), missing);
  const bool toldName =
      !askedAboutName && chosenExists && target.path != choice->path && !sameFile(choice->path, target.path);
  if (toldName && !ask_(this, wxString::FromUTF8(writtenNameQuestion(choice->path, target.path)))) return false;
  // Saving over a production file: its firmware is not dropped unasked.
  FirmwareChoice how = FirmwareChoice::OptionBytesOnly;
  if (plan.firmware > 0 || plan.held) {
    how = askFirmware_(this, plan.held ? binaryReplaceQuestion(target.path, *plan.held)
                                       : firmwareQuestion(target.path, plan.firmware));
    if (how == FirmwareChoice::Cancel) return false;
  }
  const Status status = carryOutSave(plan, how, model, image_.block());
  if (!status) {
    reportError_(this, wxString::FromUTF8(notSavedText(status.message())));
    return false;
  }
  grid_->takeAsSaved();
  lastSaveFolder_ = utf8Of(pathFromUtf8(target.path).parent_path());
  // The file saved is now the one shown, as after Open.
  show(documentShown(fileName(target.path)));
  // Saved, with something to know: the name written when it is not the one
  // given (unless the question above named it), the replaced file's owner
  // not kept.
  std::string told =
      askedAboutName || toldName ? "" : savedUnderAnotherName(fileName(choice->path), choice->type, shown_.name);
  if (!status.message().empty()) told += (told.empty() ? "" : "\n\n") + status.message();
  if (!told.empty()) notify_(this, wxString::FromUTF8(told), !status.message().empty());
  return true;
}

COptionBytesDlg::~COptionBytesDlg() = default;

bool COptionBytesDlg::undo() {
  if (!history_->CanUndo()) return false;
  history_->Undo();
  updateSaveTip();
  return true;
}

bool COptionBytesDlg::redo() {
  if (!history_->CanRedo()) return false;
  history_->Redo();
  updateSaveTip();
  return true;
}

std::string COptionBytesDlg::copyRow() {
  const LayoutFamily* family = findFamily(family_);
  const std::optional<std::size_t> row = grid_->selectedRow();
  if (!family || !row) return {};
  const std::string setting = ops::settingOf(familyRows(*family).fields[*row], imageToSave());
  if (wxTheClipboard->Open()) {
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(setting)));
    wxTheClipboard->Close();
  }
  return setting;
}

void COptionBytesDlg::showAbout() {
  CAboutDlg about(this);
  about.ShowModal();
}
