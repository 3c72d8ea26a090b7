// The GUI tests' fixture: one main dialog per test, shown on the display,
// with its modal boxes answered through the dialog's seams, and helpers that
// drive it with real X input (pointer and keyboard through XTest).
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/propgrid/editors.h>
#include <wx/propgrid/props.h>
#include <wx/stattext.h>
#include <wx/textentry.h>
#include <wx/utils.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/fields.h"
#include "model/value_tables.h"
#include "ops/option_data.h"
#include "output/file_output.h"
#include "output/option_reader_file.h"
#include "tests/test_util.h"
#include "tests/x11_input.h"
#include "ui/options_dialog.h"

namespace korvex::test {

// A file the app saved (.bin or .hex), read as every reader reads it.
inline Status loadSaved(const std::string& path, const McuEntry& model, ops::LoadedImage& loaded) {
  OptionFileContents contents;
  if (Status s = readOptionFile(path, contents); !s) return s;
  loaded = {};
  ops::takeBlock(contents, model, loaded);
  return Status::ok();
}

namespace fs = std::filesystem;

// Lets wx handle what is pending until `done` holds, or the deadline passes.
template <typename Condition>
bool pumpUntil(Condition done, int ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  return true;
}

inline void pump(int ms = 100) {
  pumpUntil([] { return false; }, ms);
}

// Returns once every X event sent to the app so far (real input, exposes,
// focus changes) has been handled, with what wx posted in turn: the point a
// test may look at the result of its input. The timeout only matters when
// something is broken.
inline void settle() {
  const auto once = [] {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  };
  ASSERT_TRUE(waitForInputHandled(
      [&] {
        once();
        wxMilliSleep(1);
      },
      20000))
      << "the app did not handle its input within 20 s";
  once();
}

class Gui : public testing::Test {
 protected:
  void SetUp() override { openDialog(); }
  // A new main dialog, shown, with the modal boxes answered by the test.
  void openDialog() {
    dialog_ = new COptionBytesDlg();
    dialog_->setFileChooser([this](wxWindow*, const SaveProposal& proposal) {
      ++chooserCalls_;
      folders_.push_back(proposal.folder);
      proposals_.push_back(proposal);
      return choice_;
    });
    dialog_->setOpenChooser([this](wxWindow*, const std::string& folder) {
      openFolders_.push_back(folder);
      return openChoice_;
    });
    dialog_->setNotice([this](wxWindow*, const wxString& n, bool warning) {
      notices_.push_back(n.utf8_string());
      warnings_.push_back(warning);
    });
    dialog_->setQuestion([this](wxWindow*, const wxString& q) {
      questions_.push_back(q.utf8_string());
      return answer_;
    });
    dialog_->setFirmwareQuestion([this](wxWindow*, const FirmwareQuestion& q) {
      firmwareQuestions_.push_back(q.text);
      return firmwareAnswer_;
    });
    dialog_->setErrorReport([this](wxWindow*, const wxString& e) { errors_.push_back(e.utf8_string()); });
    dialog_->setCloseQuestion([this](wxWindow*, const CloseQuestion& q) {
      closeQuestions_.push_back(q.text);
      return closeAnswer_;
    });
    dialog_->Show();
    ASSERT_TRUE(pumpUntil([this] { return dialog_->IsShownOnScreen(); }));
    settle();
  }
  void TearDown() override {
    if (dialog_) {
      grid().closeList();
      dialog_->Destroy();
    }
    pump(20);
    if (!mounted_.empty()) ::umount(mounted_.c_str());
  }

