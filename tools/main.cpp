// kovaafp: reads and changes the AFP file service's settings from a shell.
//
// The command line is parsed whole first, values the library could never act on
// refused with it; only then is the sandbox root checked and the chosen subcommand
// run, so a bad command line never reaches the library.
#include <syslog.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "call_report.h"
#include "commands.h"
#include "input_checks.h"
#include "library_messages.h"
#include "sandbox_root.h"
#include "settings_lock.h"

namespace {

using kovaafp_cli::kExitSuccess;
using kovaafp_cli::kExitUsage;

using Work = std::function<int()>;

// Everything the command line can carry; one subcommand reads what it needs.
struct Arguments {
    std::string root;
    bool verbose = false;
    bool json = false;
    // Shared by "disconnect-quick set" and "bonjour". Sharing works because a run carries out one
    // piece of work, which reads only its own values.
    std::string onOff;
    std::string interfaceName;
    std::string appleTalk;
    std::string zone;
    // Filled by "timemachine set", "timemachine del" and "afp-page apply".
    std::string share;
    std::string oldShare;
    // The two option pointers belong to the CLI app. They are set while the subcommands are built
    // and read when the work runs, to tell an option that was left out from one given as "".
    CLI::Option *interfaceOption = nullptr;
    CLI::Option *oldShareOption = nullptr;
};

// A subcommand that does work: the work is chosen when it parses, and run after
// the whole command line has parsed.
CLI::App *addWork(CLI::App &parent, const char *name, const char *description, Work &chosen,
                  Work work) {
    CLI::App *command = parent.add_subcommand(name, description);
    // The callback only stores the work. chosen is held by reference and must outlive the parse;
    // work is copied, so the caller's object may go.
    command->callback([&chosen, work] { chosen = work; });
    return command;
}

// A subcommand that changes settings: its work runs under the settings lock.
CLI::App *addWrite(CLI::App &parent, const char *name, const char *description, Work &chosen,
                   Work work) {
    // The lock is taken when the work runs, not when it is chosen, so a command line that is
    // refused never takes it.
    return addWork(parent, name, description, chosen,
                   [work] { return kovaafp_cli::underSettingsLock(work); });
}

// A subcommand that only groups others; main names a missing or unknown one.
CLI::App *addGroup(CLI::App &parent, const char *name, const char *description) {
    // A group has no callback, so naming it alone leaves chosen empty. namesOnlyWork takes that as
    // a missing subcommand.
    return parent.add_subcommand(name, description);
}

// An option's value when it was given, so that an empty value stays apart from none.
std::optional<std::string> givenValue(const CLI::Option &option, const std::string &value) {
    // Without --interface this gives nothing; with --interface "" it would give an empty string.
    // The string alone could not show the difference.
    if (option.count() == 0) {
        return std::nullopt;
    }
    return value;
}

void addJsonFlag(CLI::App &command, Arguments &args) {
    command.add_flag("--json", args.json, "print the result as JSON");
}

void addOnOff(CLI::App &command, Arguments &args) {
    // IsMember is case-sensitive, so "On" is refused. The work can therefore compare with "on" and
    // take the other case as "off".
    command.add_option("state", args.onOff, "on or off")
        ->required()
        ->check(CLI::IsMember({"on", "off"}));
}

void addQuickDisconnect(CLI::App &app, Arguments &args, Work &chosen) {
    CLI::App *group = addGroup(app, "disconnect-quick",
                               "quick disconnect of AFP clients (\"disconnect time\" 0)");
    CLI::App *get = addWork(*group, "get", "print on or off", chosen,
                            [&args] { return kovaafp_cli::showQuickDisconnect(args.json); });
    addJsonFlag(*get, args);
    CLI::App *set = addWrite(*group, "set", "switch quick disconnect on or off", chosen, [&args] {
        return kovaafp_cli::setQuickDisconnect(args.onOff == "on");
    });
    addOnOff(*set, args);
}

void addZones(CLI::App &app, Arguments &args, Work &chosen) {
    CLI::App *zones =
        addWork(app, "zones",
                "list the AppleTalk zones of the interfaces, with the "
                "current and the first zone marked",
                chosen, [&args] {
                    // The pointer is still null when this lambda is made. args is captured by
                    // reference, so the lambda sees the value assigned below once the work runs.
                    return kovaafp_cli::listZones(
                        givenValue(*args.interfaceOption, args.interfaceName), args.json);
                });
    args.interfaceOption =
        zones
            ->add_option("--interface", args.interfaceName, "list the zones of this interface only")
            ->type_name("IF")
            ->check(kovaafp_cli::valueRules("interface"));
    addJsonFlag(*zones, args);

    CLI::App *zone = addGroup(app, "zone", "the zone in which the AFP server announces itself");
    CLI::App *get = addWork(*zone, "get", "print the server's zone, (none) when it has none",
                            chosen, [&args] { return kovaafp_cli::showServerZone(args.json); });
    addJsonFlag(*get, args);
    CLI::App *set = addWrite(*zone, "set", "put the server into a zone", chosen,
                             [&args] { return kovaafp_cli::setServerZone(args.zone); });
    // required() asks for the word to be present, not for it to be non-empty, so the zone can
    // still be given as "".
    set->add_option("name", args.zone, "the zone; \"\" leaves the server without a zone")
        ->required()
        ->check(kovaafp_cli::valueRules("appletalk.server_zone"));
    addWrite(*zone, "clear", "leave the server without a zone", chosen,
             [] { return kovaafp_cli::clearServerZone(); });
}

void addAppleTalk(CLI::App &app, Arguments &args, Work &chosen) {
    CLI::App *group = addGroup(app, "appletalk", "the AppleTalk switch and service");
    CLI::App *apply = addWrite(
        *group, "apply",
        "store the AppleTalk setting and the server's zone, and restart the daemons", chosen,
        [&args] { return kovaafp_cli::applyAppleTalk(args.appleTalk, args.zone); });
    apply->add_option("value", args.appleTalk, "the \"AppleTalk\" setting: yes or no")
        ->required()
        ->check(kovaafp_cli::appleTalkSwitchValue());
    // The same rule field as for "zone set", so both ways of storing a zone refuse the same
    // values.
    apply->add_option("zone", args.zone, "the server's zone; \"\" for none")
        ->required()
        ->check(kovaafp_cli::valueRules("appletalk.server_zone"));
    CLI::App *running =
        addWork(*group, "running", "print yes when the AppleTalk service is active", chosen,
                [&args] { return kovaafp_cli::showAppleTalkRunning(args.json); });
    addJsonFlag(*running, args);
}

void addTimeMachine(CLI::App &app, Arguments &args, Work &chosen) {
    CLI::App *group =
        addGroup(app, "timemachine", "the share that Time Machine backs up to over AFP");
    CLI::App *get =
        addWork(*group, "get", "print the Time Machine share, (none) when there is none", chosen,
                [&args] { return kovaafp_cli::showTimeMachineShare(args.json); });
    addJsonFlag(*get, args);
    CLI::App *set = addWrite(*group, "set", "make a share the Time Machine share", chosen, [&args] {
        return kovaafp_cli::setTimeMachineShare(givenValue(*args.oldShareOption, args.oldShare),
                                                args.share);
    });
    // Kept so that the work can tell whether --old was given; setTimeMachineShare gets no old
    // share when it was not.
    args.oldShareOption = set->add_option("--old", args.oldShare,
                                          "change only if this is the current share (letter case "
                                          "ignored); otherwise nothing changes")
                              ->type_name("SHARE")
                              ->check(kovaafp_cli::valueRules("time_machine.old_share"));
    set->add_option("share", args.share, "the new Time Machine share")
        ->required()
        ->check(kovaafp_cli::valueRules("time_machine.share"));
    CLI::App *del =
        addWrite(*group, "del", "stop Time Machine over AFP if this share is the current one",
                 chosen, [&args] { return kovaafp_cli::deleteTimeMachineShare(args.share); });
    // Checked as an old share, by the same rules as --old, because it names the share that is
    // current now and not a new one.
    del->add_option("share", args.share, "the share to remove")
        ->required()
        ->check(kovaafp_cli::valueRules("time_machine.old_share"));

    CLI::App *page = addGroup(app, "afp-page", "the AFP settings page");
    CLI::App *apply = addWrite(*page, "apply", "apply the page's Time Machine share", chosen,
                               [&args] { return kovaafp_cli::applyAfpPage(args.share); });
    apply->add_option("share", args.share, "the share chosen on the page")
        ->required()
        ->check(kovaafp_cli::valueRules("time_machine.share"));
}

void addBonjour(CLI::App &app, Arguments &args, Work &chosen) {
    // A write that also takes --json, as switchBonjour is given both the new state and the output
    // form.
    CLI::App *bonjour =
        addWrite(app, "bonjour", "switch the Bonjour service on or off", chosen,
                 [&args] { return kovaafp_cli::switchBonjour(args.onOff == "on", args.json); });
    addOnOff(*bonjour, args);
    addJsonFlag(*bonjour, args);
}

void addEvents(CLI::App &app, Arguments &args, Work &chosen) {
    CLI::App *events = addWork(app, "events", "show the event log", chosen,
                               [&args] { return kovaafp_cli::showEvents(args.json); });
    addJsonFlag(*events, args);
}

// Help and --version exit 0; every other parse error is bad usage.
int exitAfterParseError(const CLI::App &app, const CLI::ParseError &error) {
    // exit prints the help, the version or the error message and returns CLI11's own code. Its
    // various nonzero codes are reduced to the one usage status.
    return app.exit(error) == 0 ? kExitSuccess : kExitUsage;
}

// Every command takes unknown words as extras, so that main can name them itself.
void keepUnknownWords(CLI::App &command) {
    // Without this CLI11 would throw on the first unknown word, and its own message would be shown
    // in place of the one from namesOnlyWork.
    command.allow_extras();
    // The empty filter makes get_subcommands return every defined subcommand; called without an
    // argument it returns only those found on the command line.
    for (CLI::App *subcommand : command.get_subcommands({})) {
        keepUnknownWords(*subcommand);
    }
}

// The deepest subcommand named on the line: the app itself when none is.
const CLI::App &deepestCommand(const CLI::App &app) {
    const CLI::App *command = &app;
    // Follows the parsed subcommands downwards: for "kovaafp zone set X" it goes from the app to
    // zone, then to set, where none is left.
    while (!command->get_subcommands().empty()) {
        command = command->get_subcommands().front();
    }
    return *command;
}

std::string subcommandNames(const CLI::App &command) {
    std::string names;
    for (const CLI::App *subcommand : command.get_subcommands({})) {
        names += (names.empty() ? "" : ", ") + subcommand->get_name();
    }
    return names;
}

// "kovaafp zone" or "kovaafp" for the app itself.
std::string commandPath(const CLI::App &command) {
    std::string path = command.get_name();
    // Parents are put in front one at a time, so "get" becomes "zone get" and then "kovaafp zone
    // get".
    for (const CLI::App *parent = command.get_parent(); parent != nullptr;
         parent = parent->get_parent()) {
        path = parent->get_name() + " " + path;
    }
    return path;
}

// After a parse: an unknown word or a missing subcommand, named on stderr. True when
// the command line names work to do and nothing else.
bool namesOnlyWork(const CLI::App &app, bool workChosen) {
    const CLI::App &command = deepestCommand(app);
    // With true the leftovers of all subcommands are gathered too, so the word is found whichever
    // level kept it.
    const std::vector<std::string> unknown = app.remaining(true);
    // Asks for the defined subcommands, not the parsed ones: the deepest parsed command has no
    // parsed subcommand below it, even when it is a group.
    const bool isGroup = !command.get_subcommands({}).empty();
    // Tested before the missing subcommand, because "zone fetch" chooses no work either, and
    // naming "fetch" helps more than saying that a subcommand is required.
    if (!unknown.empty()) {
        const std::string &word = unknown.front();
        // A single "-" is treated as a word, not as an option.
        if (word.size() > 1 && word[0] == '-') {
            std::fprintf(stderr, "%s: unknown option '%s'\n", commandPath(command).c_str(),
                         word.c_str());
        } else if (isGroup) {
            // "kovaafp zone fetch" prints "kovaafp zone: unknown subcommand 'fetch' (one of: get,
            // set, clear)".
            std::fprintf(stderr, "%s: unknown subcommand '%s' (one of: %s)\n",
                         commandPath(command).c_str(), word.c_str(),
                         subcommandNames(command).c_str());
        } else {
            // A command without subcommands ends up here: in "kovaafp events today" the word
            // "today" has no place to go.
            std::fprintf(stderr, "%s: unexpected argument '%s'\n", commandPath(command).c_str(),
                         word.c_str());
        }
    } else if (!workChosen) {
        // A parsed command that does work has already set chosen, so the command named here is the
        // app or a group and has names to list.
        std::fprintf(stderr, "%s: a subcommand is required (one of: %s)\n",
                     commandPath(command).c_str(), subcommandNames(command).c_str());
    } else {
        return true;
    }
    std::fprintf(stderr, "Run with --help for more information.\n");
    return false;
}

} // namespace

