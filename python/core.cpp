// korvex_ob._core: the core for scripts' entry, for the Python face in
// korvex_ob/__init__.py, which turns its JSON into Python values and its
// refusals into exceptions. Bytes cross as bytes: each input through the
// buffer protocol (bytes, bytearray, a contiguous memoryview), read in
// place while the GIL is released; each output as bytes.
#include <Python.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <string_view>
#include <vector>

#include "korvex_version.h"
#include "script/api.h"

namespace py = pybind11;

namespace {

// A contiguous view of a bytes-like object, let go with the holder.
class View {
 public:
  explicit View(const py::handle& object) {
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  }
  View(View&& other) noexcept : view_(other.view_) { other.view_.obj = nullptr; }
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  View& operator=(View&&) = delete;
  ~View() {
    if (view_.obj) PyBuffer_Release(&view_);
  }
  std::string_view bytes() const { return {static_cast<const char*>(view_.buf), static_cast<std::size_t>(view_.len)}; }

 private:
  Py_buffer view_{};
};

}  // namespace

PYBIND11_MODULE(_core, module) {
  module.doc() = "The option-byte core's one entry: call(function, arguments_json, inputs) -> (answer_json, outputs)";
  module.attr("version") = KORVEX_BUILD_VERSION;
  module.def(
      "call",
      [](const std::string& function, const std::string& arguments, const py::list& inputs) {
        std::vector<View> views;
        std::vector<std::string_view> bytes;
        views.reserve(inputs.size());
        for (const py::handle item : inputs) bytes.push_back(views.emplace_back(item).bytes());
        korvex::script::Reply reply;
        {
          py::gil_scoped_release unlocked;
          reply = korvex::script::callWithBytes(function, arguments, bytes);
        }
        py::list outputs;
        for (std::string& output : reply.outputs) {
          outputs.append(py::bytes(output));
          std::string().swap(output);  // one copy at a time
        }
        return py::make_tuple(reply.json, outputs);
      },
      py::arg("function"), py::arg("arguments"), py::arg("inputs"));
}
