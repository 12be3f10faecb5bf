#pragma once
// The GUI half of the engine's system helpers: the cursor shown at once,
// key states, and freeing an object whose teardown may fail.

#include <cstdint>
#include <functional>
#include <memory>

namespace folium::kit {

// The hourglass or the hand until SetArrowCursor, over every window.
void SetWaitCursor();
void SetHandCursor();
// Ends the wait or hand cursor: each window shows its own cursor again.
void SetArrowCursor();

// Whether the virtual key (or mouse button VK_LBUTTON 1, VK_RBUTTON 2,
// VK_MBUTTON 4) is held down. Keys are seen from the first call on.
bool IsKeyDown(int32_t virtualKey);

// Runs free (an object's teardown); an error it raises is shown in an error
// box owned by the active window instead of being passed on.
void FreeObjShowError(const std::function<void()>& free);
// Frees the object; it is gone afterwards even when its teardown failed.
template <class T>
void FreeObjShowError(std::unique_ptr<T>& obj) {
  FreeObjShowError([&obj] { obj.reset(); });
}

}  // namespace folium::kit