  // As the user does it: the chooser's selection changes, then its event.
  void chooseModel(std::size_t row) {
    dialog_->chooser()->SetSelection(static_cast<int>(row));
    wxCommandEvent event(wxEVT_CHOICE, dialog_->chooser()->GetId());
    event.SetEventObject(dialog_->chooser());
    event.SetInt(static_cast<int>(row));
    dialog_->chooser()->ProcessWindowEvent(event);
  }
  std::size_t position(const std::string& name) {
    for (std::size_t i = 0; i < grid().fieldCount(); ++i)
      if (grid().item(i)->GetName().utf8_string() == name) return i;
    ADD_FAILURE() << "no row " << name;
    return 0;
  }
  // Picks an option (by text) as the drop-down list would.
  void pick(const std::string& name, const std::string& option) {
    wxPGProperty* p = grid().item(position(name));
    wxVariant value;
    if (dynamic_cast<wxEditEnumProperty*>(p)) {
      value = wxString::FromUTF8(option);
    } else {
      const int index = p->GetChoices().GetLabels().Index(wxString::FromUTF8(option), true);
      ASSERT_NE(index, wxNOT_FOUND) << option;
      value = static_cast<long>(index);
    }
    ASSERT_TRUE(grid().control()->GetGrid()->ChangePropertyValue(p, value));
    settle();
  }
  std::string saveAs(const std::string& name, SaveType type) {
    choice_ = COptionBytesDlg::SaveChoice{(dir_ / name).string(), type};
    dialog_->save();
    return (dir_ / name).string();
  }
  static std::string contents(const fs::path& p) {
    std::string s;
    if (!readWholeFile(p, s)) return "<missing>";
    return s;
  }
  ui::OptionGrid& grid() { return dialog_->grid(); }
  wxPropertyGrid* inner() { return grid().control()->GetGrid(); }
  bool anyMarked() {
    for (std::size_t i = 0; i < grid().fieldCount(); ++i)
      if (grid().isMarked(i)) return true;
    for (std::size_t g = 0; g < grid().groupCount(); ++g)
      if (grid().isGroupMarked(g)) return true;
    return false;
  }

  // The title line of the description box below the rows.
  std::string describedRow() {
    for (wxWindow* child : grid().control()->GetChildren())
      if (auto* text = dynamic_cast<wxStaticText*>(child)) return text->GetLabel().utf8_string();
    ADD_FAILURE() << "no description box";
    return {};
  }

  // --- Real input ---------------------------------------------------------

  // The X focus on the dialog, as a window manager gives it on a click.
  void focusDialog() {
    const wxRect r = dialog_->GetScreenRect();
    ASSERT_TRUE(focusWindowAt(r.x + r.width / 2, r.y + r.height / 2));
    ASSERT_TRUE(pumpUntil([this] { return dialog_->IsActive() && wxWindow::FindFocus(); }))
        << "the dialog did not get the keyboard focus";
    // The focus events themselves handled too (the dialog hands the focus
    // to its last focused control on them), as a window manager's focus
    // comes before the click that asked for it.
    settle();
  }
  // Screen point inside a row's value cell (x from its left edge).
  wxPoint valueCell(const std::string& name, int x = 40) {
    wxPGProperty* p = grid().item(position(name));
    inner()->EnsureVisible(p);
    settle();
    const wxRect rect = inner()->GetPropertyRect(p, p);  // virtual (scrolled) coordinates
    const wxPoint at =
        inner()->CalcScrolledPosition(wxPoint(inner()->GetSplitterPosition() + x, rect.y + rect.height / 2));
    return inner()->ClientToScreen(at);
  }
  wxPoint nameCell(const std::string& name) {
    wxPGProperty* p = grid().item(position(name));
    inner()->EnsureVisible(p);
    settle();
    const wxRect rect = inner()->GetPropertyRect(p, p);
    return inner()->ClientToScreen(inner()->CalcScrolledPosition(wxPoint(20, rect.y + rect.height / 2)));
  }
  void clickAt(wxPoint at, int button = 1) {
    ASSERT_TRUE(click(at.x, at.y, button));
    settle();
  }
  void key(const std::string& keysym, std::initializer_list<const char*> modifiers = {}) {
    ASSERT_TRUE(pressKey(keysym, modifiers)) << keysym;
    settle();
  }
  void type(const std::string& text) {
    ASSERT_TRUE(typeText(text)) << text;
    settle();
  }
  // Clicks a row's value until its editor has the keyboard. The point is
  // worked out from the grid's model, and GTK moves rows and editors at the
  // ticks of its frame clock, which settle() does not wait for: right after
  // a scroll or a rebuild a click can land where the row is about to be
  // drawn, not where it is. So after each click the test waits for the
  // editor to take the keyboard (up to a second: on a loaded machine the
  // frame clock lags), and clicks again when it has not (up to six times),
  // as a person who sees the row does.
  void startEditing(const std::string& name) {
    wxPGProperty* wanted = grid().item(position(name));
    const auto editing = [&] { return grid().isEditing() && inner()->GetSelection() == wanted; };
    for (int attempt = 0; attempt < 6 && !editing(); ++attempt) {
      clickAt(valueCell(name));
      settle();
      pumpUntil(editing, 1000);
    }
    ASSERT_TRUE(editing()) << "no editor for " << name << " after six clicks on its value: selected row "
                           << (inner()->GetSelection() ? inner()->GetSelection()->GetName().utf8_string() : "none")
                           << ", editor " << (inner()->GetEditorControl() ? "made" : "none") << ", list "
                           << (grid().isListShown() ? "open" : "closed") << ", dialog "
                           << (dialog_->IsActive() ? "active" : "not active") << ", focus on "
                           << (wxWindow::FindFocus()
                                   ? wxString(wxWindow::FindFocus()->GetClassInfo()->GetClassName()).utf8_string()
                                   : std::string("nothing"));
  }
  // The text in the editor that has the keyboard, if one has it.
  static std::optional<std::string> editorText() {
    const auto* entry = dynamic_cast<wxTextEntry*>(wxWindow::FindFocus());
    if (!entry) return std::nullopt;
    return entry->GetValue().utf8_string();
  }
  // Puts `text` on the clipboard, then Ctrl+A, Ctrl+V in the row's editor
  // (opened by a click on its value). The paste comes through the X server
  // (a round trip settle() does not cover): this waits for it to land.
  void pasteInto(const std::string& row, const std::string& text) {
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
    wxTheClipboard->Close();
    startEditing(row);
    key("a", {"ctrl"});
    key("v", {"ctrl"});
    ASSERT_TRUE(pumpUntil([&] { return editorText() == text; }))
        << "the pasted text did not arrive in " << row << " (editor shows '" << editorText().value_or("<no editor>")
        << "')";
  }
  // Selects all typed text in the open editor and types over it.
  void typeOver(const std::string& text) {
    key("a", {"ctrl"});
    type(text);
  }
  void clickSave(const std::string& name, SaveType type) {
    choice_ = COptionBytesDlg::SaveChoice{(dir_ / name).string(), type};
    const int before = chooserCalls_;
    const wxButton* save = dialog_->saveButton();
    clickAt(save->GetScreenPosition() + wxPoint(save->GetSize().x / 2, save->GetSize().y / 2));
    ASSERT_TRUE(pumpUntil([&] { return chooserCalls_ > before; })) << "Save did not run";
    settle();
  }

