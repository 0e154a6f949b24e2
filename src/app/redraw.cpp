#include "app/redraw.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>

namespace vesperine {

namespace {

// Marks the start of a live area in a draw list; the backend calls it and it does nothing.
void live_area_mark(const ImDrawList*, const ImDrawCmd*) {}

template <typename T>
void add(std::vector<char>& to, const T& value) {
  const std::size_t at = to.size();
  to.resize(at + sizeof(T));
  std::memcpy(to.data() + at, &value, sizeof(T));
}

// The vertices of a command in drawing order, by value: a list whose earlier
// commands grew or shrank moves the indices but draws the same.
ImVec4 add_vertices(std::vector<char>& to, const ImDrawList& list, const ImDrawCmd& cmd) {
  ImVec4 box(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
  const unsigned end = std::min<unsigned>(cmd.IdxOffset + cmd.ElemCount, static_cast<unsigned>(list.IdxBuffer.Size));
  const std::size_t at = to.size();
  to.resize(at + std::size_t{end > cmd.IdxOffset ? end - cmd.IdxOffset : 0} * sizeof(ImDrawVert));
  char* out = to.data() + at;
  for (unsigned i = cmd.IdxOffset; i < end; ++i) {
    const unsigned v = cmd.VtxOffset + list.IdxBuffer.Data[i];
    if (v >= static_cast<unsigned>(list.VtxBuffer.Size)) continue;  // left as zero bytes
    const ImDrawVert& vert = list.VtxBuffer.Data[v];
    std::memcpy(out + std::size_t{i - cmd.IdxOffset} * sizeof(ImDrawVert), &vert, sizeof(ImDrawVert));
    box.x = std::min(box.x, vert.pos.x);
    box.y = std::min(box.y, vert.pos.y);
    box.z = std::max(box.z, vert.pos.x);
    box.w = std::max(box.w, vert.pos.y);
  }
  return box;
}

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

bool overlap(const PixelRect& a, const PixelRect& b) { return !intersect(a, b).empty(); }

// Overlapping rectangles become their union, so that no pixel is drawn twice.
void merge_overlaps(std::vector<PixelRect>& rects) {
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < rects.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        if (!overlap(rects[i], rects[j])) continue;
        const PixelRect& a = rects[i];
        const PixelRect& b = rects[j];
        rects[i] = {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
        break;
      }
    }
  }
}

// Past this share of the window, rendering it whole costs about the same.
constexpr double kWholeAbove = 0.5;

}  // namespace

// ---- Live areas ----

void begin_live_area(ImDrawList* dl, ImVec2 min, ImVec2 max) {
  // A pixel of margin: anti-aliased edges reach half a pixel past the shapes.
  dl->PushClipRect(ImVec2(min.x - 1.0f, min.y - 1.0f), ImVec2(max.x + 1.0f, max.y + 1.0f), true);
  dl->AddCallback(live_area_mark, nullptr);
}

void end_live_area(ImDrawList* dl) { dl->PopClipRect(); }

// ---- Comparing frames ----

PixelRect scissor_pixels(const ImVec4& clip, ImVec2 display_pos, ImVec2 scale, int fb_w, int fb_h) {
  // The same arithmetic as the OpenGL backend's, so that the pixels are the same ones.
  const ImVec2 cmin((clip.x - display_pos.x) * scale.x, (clip.y - display_pos.y) * scale.y);
  const ImVec2 cmax((clip.z - display_pos.x) * scale.x, (clip.w - display_pos.y) * scale.y);
  if (cmax.x <= cmin.x || cmax.y <= cmin.y) return {};
  const int x = static_cast<int>(cmin.x);
  const int y = static_cast<int>(static_cast<float>(fb_h) - cmax.y);
  const int w = static_cast<int>(cmax.x - cmin.x);
  const int h = static_cast<int>(cmax.y - cmin.y);
  return intersect({x, fb_h - y - h, x + w, fb_h - y}, {0, 0, fb_w, fb_h});
}

