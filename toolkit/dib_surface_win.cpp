/*
 * Builds the surface in dependency order: a memory DC, a DIB section for it, then the selection
 * joining them.
 */
#include "toolkit/dib_surface.h"

namespace toolkit {

DibSurface::DibSurface(int width, int height) : width_(width), height_(height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  dc_.reset(CreateCompatibleDC(nullptr));
  void* bits = nullptr;
  bitmap_.reset(CreateDIBSection(dc_.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  // If any step failed, bits_ stays null and IsReady() returns false; the constructor itself
  // reports nothing.
  if (dc_ && bitmap_ && bits) {
    selection_ = std::make_unique<ScopedSelection>(dc_.get(), bitmap_.get());
    bits_ = static_cast<std::uint32_t*>(bits);
  }
}

}  // namespace toolkit
