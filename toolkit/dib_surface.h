// A top-down 32-bit DIB selected into a memory DC: where a frame or a piece
// of text is drawn.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "common/unique_handle.h"

namespace toolkit {

class DibSurface {
 public:
  DibSurface(int width, int height);
  DibSurface(const DibSurface&) = delete;
  DibSurface& operator=(const DibSurface&) = delete;

  bool IsReady() const { return bits_ != nullptr && selection_ && *selection_; }
  bool Fits(int width, int height) const { return width == width_ && height == height_; }
  // Rows of width() pixels, top row first; zero when the surface is new.
  std::uint32_t* bits() const { return bits_; }
  HDC dc() const { return dc_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  // Declared in the order they are made; they go in reverse.
  UniqueMemoryDc dc_;
  UniqueGdiObject bitmap_;
  std::unique_ptr<ScopedSelection> selection_;
  std::uint32_t* bits_ = nullptr;
};

}  // namespace toolkit