Redraw FrameMemo::compare(const ImDrawData* data, int fb_w, int fb_h, const std::set<ImTextureID>& changed_textures) {
  now_.fixed.clear();
  now_.live.clear();
  now_.spans.clear();
  std::vector<PixelRect> areas;
  add(now_.fixed, fb_w);
  add(now_.fixed, fb_h);
  if (data != nullptr) {
    const ImVec2 pos = data->DisplayPos, scale = data->FramebufferScale;
    // The scissor arithmetic uses the backend's own idea of the framebuffer's height.
    const int bw = static_cast<int>(data->DisplaySize.x * scale.x);
    const int bh = static_cast<int>(data->DisplaySize.y * scale.y);
    add(now_.fixed, pos);
    add(now_.fixed, data->DisplaySize);
    add(now_.fixed, scale);
    for (int n = 0; n < data->CmdListsCount; ++n) {
      const ImDrawList& list = *data->CmdLists[n];
      add(now_.fixed, 'N');
      std::optional<ImVec4> live_clip;
      auto close_span = [&] {
        if (live_clip) now_.spans.back().to = now_.live.size();
        live_clip.reset();
      };
      for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.UserCallback == live_area_mark) {
          close_span();
          live_clip = cmd.ClipRect;
          add(now_.fixed, 'L');
          add(now_.fixed, cmd.ClipRect);
          now_.spans.push_back({scissor_pixels(cmd.ClipRect, pos, scale, bw, bh), now_.live.size(), 0});
          continue;
        }
        if (live_clip && cmd.UserCallback == nullptr && std::memcmp(&cmd.ClipRect, &*live_clip, sizeof(ImVec4)) == 0) {
          // Whatever it draws stays inside the area's clip rectangle.
          add(now_.live, cmd.TextureId);
          add(now_.live, changed_textures.count(cmd.TextureId) > 0);
          add_vertices(now_.live, list, cmd);
          continue;
        }
        close_span();
        add(now_.fixed, 'C');
        add(now_.fixed, cmd.ClipRect);
        add(now_.fixed, cmd.TextureId);
        add(now_.fixed, cmd.UserCallback);
        add(now_.fixed, cmd.UserCallbackData);
        add(now_.fixed, cmd.ElemCount);
        if (cmd.UserCallback != nullptr) continue;
        const ImVec4 box = add_vertices(now_.fixed, list, cmd);
        if (changed_textures.count(cmd.TextureId) && box.x <= box.z) {
          // A picture drawn again: the pixels its triangles cover, a pixel more each side.
          const PixelRect shape{static_cast<int>(std::floor((box.x - pos.x) * scale.x)) - 1,
                                static_cast<int>(std::floor((box.y - pos.y) * scale.y)) - 1,
                                static_cast<int>(std::ceil((box.z - pos.x) * scale.x)) + 1,
                                static_cast<int>(std::ceil((box.w - pos.y) * scale.y)) + 1};
          const PixelRect hit = intersect(shape, scissor_pixels(cmd.ClipRect, pos, scale, bw, bh));
          if (!hit.empty()) areas.push_back(hit);
        }
      }
      close_span();
    }
  }

  Redraw result;
  if (!damaged_ && now_.fixed == last_.fixed && now_.spans.size() == last_.spans.size()) {
    for (std::size_t i = 0; i < now_.spans.size(); ++i) {
      const LiveSpan& a = now_.spans[i];
      const LiveSpan& b = last_.spans[i];
      const bool same = a.to - a.from == b.to - b.from &&
                        std::memcmp(now_.live.data() + a.from, last_.live.data() + b.from, a.to - a.from) == 0;
      if (!same && !a.rect.empty()) areas.push_back(a.rect);
    }
    merge_overlaps(areas);
    double covered = 0;
    for (const PixelRect& r : areas) covered += double(r.x1 - r.x0) * (r.y1 - r.y0);
    if (areas.empty()) {
      result.kind = RedrawKind::Same;
    } else if (covered <= kWholeAbove * fb_w * fb_h) {
      result.kind = RedrawKind::Areas;
      result.areas = std::move(areas);
    }
  }
  std::swap(now_, last_);
  damaged_ = false;
  return result;
}

// ---- Clipping ----

void clip_commands(const ImVector<ImDrawCmd>& in, ImVector<ImDrawCmd>& out, const std::vector<PixelRect>& areas,
                   ImVec2 display_pos, ImVec2 scale, int fb_w, int fb_h) {
  out.resize(0);
  for (const ImDrawCmd& cmd : in) {
    if (cmd.UserCallback != nullptr) {
      out.push_back(cmd);
      continue;
    }
    const PixelRect whole = scissor_pixels(cmd.ClipRect, display_pos, scale, fb_w, fb_h);
    for (const PixelRect& area : areas) {
      const PixelRect cut = intersect(whole, area);
      if (cut.empty()) continue;
      // Framebuffer coordinates a quarter pixel inside the cut, so that the
      // backend's truncation lands on exactly its edges (rows counted bottom up).
      const float x0 = static_cast<float>(cut.x0) + 0.25f;
      const float x1 = static_cast<float>(cut.x1) + 0.5f;
      const float y1 = static_cast<float>(cut.y1) - 0.25f;
      const float y0 = y1 - static_cast<float>(cut.y1 - cut.y0) - 0.25f;
      ImDrawCmd part = cmd;
      part.ClipRect = ImVec4(x0 / scale.x + display_pos.x, y0 / scale.y + display_pos.y, x1 / scale.x + display_pos.x,
                             y1 / scale.y + display_pos.y);
      out.push_back(part);
    }
  }
}

// ---- Windows measured first ----

bool window_drawn_next_frame() {
  // Dear ImGui 1.86 tells this through no public call: a window hidden for one
  // frame while its items are measured is marked in a private field, which a
  // later version may rename or use otherwise. This is the one place that reads
  // it; Redraw.AWindowMeasuredFirstIsDrawnInTheNextFrame fails when it no longer
  // means that the window was left out of this frame and is drawn in the next.
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (w->Active && w->HiddenFramesCannotSkipItems > 0) return true;
  }
  return false;
}

}  // namespace vesperine
