#pragma once
// An image list: equal square-or-not cells of CX x CY pixels, 32-bit colour,
// optionally with a mask (transparent pixels). Controls that show its images
// keep only a pointer; the list owns the images.

#include "folium/base/wintypes.h"

#include <QImage>

#include <string>
#include <vector>

namespace folium::kit {

class TImageList {
 public:
  // "can not create image list." for a size that cannot hold an image.
  TImageList(int32_t cx, int32_t cy, bool masked);
  TImageList(const TImageList&) = delete;
  TImageList& operator=(const TImageList&) = delete;

  // Cuts the bitmap into cells from the left, one image per full cell (at
  // least one); pixels of maskColor become transparent when the list is
  // masked. The index of the first new image, -1 when nothing was added.
  int32_t AddMasked(const QImage& bitmap, TColor maskColor);
  // The bitmap resource of that name (a Qt resource ":/bitmaps/<name>.bmp"
  // of the program); a missing one adds nothing.
  int32_t AddBitmapRes(const std::string& name, TColor maskColor);

  int32_t Count() const { return static_cast<int32_t>(FImages.size()); }
  int32_t Width() const { return FCX; }
  int32_t Height() const { return FCY; }
  bool Masked() const { return FMasked; }
  // A null image out of range.
  QImage Image(int32_t index) const;

 private:
  int32_t FCX;
  int32_t FCY;
  bool FMasked;
  std::vector<QImage> FImages;
};

}  // namespace folium::kit
