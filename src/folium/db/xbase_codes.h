#pragma once
// Result and error codes of the xBase engine, and their texts.
//
// Results (>= 0) tell where a navigation call left the cursor; errors (< 0)
// are also left pending in the context until code4errorCode reads them.

#include <cstdint>

namespace folium::db {

enum : int {
  r4success = 0,
  r4found = 1,
  r4after = 2,
  r4eof = 3,
  r4bof = 4,
  r4entry = 5,
  r4descending = 10,
  r4unique = 20,
  r4uniqueContinue = 25,
  r4locked = 50,
  r4noCreate = 60,
};

enum : int {
  e4create = -10,
  e4close = -20,
  e4open = -60,
  e4read = -70,
  e4seek = -100,
  e4write = -120,
  e4data = -200,
  e4fieldName = -210,
  e4fieldType = -220,
  e4recordLen = -230,
  e4tagName = -330,
  e4unique = -340,
  e4tagInfo = -350,
  e4expression = -400,
  e4memo = -580,
  e4info = -910,
  e4memory = -920,
  e4parm = -930,
};

// Never null; an unknown code has a text that names it.
const char* ErrorText(int code);

}  // namespace folium::db
