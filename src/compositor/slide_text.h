// The slide layer: a Bible passage with its reference, song lyrics, an
// announcement or a title set in the output's look and layout, or a picture or
// video slide (the drawing step, draw_slide, is declared in layers.h). The
// helpers here are the text splitting and the face choice it shares.
#pragma once

#include <string>
#include <string_view>

#include "model/records.h"

namespace vesperine {

// The text face of a look's font: Serif, Sans, SansBold.
int slide_face(Font font);

// An announcement or title: the text up to its first line break, and the
// remaining lines joined with "\n" (a "\r" before a break is dropped; a final
// line break adds no empty line).
struct HeadingBody {
  std::string heading;
  std::string body;
};
HeadingBody split_heading_body(std::string_view text);

// Every line of an announcement or title on one line, joined by "  ·  ".
std::string joined_lines(std::string_view text);

}  // namespace vesperine
