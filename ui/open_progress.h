// Reading a file to open without freezing the window: a large production
// file or a slow disk takes seconds.
#pragma once

#include <string>

#include "model/status.h"
#include "output/option_reader_file.h"

class wxWindow;

namespace korvex::ui {

// Reads `path` (readOptionFile) on a worker thread; `name` is the file as
// the user knows it. The windows stay drawn
// meanwhile; when the reading takes longer than a moment, a progress box
// with Cancel comes up over `parent` and holds the input until it ends.
// Cancel stops the reading: the result is then Cancelled and `contents`
// empty, whatever the reading found.
Status readWithProgress(wxWindow* parent, const std::string& path, const std::string& name,
                        OptionFileContents& contents);

}  // namespace korvex::ui
