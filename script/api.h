// The core for scripts: what the Python module and the npm package offer,
// as one entry that takes a function's name and its arguments as a JSON
// object and answers JSON. Everything works on bytes in memory (an
// option-byte block, or a whole .bin or .hex file's bytes) and never
// touches a file; every answer is the one
// korvex-ob gives for the same input, from the same code.
//
//   models {}                               korvex-ob models --json
//   show {model, bytes?}                    show --json: the defaults, or the block given
//   check {model, bytes}                    {"findings": [...]}, as read reports them
//   encode {model, settings?, bytes?, acceptFindings?}
//                                           {"bytes"}: the settings ("NAME=VALUE" texts,
//                                           or an object of names and values, as --set
//                                           takes them) over the defaults or the block,
//                                           complements anew, as write encodes
//   write {model, format: "bin"|"hex", settings?, bytes?, acceptFindings?}
//                                           {"data"}: the file write writes of
//                                           what encode makes
//   read {model, data, format}              {"bytes", "findings", "notes"}: the file's
//                                           block (a production HEX file's too)
//   preset {model, text}                   {"bytes", "findings", "disagreements"}: a
//                                           preset (show --json's text, edited) read
//                                           as every command reads one
//   merge {model, data, bytes}              {"data"}: the HEX file with its block
//                                           replaced, every other byte and record kept
//   changes {model, bytes, base?}           changes --json's "changes" and "otherBytes"
//   diff {model, a, b}                      the same without the consequences
//   schema {model?, policy?}                schema [MODEL] [--policy]
//   checkPolicy {model, bytes, policy}      {"meets", "failed", "lines"}: check --policy,
//                                           the policy as an object or its JSON text
//
// The answer is {"result": ...}, or {"error": message, "exit": 2} for an
// input korvex-ob refuses with exit status 2 (a wrong model, setting,
// block or policy), its message as korvex-ob words it.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/byte_sink.h"
#include "output/byte_source.h"

namespace korvex::script {

std::string call(std::string_view function, std::string_view arguments);

// The same with bytes beside the JSON, never inside it (a module's way, at
// the speed of korvex-ob): an argument {"$bytes": N} stands for inputs[N],
// which must outlive the call; in the answer, {"$bytes": N} stands for
// outputs[N]. call() takes and gives bytes as JSON arrays of numbers.
struct Reply {
  std::string json;
  std::vector<std::string> outputs;
};
Reply callWithBytes(std::string_view function, std::string_view arguments, std::span<const std::string_view> inputs);

// The same with bytes that stay outside the core's memory until asked for
// (a module whose core is WebAssembly): each input is a source of a known
// size read in pieces, maybe twice; and a file the answer makes (merge's)
// goes out as it is made, to the sink `stream(N, expected)` gives for
// outputs[N] (about `expected` bytes), which is then left empty. Another
// answer's bytes, and all of them when `stream` is empty, are kept in
// outputs. A refusal after some bytes went out says so: drop them.
using OutputStream = std::function<ByteSink&(std::size_t index, std::size_t expected)>;
Reply callWithSources(std::string_view function, std::string_view arguments, std::span<const ByteSource> inputs,
                      const OutputStream& stream);

}  // namespace korvex::script
