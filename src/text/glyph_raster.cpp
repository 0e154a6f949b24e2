/*
 * Converts a glyph outline to 8-bit coverage. draw_glyph_mask maps font units to mask pixels,
 * closes each contour and feeds the segments to a GlyphRasteriser, whose quad and cubic break
 * curves into calls of line. line stores changes in coverage in area_, not coverage itself, so
 * write_coverage must come after the last segment. Contours that wind in opposite directions
 * cancel, which leaves holes empty.
 */
#include "text/glyph_raster.h"

#include <algorithm>
#include <cmath>

#include "canvas/canvas.h"

namespace vesperine {

// Negative sizes become 0. The four spare cells take what line adds just past the last pixel of
// the bottom row.
GlyphRasteriser::GlyphRasteriser(std::int32_t width, std::int32_t height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      area_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) + 4, 0.0f) {}

// In each row crossed, adds the covered height d, signed by direction, split over cells that
// together receive d. The running sum then stays at d to the right until an opposite edge removes
// it. A full-height vertical edge at x = 2.25 adds 0.75 to cell 2 and 0.25 to cell 3: pixel 2 is
// three quarters covered, pixel 3 fully.
void GlyphRasteriser::line(float x0, float y0, float x1, float y1) {
  if (!(std::fabs(y0 - y1) > 1.1920929e-7f)) return;  // horizontal (or NaN): no area
  float dir = 1.0f;
  // Orders the ends from top to bottom for the row loop; dir keeps the original direction as the
  // sign.
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    dir = -1.0f;
  }
  const float dxdy = (x1 - x0) / (y1 - y0);
  float x = x0;
  // Moves x to where the segment enters row 0. With y0 = -2 and dxdy = 0.5, x grows by 1.
  if (y0 < 0.0f) x -= y0 * dxdy;
  const std::int32_t first_row = std::max(0, saturate_to_i32(std::floor(y0)));
  const std::int32_t end_row = std::min(height_, saturate_to_i32(std::ceil(y1)));
  for (std::int32_t y = first_row; y < end_row; ++y) {
    const std::int64_t line_start = std::int64_t{y} * width_;
    const float dy = std::min(static_cast<float>(y + 1), y1) - std::max(static_cast<float>(y), y0);
    const float xnext = x + dxdy * dy;
    const float d = dy * dir;
    const float xa = std::min(x, xnext);
    const float xb = std::max(x, xnext);
    const float xa_floor = std::floor(xa);
    const std::int64_t xai = saturate_to_i32(xa_floor);
    const float xb_ceil = std::ceil(xb);
    const std::int64_t xbi = saturate_to_i32(xb_ceil);
    if (xbi <= xai + 1) {
      const float xmf = 0.5f * (x + xnext) - xa_floor;
      add(line_start + xai, d - d * xmf);
      add(line_start + xai + 1, d * xmf);
    } else {
      // The edge crosses several pixels in this row. s is the height gained per pixel of x, and a0
      // and am are the triangles in the first and last pixel. From x = 0 to 2 with d = 1 the cells
      // get 0.25, 0.5 and 0.25.
      const float s = 1.0f / (xb - xa);
      const float xaf = xa - xa_floor;
      const float a0 = 0.5f * s * (1.0f - xaf) * (1.0f - xaf);
      const float xbf = xb - xb_ceil + 1.0f;
      const float am = 0.5f * s * xbf * xbf;
      add(line_start + xai, d * a0);
      if (xbi == xai + 2) {
        add(line_start + xai + 1, d * (1.0f - a0 - am));
      } else {
        const float a1 = s * (1.5f - xaf);
        add(line_start + xai + 1, d * (a1 - a0));
        for (std::int64_t xi = xai + 2; xi < xbi - 1; ++xi) add(line_start + xi, d * s);
        // a1 and a2 are running sums, at the second pixel and at the one before the last, so each
        // cell receives the difference from its neighbour.
        const float a2 = a1 + static_cast<float>(xbi - xai - 3) * s;
        add(line_start + xbi - 1, d * (1.0f - a2 - am));
      }
      add(line_start + xbi, d * am);
    }
    x = xnext;
  }
}

void GlyphRasteriser::quad(float x0, float y0, float cx, float cy, float x1, float y1) {
  const float devx = x0 - 2.0f * cx + x1;
  const float devy = y0 - 2.0f * cy + y1;
  const float devsq = devx * devx + devy * devy;
  // Negated so that a NaN deviation also takes the single line and does not reach the segment
  // count.
  if (!(devsq >= 0.333f)) {
    line(x0, y0, x1, y1);
    return;
  }
  // The count grows with the fourth root of devsq: 27 gives sqrt(sqrt(81)) = 3, so 4 segments. The
  // clamp limits the work for huge curves.
  const int n = 1 + std::clamp(saturate_to_i32(std::floor(std::sqrt(std::sqrt(3.0f * devsq)))), 0, 1000);
  const float step = 1.0f / static_cast<float>(n);
  float px = x0, py = y0, t = 0.0f;
  for (int i = 0; i < n - 1; ++i) {
    t += step;
    const float ax = x0 + (cx - x0) * t, ay = y0 + (cy - y0) * t;
    const float bx = cx + (x1 - cx) * t, by = cy + (y1 - cy) * t;
    const float nx = ax + (bx - ax) * t, ny = ay + (by - ay) * t;
    line(px, py, nx, ny);
    px = nx;
    py = ny;
  }
  // Ends on the exact end point, since t has gathered rounding error and a gap would leave the
  // contour open.
  line(px, py, x1, y1);
}