  // The saved file, decoded as `korvex-ob show --in` decodes it, against the
  // grid: the same text in every row; for a write-protection row, the same
  // protection (any text but the unprotected entry protects).
  void expectFileShowsTheGrid(const std::string& path) {
    const McuEntry& model = McuCatalogue::entry(static_cast<std::size_t>(dialog_->chooser()->GetSelection()));
    ops::LoadedImage loaded;
    const Status status = loadSaved(path, model, loaded);
    ASSERT_TRUE(status) << status.message();
    EXPECT_TRUE(loaded.problems.empty()) << loaded.problems.front();
    std::vector<std::string> decoded;
    for (const auto& g : build(*findFamily(model.family), loaded.image))
      for (const auto& f : g.fields) decoded.push_back(f.value);
    const std::vector<std::string> shown = grid().valueTexts();
    ASSERT_EQ(decoded.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const std::string name = grid().item(i)->GetName().utf8_string();
      if (name.rfind("WRP[", 0) == 0) {
        EXPECT_EQ(decoded[i] == WrpTable[1], shown[i] == WrpTable[1])
            << name << ": grid '" << shown[i] << "', file '" << decoded[i] << "'";
      } else {
        EXPECT_EQ(decoded[i], shown[i]) << name;
      }
    }
  }

  COptionBytesDlg* dialog_ = nullptr;
  std::optional<COptionBytesDlg::SaveChoice> choice_;
  int chooserCalls_ = 0;
  bool answer_ = true;
  FirmwareChoice firmwareAnswer_ = FirmwareChoice::Keep;
  std::vector<std::string> firmwareQuestions_;
  // Closing with changes: the tests that close the app mean to drop them.
  CloseChoice closeAnswer_ = CloseChoice::Discard;
  std::vector<std::string> closeQuestions_;
  std::vector<std::string> questions_, errors_, folders_, notices_, openFolders_;
  std::vector<bool> warnings_;
  std::vector<SaveProposal> proposals_;
  std::optional<std::string> openChoice_;  // what the Open chooser answers
  ScratchDir scratch_{"korvex-gui-"};
  const fs::path& dir_ = scratch_.path();
  fs::path mounted_;
};

}  // namespace korvex::test
