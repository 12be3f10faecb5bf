#include "SysFormKilled.h"

// A restore the window undoes, killed at every change it makes, and the
// start after it: old data or restored data, whole, never neither.
namespace {

using namespace levyra_test;

// The same when the window's start on the restored data fails once:
// killed anywhere, before or while the old data comes back, the program
// starts on the old data or on the restored data, whole; run to its end,
// on the old.
TEST_F(SysFormKilled, AnUndoneRestoreKilledAnywhereStartsOnTheOldDataOrTheRestoredData) {
  KilledRestore(true, TFirstStart::FailsOnce);
}

}  // namespace
