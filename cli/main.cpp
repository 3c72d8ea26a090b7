#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/app.h"
#include "cli/console.h"
#include "cli/fd_stream.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  korvex::cli::prepareStandardStreams();
  int result;
  {
    korvex::cli::FdStreamBuf buffer(STDOUT_FILENO);
    std::ostream out(&buffer);
    result = korvex::cli::run(korvex::cli::utf8Arguments(argc, argv), out, std::cerr);
  }
  // Some file systems report a failed write only when the file is closed.
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF && result != 2) {
    std::cerr << "korvex-ob: cannot write to standard output: " << std::strerror(errno) << "\n";
    result = 2;
  }
  return result;
}
