/*
 * Makes the two altered copies of a picture, a darkened grey one and one blurred inside a
 * rectangle. Both work on 32-bit pixels in place in their own copy, so the caller's image is not
 * changed.
 */
#include "screenshot/imagefilters.h"

#include <algorithm>

QImage greyCopy(const QImage& image)
{
    QImage grey = image.copy(0, 0, image.width(), image.height());
    // The loop below reads each pixel as one QRgb, which needs 32 bits per pixel.
    if (grey.depth() != 32)
        grey = grey.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb p = line[x];
            // The weights add up to 32, so white gives 8160, and 63 + 127 = 190. The two shifts
            // together keep about three quarters of the brightness.
            const int v = 11 * qRed(p) + 16 * qGreen(p) + 5 * qBlue(p);
            const int g = (v >> 7) + (v >> 6);
            line[x] = qRgba(g, g, g, qAlpha(p));
        }
    }
    return grey;
}

namespace {

// The share of a new pixel, in sixteenths, that smear takes in: 16 copies it unchanged, 1 blurs
// most. The bounds checks also keep the index inside the table.
int alphaForRadius(int radius)
{
    static const int table[] = { 16, 14, 10, 8, 6, 5, 5, 4, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 1 };
    if (radius <= 0)
        return 16;
    if (radius >= 18)
        return 1;
    return table[radius];
}

// One recurrence along a line of pixels that starts at p and steps by stride
// bytes, count pixels long.
void smear(uchar* p, int stride, int count, int alpha)
{
    if (count < 2)
        return;
    int acc[4];
    for (int c = 0; c < 4; ++c)
        acc[c] = p[c] << 4;
    for (int i = 1; i < count; ++i) {
        p += stride;
        for (int c = 0; c < 4; ++c) {
            // The running value moves part of the way to each pixel and stays within 0..4080, so
            // it fits a byte after the shift. With alpha 8, going from 0 to a pixel of 255 gives
            // 2040, stored as 127; a second 255 gives 3060, stored as 191.
            acc[c] += ((p[c] << 4) - acc[c]) * alpha / 16;
            p[c] = uchar(acc[c] >> 4);
        }
    }
}

} // namespace

QImage blurImage(const QImage& image, const QRect& rect, int radius)
{
    const int alpha = alphaForRadius(radius);
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        throw BadImageAlloc();
    const QRect r = rect.normalized().intersected(result.rect());
    if (r.isEmpty() || alpha == 16)
        return result;
    const int c1 = r.left(), c2 = r.right(), r1 = r.top(), r2 = r.bottom();
    const int bpl = int(result.bytesPerLine());
    // bits() detaches the data, which the conversion may still share with the caller's image if
    // the format was already right.
    uchar* bits = result.bits();
    auto at = [&](int x, int y) { return bits + y * bpl + x * 4; };
    const int rows = r2 - r1 + 1, cols = c2 - c1 + 1;
    // Each pass works on the output of the one before. The opposite directions balance each other,
    // as a single pass would drag the colours to one side.
    for (int x = c1; x <= c2; ++x)
        smear(at(x, r1), bpl, rows, alpha); // down
    for (int y = r1; y <= r2; ++y)
        smear(at(c1, y), 4, cols, alpha); // right
    for (int x = c1; x <= c2; ++x)
        smear(at(x, r2), -bpl, rows, alpha); // up
    for (int y = r1; y <= r2; ++y)
        smear(at(c2, y), -4, cols, alpha); // left
    return result;
}
