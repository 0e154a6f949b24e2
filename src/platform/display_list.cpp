// What both sides of the display list share: the PowerShell scripts and the line shapes.
#include "platform/display_list.h"

#include <cstdlib>
#include <string>

namespace vesperine {

// Supplies the two scripts PowerShell runs, and writes and checks display lines in the shape the
// first one prints. A line from display_line has the same five comma-separated fields, so a reader
// need not know which source it came from. has_display_position looks only at the four leading
// numbers of each line and stops at the first line that has them.
const char* const kDisplayScript =
    "Add-Type -Name Dpi -Namespace Vesperine -MemberDefinition '[DllImport(\"user32.dll\")] public static extern "
    "bool SetProcessDPIAware();'; [Vesperine.Dpi]::SetProcessDPIAware() | Out-Null; Add-Type -AssemblyName "
    "System.Windows.Forms; [System.Windows.Forms.Screen]::AllScreens | ForEach-Object { "
    "\"$($_.Bounds.X),$($_.Bounds.Y),$($_.Bounds.Width),$($_.Bounds.Height),$($_.Primary)\" }";

const char* const kWindowScript =
    "Get-Process | Where-Object { $_.MainWindowTitle } | ForEach-Object { "
    "\"$($_.ProcessName)`t$($_.MainWindowTitle)\" }";

std::string display_line(long long x, long long y, long long width, long long height, bool primary) {
  return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," + std::to_string(height) +
         "," + (primary ? "True" : "False") + "\n";
}

namespace {

bool is_number(std::string_view piece) {
  while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
  while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t' || piece.back() == '\r')) piece.remove_suffix(1);
  if (piece.empty()) return false;
  const std::string text(piece);
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  // The number must use up the whole piece: "-1920" passes, while "12px" stops after 12 and is
  // refused.
  return end == text.c_str() + text.size();
}

}  // namespace

bool has_display_position(std::string_view lines) {
  while (!lines.empty()) {
    const auto eol = lines.find('\n');
    std::string_view line = lines.substr(0, eol);
    lines = eol == std::string_view::npos ? std::string_view() : lines.substr(eol + 1);
    int numbers = 0;
    for (int i = 0; i < 4; ++i) {
      const auto comma = line.find(',');
      if (!is_number(line.substr(0, comma))) break;
      ++numbers;
      // Without this stop, npos + 1 would wrap to 0, nothing would be removed, and a lone "5"
      // would be counted four times.
      if (comma == std::string_view::npos) break;
      line.remove_prefix(comma + 1);
    }
    if (numbers == 4) return true;
  }
  return false;
}

}  // namespace vesperine
