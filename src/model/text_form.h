// One-line text forms of the records, used as change keys: a panel compares the
// text form of its working copy before and after its controls act and hands the
// record over only when the two differ. Never shown and never stored.
//
// Floats are written in their shortest form, so 0.0 and -0.0 differ and two
// not-a-number values are equal.
#pragma once

#include <string>
#include <string_view>

#include "model/controls.h"
#include "model/records.h"

namespace vesperine {

std::string text_form(const Color& v);
std::string text_form(const Showable& v);
std::string text_form(const Where& v);
std::string text_form(const LowerThird& v);
std::string text_form(const TitleCard& v);
std::string text_form(const Caption& v);
std::string text_form(const Ticker& v);
std::string text_form(const LogoBug& v);
std::string text_form(const AdItem& v);
std::string text_form(const BreakScene& v);
std::string text_form(const Look& v);
std::string text_form(const MediaRef& v);
std::string text_form(const Slide& v);
std::string text_form(const Background& v);
std::string text_form(const Controls& v);

// The right column's change key: the five graphic records joined, in this order.
std::string graphics_text_form(const LowerThird& lower_third, const TitleCard& title, const Caption& caption,
                               const Ticker& ticker, const LogoBug& logo);

// Shortest decimal text that reads back to the same value, with ".0" on whole
// numbers ("90.0", "-10.0", "0.36"); "NaN", "inf" and "-inf" for the rest.
std::string float_text(float v);
std::string float_text(double v);

}  // namespace vesperine
