#include "ui/open_progress.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/progdlg.h>
#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "model/text.h"
#include "output/app_texts.h"

namespace korvex::ui {

namespace {

// How long a reading may take before the progress box shows: a file opened
// in a blink should not flash a box.
constexpr auto kQuietTime = std::chrono::milliseconds(300);
constexpr int kSteps = 1000;

}  // namespace

Status readWithProgress(wxWindow* parent, const std::string& path, const std::string& name,
                        OptionFileContents& contents) {
  // Shared with the worker, which may outlive this call: after Cancel the
  // window does not wait for a reading stuck on a slow source.
  struct Reading {
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    OptionFileContents read;
    Status result = Status::ok();
  };
  auto reading = std::make_shared<Reading>();
  std::thread worker([reading, path] {
    reading->result = readOptionFile(path, reading->read, [&](std::uint64_t d, std::uint64_t t) {
      reading->done = d;
      reading->total = t;
      return !reading->cancel.load();
    });
    reading->finished = true;
    wxWakeUpIdle();
  });

  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<wxProgressDialog> box;
  while (!reading->finished.load()) {
    if (!box && std::chrono::steady_clock::now() - start > kQuietTime) {
      box = std::make_unique<wxProgressDialog>(kReadingTitle, wxString::FromUTF8(readingText(name)), kSteps, parent,
                                               wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME | wxPD_AUTO_HIDE);
    }
    if (box) {
      // Update and Pulse let the windows draw and the box take its input.
      const std::uint64_t size = reading->total.load();
      const bool goOn = size ? box->Update(static_cast<int>(reading->done.load() * (kSteps - 1) / size)) : box->Pulse();
      if (!goOn) {
        // The worker stops at its next piece and its result is dropped.
        reading->cancel = true;
        worker.detach();
        contents = OptionFileContents{};
        return Status::cancelled("opening " + quotedPath(name) + " was stopped");
      }
    } else if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
      // Before the box: draw, but take no input (it would reach the dialog
      // that is busy opening).
      loop->YieldFor(wxEVT_CATEGORY_UI);
    }
    wxMilliSleep(15);
  }
  worker.join();
  contents = std::move(reading->read);
  return reading->result;
}

}  // namespace korvex::ui
