#pragma once
// The taxpayers of the installation: rows of B_Pyr in the system database,
// each with a folder of its own under the data root made from the template
// folder "base".

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tax {

class TDBBase;

class TPyrInfo {
 public:
  std::string FPyrsbh;  // the id
  std::string FPyrmc;   // the name, may be empty
  std::string FPath;    // the folder name under the data root
  bool FUsed = false;

  // The id alone without a name, else "id（name）".
  std::string GetDisplayText() const;
};

// The folder name of a new taxpayer: the id itself.
std::string MakeTaxpayerDirName(std::string_view id);

class TPyrManager {
 public:
  // The statements run on `db` (the system database).
  explicit TPyrManager(TDBBase& db) : FDB(&db) {}

  void Load();
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TPyrInfo* GetItem(int index) const { return FItems.at(index).get(); }
  void Clear() noexcept { FItems.clear(); }
  // Exact comparison of the id.
  TPyrInfo* Find(std::string_view id) const;
  int IndexOf(std::string_view id) const;

  // Copies the template into the new folder and adds the row; on failure no
  // row and no list entry is left, nor the folder when the add made it. An
  // id or folder the table lists already (added by another program since
  // the list was read) is refused before anything is copied. Raises.
  TPyrInfo* Add(const std::string& id, const std::string& name);
  // The folder is renamed before the row is changed, and renamed back when
  // the row cannot be changed. Raises.
  void Rename(TPyrInfo* pyr, const std::string& newId, const std::string& newName);
  // Removes the row, the folder and the list entry; the entry stays when
  // the row or the files could not be removed. Raises.
  void Delete(const std::string& id);
  // Marks the taxpayer in use in the table (only it) and in the object; the
  // other objects are left to the caller.
  void SetUsed(TPyrInfo* pyr);
  TPyrInfo* GetUsed() const;
  std::string GetUsedPath() const;

  void CheckPaths() const;
  void CopyBaseFolder(const std::string& folderName) const;
  void DeleteFiles(const std::string& folderName) const;

  std::string FProgramDir;  // stored paths ending in "\"
  std::string FDataRoot;

 private:
  void InsertTaxpayerRow(const TPyrInfo& pyr);
  // Whether the table lists the taxpayer's id or folder now.
  bool Listed(const TPyrInfo& pyr) const;
  void DeleteFromDB(const std::string& id);
  // data root + folder name; a name that is not one plain folder name raises,
  // so no operation ever reaches outside its taxpayer's folder.
  std::string FolderOf(const std::string& folderName) const;

  TDBBase* FDB;
  std::vector<std::unique_ptr<TPyrInfo>> FItems;
};

// Installs the taxpayer list and the user name into the global object's
// makers: the list gets the program folder and the data root (not loaded).
void InstallUserParts();

}  // namespace tax
