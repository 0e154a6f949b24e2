#include "app/launch_args.h"
#include "platform/text_path.h"

namespace vesperine {

LaunchArgs parse_launch_args(const std::vector<std::string>& argv) {
  LaunchArgs a;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == "--fresh") {
      a.fresh = true;
    } else if (arg == "--sources") {
      a.sources = true;
    } else if (arg == "--projector" || arg == "--screenshot") {
      // The last one wins; a final option without a value clears an earlier value.
      std::optional<std::string> value;
      if (i + 1 < argv.size()) value = argv[++i];
      if (arg == "--projector") {
        a.projector = value;
      } else if (value) {
        a.screenshot = path_from_utf8(*value);
      } else {
        a.screenshot.reset();
      }
    }
  }
  return a;
}

}  // namespace vesperine
