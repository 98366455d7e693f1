#include "input_checks.h"

#include <string>

#include "kovaafp.h"

namespace kovaafp_cli {

namespace {

// A record's name holds its NUL too.
constexpr size_t kLongestZone = sizeof(KOVAAppleZone{}.name) - 1;

} // namespace

CLI::Validator appleTalkSwitchValue() {
    return CLI::Validator(
        [](std::string &value) -> std::string {
            if (value == "yes" || value == "no") {
                return {};
            }
            return "the AppleTalk setting is yes or no, not '" + value + "'";
        },
        "yes|no");
}

CLI::Validator markableZone() {
    return CLI::Validator(
        [](std::string &zone) -> std::string {
            if (zone.find('"') != std::string::npos) {
                return "a zone cannot hold a double quote: the zone list could never mark it "
                       "current";
            }
            if (zone.size() > kLongestZone) {
                return "a zone holds at most " + std::to_string(kLongestZone) +
                       " bytes, as a zone-list record does; this one has " +
                       std::to_string(zone.size());
            }
            return {};
        },
        "");
}

} // namespace kovaafp_cli
