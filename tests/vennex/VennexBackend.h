/*
 * Gives the vennex tests one interface to the units, with two implementations and the fakes that
 * stand in for the report program. LibBackend forwards each call to a TVennexLib loaded from
 * VENNEX_LIB_DIR; TaxBackend forwards to the vennex free functions with TaxModule(). FakeHost
 * answers the export callbacks from its maps and records cell requests, and CellSink records what
 * an import sets. The lambdas from FakeHost::Callbacks() and CellSink::Fn() capture this, so each
 * host or sink must outlive every exporter or import call that uses them.
 */
#pragma once
// The two ways to reach the units: libvennex.so through the host's loader,
// and Tax's compiled-in copy. Every test of this folder runs through both.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/xml/XmlDocument.h"
#include "vennex/U_Importer.h"
#include "vennex/U_XmlWriter.h"
#include "vennex/VennexLoader.h"

namespace vennex_test {

using namespace vennex;

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool IsLibrary() const = 0;
  // std::nullopt passes no parameter list, so placeholders stay unfilled.
  virtual void InitExporter(std::optional<std::string> params, TExportCallbacks cb) = 0;
  virtual void BuildXml(platform::XmlDocument& doc, const std::string& names) = 0;
  // Library only; Tax's copy has no null-node removal.
  virtual void DeleteXmlNullNode(platform::XmlDocument& doc) = 0;
  virtual bool ImportData(const std::string& dir, const std::string& file, const std::string& templ,
                          TSetCellData set, const std::string& node) = 0;
  virtual bool ImportData2(const std::string& dir, const std::string& templ, platform::XmlDocument& data,
                           TSetCellData set, const std::string& node) = 0;
};

class LibBackend : public Backend {
 public:
  // Loads the library in the constructor; a missing library or export makes it throw
  // rtl::Exception.
  LibBackend() : FLib(VENNEX_LIB_DIR) {}
  bool IsLibrary() const override { return true; }
  void InitExporter(std::optional<std::string> params, TExportCallbacks cb) override {
    FLib.InitExporter(std::move(params), std::move(cb));
  }
  void BuildXml(platform::XmlDocument& doc, const std::string& names) override { FLib.BuildXml(doc, names); }
  void DeleteXmlNullNode(platform::XmlDocument& doc) override { FLib.DeleteXmlNullNode(doc); }
  bool ImportData(const std::string& dir, const std::string& file, const std::string& templ, TSetCellData set,
                  const std::string& node) override {
    return FLib.ImportData(dir, file, templ, std::move(set), node);
  }
  bool ImportData2(const std::string& dir, const std::string& templ, platform::XmlDocument& data, TSetCellData set,
                   const std::string& node) override {
    return FLib.ImportData2(dir, templ, data, std::move(set), node);
  }
  // Gives tests direct access to the loader beyond the Backend calls.
  TVennexLib& Lib() { return FLib; }

 private:
  TVennexLib FLib;
};

class TaxBackend : public Backend {
 public:
  bool IsLibrary() const override { return false; }
  void InitExporter(std::optional<std::string> params, TExportCallbacks cb) override {
    vennex::InitExporter(TaxModule(), std::move(params), std::move(cb));
  }
  void BuildXml(platform::XmlDocument& doc, const std::string& names) override {
    vennex::BuildXml(TaxModule(), doc, names);
  }
  void DeleteXmlNullNode(platform::XmlDocument&) override {}
  bool ImportData(const std::string& dir, const std::string& file, const std::string& templ, TSetCellData set,
                  const std::string& node) override {
    return vennex::ImportData(TaxModule(), dir, file, templ, std::move(set), node);
  }
  bool ImportData2(const std::string& dir, const std::string& templ, platform::XmlDocument& data, TSetCellData set,
                   const std::string& node) override {
    return vennex::ImportData2(TaxModule(), dir, templ, data, std::move(set), node);
  }
};

// Any kind other than "lib" gives the compiled-in copy.
inline std::unique_ptr<Backend> MakeBackend(const std::string& kind) {
  if (kind == "lib") return std::make_unique<LibBackend>();
  return std::make_unique<TaxBackend>();
}

// A report instance as the host sees it: cells by id ("C5") or id and row
// ("B1#0"), row counts by area, code table HY.
struct FakeHost {
  std::map<std::string, std::string> cells;
  std::map<int, int> areas;
  std::map<std::string, int> linkAreas;  // "LINK2:A1#3"
  std::map<std::string, std::string> djCells;
  // Used only in the reply for M1, which lets repeated builds tell their instances apart.
  int instance = 1;
  // Every GetCellData call is appended, misses included, in call order.
  std::vector<std::string> asked;  // cell requests, "B1#2"

  TExportCallbacks Callbacks() {
    TExportCallbacks cb;
    // A negative row means a single cell, keyed by id alone; otherwise the key is "id#row", and a
    // missing key answers an empty string.
    cb.GetCellData = [this](const std::string& id, int32_t row) {
      std::string key = row < 0 ? id : id + "#" + std::to_string(row);
      asked.push_back(key);
      // M1 is answered before the map lookup, so a cell entry for it would be ignored.
      if (id == "M1") return std::string("实例") + std::to_string(instance);
      auto it = cells.find(key);
      return it == cells.end() ? std::string() : it->second;
    };
    // The row is ignored; DJ cells are looked up by id only.
    cb.GetDJCellData = [this](const std::string& id, int32_t) {
      auto it = djCells.find(id);
      return it == djCells.end() ? std::string() : it->second;
    };
    // An unknown area gives a default TVarRowInfo.
    cb.GetVarrowInfo = [this](int32_t area) {
      TVarRowInfo info;
      if (auto it = areas.find(area); it != areas.end()) info.nVarCount = it->second;
      return info;
    };
    cb.GetLinkVarrowInfo = [this](const std::string& link, int32_t area) {
      TVarRowInfo info;
      if (auto it = linkAreas.find(link + "#" + std::to_string(area)); it != linkAreas.end())
        info.nVarCount = it->second;
      return info;
    };
    // Only table HY is known: the GetName type maps "01" to 农业, any other type maps 农业 back to
    // "01", and everything else answers an empty string.
    cb.CodeKeyNameConvert = [](int32_t type, const std::string& table, const std::string& text) {
      if (table != "HY") return std::string();
      if (type == C_nCodeConvertType_GetName) return text == "01" ? std::string("农业") : std::string();
      return text == "农业" ? std::string("01") : std::string();
    };
    return cb;
  }
};

// Collects what an import hands to the host.
struct CellSink {
  // Every call in order, duplicates kept, while values keeps only the last value per id and row.
  std::vector<std::string> calls;  // "id|value|row"
  std::map<std::string, std::string> values;  // "id#row" -> value
  TSetCellData Fn() {
    return [this](const std::string& id, const std::string& value, int32_t row) {
      calls.push_back(id + "|" + value + "|" + std::to_string(row));
      values[id + "#" + std::to_string(row)] = value;
    };
  }
};

// LEVYRA_TEST_DATA is set at build time; every vennex data path starts here.
inline std::string DataDir() { return std::string(LEVYRA_TEST_DATA) + "/vennex/"; }

}  // namespace vennex_test
