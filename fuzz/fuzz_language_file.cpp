// A language file from anyone: every text of the table is loaded, and the loaded format
// texts are used with the English texts' arguments.
#include <string>

#include "fuzz_support.h"
#include "i18n/safe_format.h"
#include "i18n/text_keys.h"
#include "i18n/text_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ps::TextTable table;
    table.loadFromData(ps::fuzz::asText(data, size));
    const ps::TextTable english;
    const ps::FormatArg args[] = {7, "name", 2.5, 12u, "x"};
    std::size_t total = 0;
    for (int slot = 0; slot < ps::kTextSlotCount; ++slot) {
        const std::string_view text = table.text(slot);
        total += text.size();
        if (text.find('%') != std::string_view::npos) {
            total += ps::formatLocalized(text, english.text(slot), args).size();
        }
    }
    // The whole input as a format of its own.
    total += ps::formatChecked(ps::fuzz::asText(data, size), args).size();
    (void)table.text("CaptionID3");
    (void)table.poolUsed();
    return total == static_cast<std::size_t>(-1);
}
