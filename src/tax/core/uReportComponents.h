#pragma once
// What the application core takes from the engine's component facade before
// the facade itself is built: the key of a report instance and the facade's
// status code. The facade's own unit replaces this header; until then the
// status comes from whatever source the program installs.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace folium {

// The key of one report instance. Bbq is the period padded on the right with
// "-" to 8 characters; Group is stored as BATCH and MultiIndex as INDEX.
struct TFoliumInfo {
  std::string Name;
  std::string Bbq;
  int32_t Group = 0;
  int32_t MultiIndex = 0;
};
using TFoliumInfos = std::vector<TFoliumInfo>;

// The status code of the facade's last failed step (0 when none); reading it
// clears it.
int32_t GetFoliumLastError();

// Installs the facade's read-and-clear of its status code; an empty source
// means no facade, and the status reads as 0.
using TFoliumStatusSource = std::function<int32_t()>;
void SetFoliumStatusSource(TFoliumStatusSource source);

}  // namespace folium
