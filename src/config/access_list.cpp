#include "config/access_list.h"

#include "config/ascii.h"
#include "config/file_names.h"
#include "config/safe_write.h"
#include "driver/stage.h"

void writeAccessLines(const ItemLines& items, LineWriter& out) {
  std::string name;  // one buffer for every name: a list can be long
  for (std::string_view item : items) {
    name.assign(item.substr(0, item.find(',')));
    for (char& c : name) c = toAsciiUpper(c);
    out.line(name, ":ALL");
  }
  out.line(";------  DO NOT REMOVE -----------");
  out.line("Item/Level Name Purchasing:Current Security Level");
}

void writeAccessList(Console& console, LegacyConfig& config) {
  beginStage(console, " - Writing ACCESS.LST file");
  std::string target = findIgnoringCase(kAccessListName);
  try {
    writeFileSafely(kTemporaryAccessListName, target,
                    [&config](LineWriter& out) { writeAccessLines(config.items, out); });
  } catch (const SafeWriteError& failure) {
    if (failure.replaced) {
      throw UpgradeError({"- " + target + " was written, but the disk did not confirm it.",
                          failure.cause(), "TOLVANE.CFG has been upgraded."});
    }
    throw UpgradeError({"- " + target + " could not be written.", failure.cause(),
                        "TOLVANE.CFG has been upgraded, but " + target + " was not written."});
  }
}
