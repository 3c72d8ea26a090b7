// The npm package's way into the core for scripts: script/api.h's call, as
// a C function for WebAssembly. The answer stays valid until the next call.
#include <emscripten/emscripten.h>

#include <string>

#include "script/api.h"

extern "C" EMSCRIPTEN_KEEPALIVE const char* kvx_script_call(const char* function, const char* arguments) {
  static std::string answer;
  answer = korvex::script::call(function ? function : "", arguments ? arguments : "");
  return answer.c_str();
}
