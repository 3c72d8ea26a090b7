#include "ui/options_dialog.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/fontenum.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include "model/catalogue.h"
#include "ui/about_dialog.h"
#include "ui/app_icon.h"
#include "korvex_version.h"

#ifdef __WXMSW__
#include <windows.h>
#endif

namespace {

using namespace korvex;

constexpr int kAboutCommand = 0x0010;

// Dialog units follow this font: a 9 pt fixed-pitch face, Consolas where the
// system has it. Only Windows ships Consolas; asking the font list elsewhere
// costs a noticeable part of the start-up for a face that is not there.
wxFont dialogFont() {
  wxFontInfo info(9);
  info.Family(wxFONTFAMILY_TELETYPE);
#ifdef __WXMSW__
  if (wxFontEnumerator::IsValidFacename("Consolas")) info.FaceName("Consolas");
#endif
  return wxFont(info);
}

wxRect dialogUnits(wxWindow* w, int x, int y, int width, int height) {
  return {w->ConvertDialogToPixels(wxPoint(x, y)), w->ConvertDialogToPixels(wxSize(width, height))};
}

std::optional<COptionBytesDlg::SaveChoice> askForFile(wxWindow* parent, const std::string& folder) {
  std::unique_ptr<wxFileDialog> dialog = makeSaveDialog(parent, folder);
  if (dialog->ShowModal() != wxID_OK) return std::nullopt;
  return COptionBytesDlg::SaveChoice{
      dialog->GetPath().utf8_string(),
      dialog->GetFilterIndex() == 1 ? SaveType::IntelHex : SaveType::Binary};
}

bool askYesNo(wxWindow* parent, const wxString& question) {
  return wxMessageBox(question, "KorvexOptionBytesConfig", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION,
                      parent) == wxYES;
}

void showError(wxWindow* parent, const wxString& message) {
  wxMessageBox(message, "KorvexOptionBytesConfig", wxOK | wxICON_ERROR, parent);
}

}  // namespace

std::unique_ptr<wxFileDialog> makeSaveDialog(wxWindow* parent, const std::string& folder) {
  auto dialog = std::make_unique<wxFileDialog>(parent, "Save As", wxString::FromUTF8(folder), wxEmptyString,
                                               "Bin File(*.bin)|*.bin|Hex File(*.hex)|*.hex",
                                               wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  dialog->SetFilterIndex(0);
  return dialog;
}

CHcComboBox::CHcComboBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxChoice(parent, id, pos, size) {
  // Not calling Skip() swallows the wheel turn.
  Bind(wxEVT_MOUSEWHEEL, [](wxMouseEvent&) {});
}

COptionBytesDlg::COptionBytesDlg(wxWindow* parent)
    : wxDialog(), family_(kDefaultFamily), chooseFile_(askForFile), ask_(askYesNo),
      reportError_(showError) {
  Create(parent, wxID_ANY, "KorvexOptionBytesConfig V" KORVEX_VERSION, wxDefaultPosition, wxDefaultSize,
         wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX);
  SetFont(dialogFont());
  SetClientSize(ConvertDialogToPixels(wxSize(273, 318)));
  SetIcons(ui::appIcons());

  // The grid exists, showing the default family, before the chooser is filled.
  grid_ = new ui::OptionGrid(this);
  buildGrid();

  const wxRect label = dialogUnits(this, 6, 7, 18, 13);
  const wxRect chooser = dialogUnits(this, 28, 7, 59, 13);
  const wxRect saveRect = dialogUnits(this, 233, 7, 37, 15);
  chooser_ = new CHcComboBox(this, 1000, chooser.GetPosition(), wxSize(chooser.width, -1));
  // The label is centred on the chooser's row, whatever height the platform gives it.
  auto* text = new wxStaticText(this, wxID_ANY, "MCU: ", label.GetPosition(), label.GetSize(),
                                wxST_NO_AUTORESIZE);
  text->SetPosition({label.x, chooser.y + (chooser_->GetSize().y - text->GetBestSize().y) / 2});
  saveButton_ = new wxButton(this, 1019, "Save", saveRect.GetPosition(), saveRect.GetSize());

  // Catalogue order, not sorted; selecting from code raises no change event.
  for (const McuEntry& entry : McuCatalogue::entries()) chooser_->Append(wxString::FromUTF8(entry.name.data(), entry.name.size()));
  chooser_->SetSelection(static_cast<int>(kDefaultModelRow));

  chooser_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { onModelChanged(); });
  saveButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { save(); });

  // Tab goes chooser -> grid -> Save, and the chooser has the focus first.
  chooser_->MoveBeforeInTabOrder(grid_->control());
  saveButton_->MoveAfterInTabOrder(grid_->control());
  text->MoveBeforeInTabOrder(chooser_);
  // Once shown: showing the dialog gives the focus to a child of its own choice.
  CallAfter([this] { chooser_->SetFocus(); });

  Bind(wxEVT_CHAR_HOOK, &COptionBytesDlg::onKey, this);
  // Whatever closes the window, an open list goes first: destroying a row
  // editor while its list is up makes the list measure a dying control.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    grid_->closeList();
    event.Skip();
  });
  Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
    wxMenu menu;
    menu.Append(kAboutCommand, "&About KorvexOptionBytesConfig...");
    menu.Bind(wxEVT_MENU, [this](wxCommandEvent&) { showAbout(); }, kAboutCommand);
    PopupMenu(&menu);
  });
