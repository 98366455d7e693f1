// One function per subcommand; each returns the command's exit status.
// Each that writes takes the settings lock after its own checks, before its first call.
#ifndef KOVAAFP_TOOLS_COMMANDS_H
#define KOVAAFP_TOOLS_COMMANDS_H

#include <optional>
#include <string>

namespace kovaafp_cli {

int showQuickDisconnect(bool json);
int setQuickDisconnect(bool on);

int listZones(const std::optional<std::string> &interfaceName, bool json);
int showServerZone(bool json);
// A zone that fails the server line check returns kExitUsage before the library is called.
int setServerZone(const std::string &zone);
int clearServerZone();

int applyAppleTalk(const std::string &appleTalk, const std::string &zone);
int showAppleTalkRunning(bool json);

int showTimeMachineShare(bool json);
// Success does not prove a change: when oldShare does not match, the status is still kExitSuccess
// and stderr carries a note.
int setTimeMachineShare(const std::optional<std::string> &oldShare, const std::string &share);
int deleteTimeMachineShare(const std::string &share);
int applyAfpPage(const std::string &share);

int switchBonjour(bool on, bool json);

int showEvents(bool json);

} // namespace kovaafp_cli

#endif
