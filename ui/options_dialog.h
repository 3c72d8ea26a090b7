// The main dialog: model chooser, Save button and the option grid.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <wx/choice.h>
#include <wx/dialog.h>

#include "model/image.h"
#include "output/save.h"
#include "ui/option_grid.h"

class wxButton;
class wxFileDialog;

// The Save file chooser: titled "Save As", the two file types, starting in `folder`.
std::unique_ptr<wxFileDialog> makeSaveDialog(wxWindow* parent, const std::string& folder);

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
  // The file chooser starts in `folder` (empty: the platform's choice).
  using FileChooser = std::function<std::optional<SaveChoice>(wxWindow*, const std::string& folder)>;
  using Question = std::function<bool(wxWindow*, const wxString&)>;
  using ErrorReport = std::function<void(wxWindow*, const wxString&)>;

  explicit COptionBytesDlg(wxWindow* parent = nullptr);

  void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
  void setQuestion(Question ask) { ask_ = std::move(ask); }
  void setErrorReport(ErrorReport report) { reportError_ = std::move(report); }

  // What the handlers act on; public for tests and for the benchmarks.
  void onModelChanged();
  void save();
  void showAbout();

  CHcComboBox* chooser() const { return chooser_; }
  korvex::ui::OptionGrid& grid() { return *grid_; }
  korvex::FamilyCode family() const { return family_; }
  const korvex::OptionByteImage& image() const { return image_; }
  wxButton* saveButton() const { return saveButton_; }
  // The folder of the last successful Save of this run; the next Save starts there.
  const std::string& lastSaveFolder() const { return lastSaveFolder_; }

 private:
  void buildGrid();
  void layoutGrid();
  void fitToScreen();
  void onKey(wxKeyEvent& event);

  korvex::OptionByteImage image_;
  korvex::FamilyCode family_;
  CHcComboBox* chooser_ = nullptr;
  wxButton* saveButton_ = nullptr;
  korvex::ui::OptionGrid* grid_ = nullptr;
  FileChooser chooseFile_;
  Question ask_;
  ErrorReport reportError_;
  std::string lastSaveFolder_;

#ifdef __WXMSW__
  WXLRESULT MSWWindowProc(WXUINT message, WXWPARAM wParam, WXLPARAM lParam) override;
#endif
};