int main(int argc, char **argv) {
    // The fixed name is what commandPath prints, whatever name the program was started under.
    CLI::App app{"Reads and changes the settings of the AFP file service and the Apple services "
                 "beside it.",
                 "kovaafp"};
    app.footer("Every subcommand also takes --root DIR and --verbose.\n"
               "Exit status: 0 success, 1 failure (reported on stderr), 2 bad usage.");
    // CLI11 copies this setting into a subcommand when it is created, so it has to come before the
    // add functions below.
    app.fallthrough(); // --root and --verbose may follow the subcommand too
    app.set_version_flag("--version", KOVAAFP_VERSION, "print the version and exit");

    // The callbacks and the work hold references to args and chosen, so both must live until
    // chosen() has returned.
    Arguments args;
    Work chosen;
    app.add_option("--root", args.root,
                   "sandbox folder under which every fixed path is read (sets KOVA_ROOT; "
                   "without it, KOVA_ROOT from the environment)")
        ->type_name("DIR")
        // The validator's own description would show as a second "DIR" in the help.
        ->check(CLI::Validator(CLI::ExistingDirectory).description(""));
    app.add_flag("--verbose", args.verbose, "show every message the library logs, on stderr");
    addQuickDisconnect(app, args, chosen);
    addZones(app, args, chosen);
    addAppleTalk(app, args, chosen);
    addTimeMachine(app, args, chosen);
    addBonjour(app, args, chosen);
    addEvents(app, args, chosen);
    // Walks the tree as it stands, so it follows the calls that add the subcommands.
    keepUnknownWords(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        return exitAfterParseError(app, error);
    }
    // Unknown words are no parse errors here, so a parse that succeeded may still hold some; this
    // check must come before any work.
    if (!namesOnlyWork(app, static_cast<bool>(chosen))) {
        return kExitUsage;
    }
    const int rootStatus = kovaafp_cli::chooseSandboxRoot(args.root);
    if (rootStatus != kExitSuccess) {
        return rootStatus;
    }
    openlog("kovaafp", 0, LOG_USER);
    // Set before the work starts, so that messages logged from its first call onwards are echoed.
    kovaafp_cli::echoLibraryMessages(args.verbose);
    // namesOnlyWork has made sure that chosen is set; calling an empty std::function would throw.
    return chosen();
}
