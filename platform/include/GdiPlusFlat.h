// The GDI+ flat interface as the graph window and the hosts use it, declared
// here for both builds: gdiplus.dll on Windows, libgdiplus elsewhere. Objects are
// opaque; strings are UTF-16.
#pragma once

#include <cstdint>

#include "Win32.h"

#ifdef _WIN32
// On 32-bit Windows the caller and gdiplus.dll must agree on who removes the arguments from the
// stack, so a declaration without __stdcall would corrupt it. 64-bit Windows ignores the keyword.
#define ZANDRIK_GDIPLUS_CALL __stdcall
using GdipChar = wchar_t;
#else
#define ZANDRIK_GDIPLUS_CALL
using GdipChar = char16_t;
#endif

// These types stay incomplete: callers hold only pointers, which GDI+ creates and its matching
// delete calls release. To the compiler they are unrelated types, hence the casts at the end of
// the header.
struct GpGraphics;
struct GpImage;
struct GpBitmap;  // a GpImage
struct GpPen;
struct GpBrush;
struct GpSolidFill;  // a GpBrush
struct GpFontFamily;
struct GpFontCollection;
struct GpFont;
struct GpStringFormat;

using GpStatus = int;
using GdipArgb = uint32_t;
using GdipReal = float;

// Zero is success and any other status a failure, so a created object may be used only after
// comparing the status with this.
constexpr GpStatus gdipOk = 0;
// The second lowest byte of a format holds its bits per pixel: 0x20 is 32 in the first, 0x08 is 8
// in the second.
constexpr int gdipPixelFormat32bppArgb = 0x0026200A, gdipPixelFormat8bppIndexed = 0x00030803;
// World lengths follow the world transform. Points are 1/72 inch, so their size depends on the
// resolution: 12 points at 96 dots per inch are 16 pixels.
constexpr int gdipUnitWorld = 0, gdipUnitPixel = 2, gdipUnitPoint = 3;
constexpr int gdipSmoothingAntiAlias = 4;
// A prepended step applies to a coordinate before the steps already set. Translating by 10 and
// then scaling by 2 takes x = 3 to 3 * 2 + 10 = 16, not to 26.
constexpr int gdipMatrixOrderPrepend = 0;
// Even-odd filling: where an outline crosses itself, an area enclosed twice stays empty.
constexpr int gdipFillModeAlternate = 0;
constexpr int gdipAlignNear = 0, gdipAlignCenter = 1, gdipAlignFar = 2;
constexpr int gdipFontStyleRegular = 0;

// Holds a position and a size, whereas RECT holds edges: left 10 and right 30 become x 10 and
// width 20.
struct GdipRectF {
  GdipReal x, y, width, height;
};
struct GdipPointF {
  GdipReal x, y;
};
struct GdipRect {
  int x, y, width, height;
};
// A bitmap's pixels as GdipBitmapLockBits hands them out. libgdiplus writes
// fields of its own after the documented ones (84 bytes in all on x86-64), so
// room is left for them.
struct GdipBitmapData {
  UINT width, height;
  // The stride is the distance in bytes between the starts of two rows. It can exceed the bytes a
  // row's pixels need and can be negative, so step rows by it and not by the width.
  int stride, pixelFormat;
  void *scan0;
  uintptr_t reserved;
  // On x86-64 the documented fields take 32 bytes, so with these 128 the structure has 160, well
  // over the 84 that libgdiplus writes. Less room would let it overwrite the caller's memory.
  unsigned char implementationFields[128];
};
constexpr UINT gdipImageLockModeRead = 1;
struct GdipClsid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};
// A palette of up to 256 colours (GDI+ reads `count` of them).
struct GdipColorPalette {
  // The count must be set to the entries filled in, and never above 256, the size of the array.
  UINT flags, count;
  GdipArgb entries[256];
};
// The defaults make a plain object a complete request. As the background thread is not suppressed,
// GdiplusStartup may be given a null output.
struct GdiplusStartupInput {
  uint32_t GdiplusVersion = 1;
  void *DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = 0;
  BOOL SuppressExternalCodecs = 0;
};
struct GdiplusStartupOutput {
  void *NotificationHook;
  void *NotificationUnhook;
};

