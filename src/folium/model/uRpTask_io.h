#pragma once
// The task-wide table action run when a task's data are opened.

#include <memory>
#include <string>

#include "folium/model/uRpTask.h"

namespace folium {

// Opens the table of every data report of a task, then makes the default
// data factory active (which binds every report).
class TDefineTaskDataset : public rtl::TObject {
 public:
  void Execute(TTask* task, IProgress* progress);
};

}  // namespace folium
