// korvex_ob._core: the core for scripts' one entry, for the Python face in
// korvex_ob/__init__.py, which turns its JSON into Python values and its
// refusals into exceptions.
#include <pybind11/pybind11.h>

#include "script/api.h"

PYBIND11_MODULE(_core, module) {
  module.doc() = "The option-byte core's one entry: call(function, arguments_json) -> answer_json";
  module.def(
      "call",
      [](const std::string& function, const std::string& arguments) {
        std::string answer;
        {
          pybind11::gil_scoped_release unlocked;
          answer = korvex::script::call(function, arguments);
        }
        return answer;
      },
      pybind11::arg("function"), pybind11::arg("arguments"));
}
