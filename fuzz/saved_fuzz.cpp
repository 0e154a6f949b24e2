// Fuzzes the settings-file reader: any bytes must be read or refused without a
// crash, and whatever is read must write back to a text that reads as the same
// record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/defaults.h"
#include "model/json.h"
#include "model/saved.h"

using namespace vesperine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Settings base = settings_default(KnownFolders{});
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SavedParse parsed = parse_saved(text, base);
  if (!parsed.saved) {
    if (parsed.error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  Saved& saved = *parsed.saved;
  const auto written = serialize_saved(saved);
  if (!written) std::abort();
  const SavedParse again = parse_saved(*written, base);
  if (!again.saved || !(*again.saved == saved)) std::abort();

  reset_transient_state(saved.state);
  // Whatever was read compares as the same as a copy of itself, NaNs and all.
  const LiveState& s = saved.state;
  const LiveState copy = s;
  if (!same_record(s, copy)) std::abort();
  return 0;
}
