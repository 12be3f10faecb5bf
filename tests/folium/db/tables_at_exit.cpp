// A program that ends with tables open and changes not yet committed, as a
// benchmark ends with the tasks it keeps in a static. One table is held by
// a static made before the engine's first context, so it goes after the
// engine's finalizer; the other by one made after, so it goes before.
// Arguments: a folder for the two tables, and "commit" (the engine's end
// keeps the changes) or "undo" (a save failed part way: the end undoes them).

#include <string>

#include "folium/db/journal.h"
#include "folium/db/uDataSet.h"

namespace {

folium::IntfPtr<folium::IDataset> EmptyTable(const std::string& file) {
  folium::IntfPtr<folium::IDataset> ds = folium::GetDatasetFactory()->CreateDataset();
  ds->BeginDefine();
  ds->AddFieldDef("NAME", 'C', 10, 0, true);
  ds->AddTagDef("BYNAME", "NAME", false, false);
  ds->CreateTable(file);
  return ds;
}

void AddRow(folium::IDataset* ds) {
  ds->Append();
  ds->SetString("NAME", "kept");
  ds->Post();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string folder = argv[1], mode = argv[2];
  static folium::IntfPtr<folium::IDataset> early;
  early = EmptyTable(folder + "/early.dbf");
  static folium::IntfPtr<folium::IDataset> late = EmptyTable(folder + "/late.dbf");
  folium::db::CommitTableChanges();
  AddRow(early.get());
  AddRow(late.get());
  if (mode == "undo") folium::db::UndoTableChangesAtClose();
  return 0;
}
