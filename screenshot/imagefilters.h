#pragma once

#include <QImage>
#include <QRect>
#include <exception>

// Thrown when the working copy of a picture cannot be allocated.
class BadImageAlloc : public std::bad_exception { };

// The darkened grey copy shown behind the selection: y = 11R + 16G + 5B,
// g = (y >> 7) + (y >> 6), so white becomes 190. Alpha and format are kept.
QImage greyCopy(const QImage& image);

// A copy in premultiplied ARGB whose pixels inside the rectangle (inclusive
// corners, clipped to the image) are smeared by a four-pass recursive filter in
// 4-bit fixed point; every byte of a pixel is filtered as its own channel. A larger
// radius blurs more; radius 0 or less leaves the pixels as they are.
QImage blurImage(const QImage& image, const QRect& rect, int radius);
