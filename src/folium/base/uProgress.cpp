#include "folium/base/uProgress.h"

namespace folium {

void StepProgressCheckCancel(IProgress* progress) {
  if (!progress) return;
  progress->StepIt(0);
  progress->ProcessMessages();
  progress->CheckCancel();
}

}  // namespace folium
