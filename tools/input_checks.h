// Command-line values the command refuses before any call, because no call could
// ever give the user what they asked for. The library's own refusals stay its own.
#ifndef KOVAAFP_TOOLS_INPUT_CHECKS_H
#define KOVAAFP_TOOLS_INPUT_CHECKS_H

#include <CLI/CLI.hpp>

namespace kovaafp_cli {

// The "AppleTalk" setting: the start script reads "yes" as on and anything else as off,
// so "on" would switch AppleTalk off.
CLI::Validator appleTalkSwitchValue();

// A zone the zone list can mark current: no double quote (the list strips quotes) and
// no longer than a zone-list record's name holds. The empty text (no zone) passes.
CLI::Validator markableZone();

} // namespace kovaafp_cli

#endif
