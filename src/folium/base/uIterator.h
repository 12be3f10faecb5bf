#pragma once
// The engine's iterator: the record map, cells, headers and users are walked
// through it.

#include "folium/base/uInterface.h"

namespace folium {

class IIterator : public virtual IInterface {
 public:
  virtual bool HasNext() = 0;
  // The current item; the iterator then moves on.
  virtual void* Next() = 0;
  // Does nothing in every iterator of the engine.
  virtual void Remove() = 0;
};

}  // namespace folium