void GlyphRasteriser::cubic(float x0, float y0, float c1x, float c1y, float c2x, float c2y, float x1, float y1) {
  const float d0x = x0 - 2.0f * c1x + c2x, d0y = y0 - 2.0f * c1y + c2y;
  const float d1x = c1x - 2.0f * c2x + x1, d1y = c1y - 2.0f * c2y + y1;
  // The larger of the two second differences decides, so a bend near either end is enough to add
  // segments.
  const float devsq = std::max(d0x * d0x + d0y * d0y, d1x * d1x + d1y * d1y);
  if (!(devsq >= 0.333f)) {
    line(x0, y0, x1, y1);
    return;
  }
  // A cubic's chords stray from it by about 3/4 x deviation / n^2; keep that
  // near a tenth of a pixel, as the quadratic's rule does for its curves.
  const int n = 1 + std::clamp(saturate_to_i32(std::floor(std::sqrt(7.5f * std::sqrt(devsq)))), 0, 1000);
  const float step = 1.0f / static_cast<float>(n);
  float px = x0, py = y0, t = 0.0f;
  for (int i = 0; i < n - 1; ++i) {
    t += step;
    const float u = 1.0f - t;
    const float nx = u * u * u * x0 + 3.0f * u * u * t * c1x + 3.0f * u * t * t * c2x + t * t * t * x1;
    const float ny = u * u * u * y0 + 3.0f * u * u * t * c1y + 3.0f * u * t * t * c2y + t * t * t * y1;
    line(px, py, nx, ny);
    px = nx;
    py = ny;
  }
  line(px, py, x1, y1);
}

void GlyphRasteriser::write_coverage(std::span<std::uint8_t> out) const {
  const std::size_t n = std::min(out.size(), static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
  float acc = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    // The sum is not reset between rows. It relies on closed contours, whose upward and downward
    // edges cancel within each row.
    acc += area_[i];
    const float coverage = std::min(std::fabs(acc), 1.0f);
    out[i] = static_cast<std::uint8_t>(saturate_to_i32(std::trunc(coverage * 255.0f)));
  }
}

void draw_glyph_mask(const GlyphOutline& outline, float f, std::int32_t left, std::int32_t top, std::int32_t width,
                     std::int32_t height, std::span<std::uint8_t> mask) {
  GlyphRasteriser r(width, height);
  const float fl = static_cast<float>(left);
  const float ft = static_cast<float>(top);
  auto X = [&](float x) { return x * f - fl; };
  // Font y grows upwards and mask rows downwards. With f = 0.05 and top = -40, y = 700 lands on
  // row 5.
  auto Y = [&](float y) { return -y * f - ft; };
  float start_x = 0, start_y = 0, pen_x = 0, pen_y = 0;
  bool open = false;
  auto close = [&] {
    // A missing closing edge would leave the running sum non-zero and smear coverage into the
    // pixels that follow.
    if (open && (pen_x != start_x || pen_y != start_y)) r.line(pen_x, pen_y, start_x, start_y);
    open = false;
  };
  for (const PathOp& op : outline.ops) {
    switch (op.verb) {
      case PathVerb::Move:
        close();
        start_x = pen_x = X(op.x[0]);
        start_y = pen_y = Y(op.y[0]);
        open = true;
        break;
      case PathVerb::Line: {
        const float nx = X(op.x[0]), ny = Y(op.y[0]);
        r.line(pen_x, pen_y, nx, ny);
        pen_x = nx;
        pen_y = ny;
        break;
      }
      case PathVerb::Quad: {
        const float nx = X(op.x[1]), ny = Y(op.y[1]);
        r.quad(pen_x, pen_y, X(op.x[0]), Y(op.y[0]), nx, ny);
        pen_x = nx;
        pen_y = ny;
        break;
      }
      case PathVerb::Cubic: {
        const float nx = X(op.x[2]), ny = Y(op.y[2]);
        r.cubic(pen_x, pen_y, X(op.x[0]), Y(op.y[0]), X(op.x[1]), Y(op.y[1]), nx, ny);
        pen_x = nx;
        pen_y = ny;
        break;
      }
    }
  }
  // The last contour has no Move after it to close it.
  close();
  r.write_coverage(mask);
}

}  // namespace vesperine