// GDI+'s PNG encoder.
constexpr GdipClsid gdipPngEncoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

extern "C" {
// Has to succeed before any other GDI+ call; the token it stores is what GdiplusShutdown takes.
GpStatus ZANDRIK_GDIPLUS_CALL GdiplusStartup(uintptr_t *token, GdiplusStartupInput const *input,
                                             GdiplusStartupOutput *output);
void ZANDRIK_GDIPLUS_CALL GdiplusShutdown(uintptr_t token);

// With a null scan0 GDI+ allocates the pixels itself. Otherwise the bitmap draws on the caller's
// memory, which must outlive it, with a stride that is a multiple of four.
GpStatus ZANDRIK_GDIPLUS_CALL GdipCreateBitmapFromScan0(int width, int height, int stride, int format, BYTE *scan0,
                                                        GpBitmap **bitmap);
GpStatus ZANDRIK_GDIPLUS_CALL GdipCreateBitmapFromFile(GdipChar const *fileName, GpBitmap **bitmap);
GpStatus ZANDRIK_GDIPLUS_CALL GdipGetImageGraphicsContext(GpImage *image, GpGraphics **graphics);
GpStatus ZANDRIK_GDIPLUS_CALL GdipDisposeImage(GpImage *image);
// The colour comes as 0xAARRGGBB: 0xFF00FF32 is opaque with red 0, green 255 and blue 50.
GpStatus ZANDRIK_GDIPLUS_CALL GdipBitmapGetPixel(GpBitmap *bitmap, int x, int y, GdipArgb *color);
// A successful lock must be ended by GdipBitmapUnlockBits with the same data structure; scan0 is
// not valid after that.
GpStatus ZANDRIK_GDIPLUS_CALL GdipBitmapLockBits(GpBitmap *bitmap, GdipRect const *rect, UINT flags, int format,
                                                 GdipBitmapData *data);
GpStatus ZANDRIK_GDIPLUS_CALL GdipBitmapUnlockBits(GpBitmap *bitmap, GdipBitmapData *data);
GpStatus ZANDRIK_GDIPLUS_CALL GdipGetImageWidth(GpImage *image, UINT *width);
GpStatus ZANDRIK_GDIPLUS_CALL GdipGetImageHeight(GpImage *image, UINT *height);
GpStatus ZANDRIK_GDIPLUS_CALL GdipSaveImageToFile(GpImage *image, GdipChar const *fileName, GdipClsid const *encoder,
                                                  void const *encoderParameters);
GpStatus ZANDRIK_GDIPLUS_CALL GdipSetImagePalette(GpImage *image, GdipColorPalette const *palette);
GpStatus ZANDRIK_GDIPLUS_CALL GdipCreateBitmapFromFile(GdipChar const *fileName, GpBitmap **bitmap);

// Delete the graphics before its device context is released, for instance before EndPaint.
GpStatus ZANDRIK_GDIPLUS_CALL GdipCreateFromHDC(HDC dc, GpGraphics **graphics);
GpStatus ZANDRIK_GDIPLUS_CALL GdipDeleteGraphics(GpGraphics *graphics);
// Until GdipReleaseDC gives the context back, the graphics is busy and must not be drawn on.
GpStatus ZANDRIK_GDIPLUS_CALL GdipGetDC(GpGraphics *graphics, HDC *dc);
GpStatus ZANDRIK_GDIPLUS_CALL GdipReleaseDC(GpGraphics *graphics, HDC dc);
GpStatus ZANDRIK_GDIPLUS_CALL GdipSetSmoothingMode(GpGraphics *graphics, int mode);
GpStatus ZANDRIK_GDIPLUS_CALL GdipTranslateWorldTransform(GpGraphics *graphics, GdipReal dx, GdipReal dy, int order);
GpStatus ZANDRIK_GDIPLUS_CALL GdipScaleWorldTransform(GpGraphics *graphics, GdipReal sx, GdipReal sy, int order);
GpStatus ZANDRIK_GDIPLUS_CALL GdipResetWorldTransform(GpGraphics *graphics);

GpStatus ZANDRIK_GDIPLUS_CALL GdipCreatePen1(GdipArgb color, GdipReal width, int unit, GpPen **pen);
GpStatus ZANDRIK_GDIPLUS_CALL GdipDeletePen(GpPen *pen);
GpStatus ZANDRIK_GDIPLUS_CALL GdipCreateSolidFill(GdipArgb color, GpSolidFill **brush);
GpStatus ZANDRIK_GDIPLUS_CALL GdipDeleteBrush(GpBrush *brush);

GpStatus ZANDRIK_GDIPLUS_CALL GdipGetGenericFontFamilySansSerif(GpFontFamily **family);
// A null collection: the installed fonts.
GpStatus ZANDRIK_GDIPLUS_CALL GdipCreateFontFamilyFromName(GdipChar const *name, GpFontCollection *collection,
                                                           GpFontFamily **family);
GpStatus ZANDRIK_GDIPLUS_CALL GdipDeleteFontFamily(GpFontFamily *family);
GpStatus ZANDRIK_GDIPLUS_CALL GdipCreateFont(GpFontFamily const *family, GdipReal size, int style, int unit,
                                             GpFont **font);
GpStatus ZANDRIK_GDIPLUS_CALL GdipDeleteFont(GpFont *font);
GpStatus ZANDRIK_GDIPLUS_CALL GdipCreateStringFormat(int attributes, uint16_t language, GpStringFormat **format);
GpStatus ZANDRIK_GDIPLUS_CALL GdipDeleteStringFormat(GpStringFormat *format);
GpStatus ZANDRIK_GDIPLUS_CALL GdipSetStringFormatAlign(GpStringFormat *format, int align);
GpStatus ZANDRIK_GDIPLUS_CALL GdipSetStringFormatLineAlign(GpStringFormat *format, int align);

GpStatus ZANDRIK_GDIPLUS_CALL GdipFillRectangleI(GpGraphics *graphics, GpBrush *brush, int x, int y, int width,
                                                 int height);
// The length counts UTF-16 units, not characters, so one outside the basic plane counts twice; -1
// means the text ends at a zero.
GpStatus ZANDRIK_GDIPLUS_CALL GdipDrawString(GpGraphics *graphics, GdipChar const *text, int length, GpFont const *font,
                                             GdipRectF const *layout, GpStringFormat const *format,
                                             GpBrush const *brush);
GpStatus ZANDRIK_GDIPLUS_CALL GdipDrawLine(GpGraphics *graphics, GpPen *pen, GdipReal x1, GdipReal y1, GdipReal x2,
                                           GdipReal y2);
// The outline is closed from the last point to the first, which GdipDrawLines does not do.
GpStatus ZANDRIK_GDIPLUS_CALL GdipFillPolygon(GpGraphics *graphics, GpBrush *brush, GdipPointF const *points, int count,
                                              int fillMode);
GpStatus ZANDRIK_GDIPLUS_CALL GdipDrawLines(GpGraphics *graphics, GpPen *pen, GdipPointF const *points, int count);
// Takes the bounding box, not a centre: radius 3 about (20, 30) is x 17, y 27, width 6, height 6.
GpStatus ZANDRIK_GDIPLUS_CALL GdipFillEllipseI(GpGraphics *graphics, GpBrush *brush, int x, int y, int width,
                                               int height);
GpStatus ZANDRIK_GDIPLUS_CALL GdipDrawImageRectI(GpGraphics *graphics, GpImage *image, int x, int y, int width,
                                                 int height);
}

// GDI+ derives bitmaps from images and solid fills from brushes; the flat
// interface takes the base.
inline GpImage *asImage(GpBitmap *bitmap) { return reinterpret_cast<GpImage *>(bitmap); }
// The cast keeps the address and passes no ownership, so the brush is still deleted once, through
// GdipDeleteBrush.
inline GpBrush *asBrush(GpSolidFill *brush) { return reinterpret_cast<GpBrush *>(brush); }
