// Reading the declaration permit (body line 1 of a 202 reply): a permit of
// n reports laid out with line breaks and tabs, and a reply nested n deep
// inside one report's message, which the reader refuses at its depth limit.

#include <benchmark/benchmark.h>

#include <string>

#include "tax/declare/U_NetCall.h"

namespace {

std::string WidePermit(int reports) {
  std::string text = "<R>\r\n";
  for (int i = 0; i < reports; ++i)
    text += "\t<I>\r\n\t\t<id>R" + std::to_string(i) + "</id>\r\n\t\t<Code>0</Code>\r\n\t\t<Message>ok</Message>\r\n\t</I>\r\n";
  return text + "</R>";
}

std::string DeepPermit(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<n" + std::to_string(i) + ">";
    close = "</n" + std::to_string(i) + ">" + close;
  }
  return "<R><I><id>ZZS</id><Code>0</Code><Message>" + open + "x" + close + "</Message></I></R>";
}

// The reader's verdict, lines and error text must be the expected ones.
void Read(benchmark::State& state, const std::string& body, bool expected, const std::string& expectedMessage) {
  std::string message, error;
  bool permitted = !expected;
  for (auto _ : state) {
    std::string lines, text;  // fresh each time, as a caller's are
    permitted = tax::ReadPermitText(body, lines, text, nullptr, "201305");
    message.swap(lines);
    error.swap(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
  if (permitted != expected || message != expectedMessage || !error.empty())
    state.SkipWithError(("unexpected reading: " + message.substr(0, 200) + " " + error).c_str());
}

// A line per report, each with its message: the reports are unknown here,
// so each goes by its id.
void BM_PermitOfManyReports(benchmark::State& state) {
  const int reports = static_cast<int>(state.range(0));
  std::string lines;
  for (int i = 0; i < reports; ++i) lines += "\"R" + std::to_string(i) + "\"的检查结果：ok\r";
  Read(state, WidePermit(reports), true, lines);
}
BENCHMARK(BM_PermitOfManyReports)->Arg(10)->Arg(1000)->Arg(20000)->UseRealTime();

void BM_PermitNestedDeep(benchmark::State& state) {
  Read(state, DeepPermit(static_cast<int>(state.range(0))), false, "(TTextNode.InitText)节点嵌套层次过深");
}
BENCHMARK(BM_PermitNestedDeep)->Arg(5000)->Arg(20000)->Arg(50000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
