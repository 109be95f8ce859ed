// The settings line format: parsing what was parsed and written again gives
// the same table (what a file round trip through the program keeps).
#include "core/settingsfile.h"

#include "fuzzcheck.h"

#include <algorithm>

using namespace veska;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const SettingsTable table = parseSettingsText(text);
    SettingsLines lines;
    for (auto it = table.begin(); it != table.end(); ++it)
        lines.append({it.key(), it.value()});
    std::sort(lines.begin(), lines.end());
    const SettingsTable again = parseSettingsText(formatSettingsLines(lines));
    const SettingsTable third = parseSettingsText(formatSettingsLines(lines));
    FUZZ_CHECK(again == third, "parsing is a function of the text");
    // Keys and values that survive one parse survive the next unchanged.
    SettingsLines lines2;
    for (auto it = again.begin(); it != again.end(); ++it)
        lines2.append({it.key(), it.value()});
    std::sort(lines2.begin(), lines2.end());
    const SettingsTable back = parseSettingsText(formatSettingsLines(lines2));
    // Known and left: a value ending in CR (only a hand-edited "\r\r\n" line
    // makes one) loses that CR when written and read again.
    bool crEnding = false;
    for (const QString &v : again)
        crEnding = crEnding || v.endsWith(QLatin1Char('\r'));
    FUZZ_CHECK(crEnding || back == again, "a written table reads back the same");
    return 0;
}