#ifdef __WXMSW__
  if (HMENU system = ::GetSystemMenu(GetHWND(), FALSE)) {
    ::AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(system, MF_STRING, kAboutCommand, L"&About KorvexOptionBytesConfig...");
  }
#endif
  fitToScreen();
  layoutGrid();
}

// The design size where it fits; on a small or high-DPI screen the dialog
// shrinks to the work area and the grid scrolls, so Save stays reachable.
void COptionBytesDlg::fitToScreen() {
  const int display = wxDisplay::GetFromWindow(this);
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
  const wxSize size = GetSize();
  const wxSize fitted(std::min(size.x, area.width), std::min(size.y, area.height));
  if (fitted != size) SetSize(fitted);
  Centre();
  wxPoint at = GetPosition();
  at.x = std::clamp(at.x, area.x, area.GetRight() - fitted.x + 1);
  at.y = std::clamp(at.y, area.y, area.GetBottom() - fitted.y + 1);
  if (at != GetPosition()) Move(at);
}

// Keys the dialog sees before the focused control does. A row being edited
// keeps its keys: Escape there ends the edit (an open list closes, typed text
// is dropped), never the app.
void COptionBytesDlg::onKey(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const int modifiers = event.GetModifiers();
  if (key == WXK_ESCAPE && modifiers == wxMOD_NONE) {
    if (grid_->closeList()) return;
    if (grid_->isEditing()) {
      event.Skip();
      return;
    }
    Close();  // the cancel path, as the close box
    return;
  }
  if (key == 'S' && modifiers == wxMOD_CONTROL) {
    grid_->closeList();  // as a click on Save would; the value shown is kept
    save();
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
             FindFocus() == (modifiers == wxMOD_NONE ? static_cast<wxWindow*>(saveButton_) : chooser_)) {
    // The cycle closes: GTK would leave the window with no focus at either end.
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

#ifdef __WXMSW__
WXLRESULT COptionBytesDlg::MSWWindowProc(WXUINT message, WXWPARAM wParam, WXLPARAM lParam) {
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == kAboutCommand) {
    showAbout();
    return 0;
  }
  return wxDialog::MSWWindowProc(message, wParam, lParam);
}
#endif

void COptionBytesDlg::buildGrid() {
  image_.reset(family_);
  if (const LayoutFamily* family = findFamily(family_)) grid_->rebuild(build(*family, image_));
  else grid_->rebuild({});
}

void COptionBytesDlg::layoutGrid() {
  if (IsIconized()) return;
  const wxSize client = GetClientSize();
  grid_->place(wxRect(5, 55, client.x - 10, client.y - 60));
}

void COptionBytesDlg::onModelChanged() {
  const int row = chooser_->GetSelection();
  if (row == wxNOT_FOUND) return;
  family_ = McuCatalogue::entry(static_cast<std::size_t>(row)).family;
  buildGrid();
  layoutGrid();
}

void COptionBytesDlg::save() {
  const LayoutFamily* family = findFamily(family_);
  if (!family) return;
  // The text typed or the option picked in an open editor is what is saved.
  grid_->commitEdit();
  writeBack(*family, image_, grid_->valueTexts());

  const std::optional<SaveChoice> choice = chooseFile_(this, lastSaveFolder_);
  if (!choice) return;
  const SaveTarget target = saveTarget(choice->path, choice->type);
  if (target.writer == SaveWriter::None) return;
  // The dialog asked about the name it returned; the written name may differ.
  std::error_code ignored;
  if (target.path != choice->path && std::filesystem::exists(target.path, ignored) &&
      !ask_(this, wxString::FromUTF8("'" + target.path + "' already exists.\nDo you want to replace it?")))
    return;
  const Status status = saveImage(target, image_.block(), image_.base);
  if (!status) {
    reportError_(this, wxString::FromUTF8("The option bytes were not saved.\n\n" + status.message()));
    return;
  }
  lastSaveFolder_ = std::filesystem::path(target.path).parent_path().string();
}

void COptionBytesDlg::showAbout() {
  CAboutDlg about(this);
  about.ShowModal();
}
