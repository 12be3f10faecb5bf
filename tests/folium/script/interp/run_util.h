#pragma once
// Runs a script's main block; compile messages and run-time errors go into
// the output after what the script printed.

#include <string>
#include <string_view>

#include "folium/script/interp/interp.h"

namespace folium::script::interp::test {

inline std::string RunScript(const std::string& src, IncludeHandler include = {}) {
  auto r = Compile(src, "main", std::move(include));
  std::string out;
  for (const Message& m : r.program->Messages())
    if (m.kind == Message::Error) out += m.ToString() + "\n";
  if (!r.ok) return out;
  r.program->SetOutput([&](std::string_view s) { out += s; });
  try {
    r.program->RunMain();
  } catch (const EScriptError& e) {
    out += e.Message() + "\n";
  }
  return out;
}

}  // namespace folium::script::interp::test
