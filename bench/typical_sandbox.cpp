// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "typical_sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <sys/stat.h>

namespace kovabench {
namespace {

// Has no section for "Backups" or "Archive"; scenarios that need a share set it themselves.
constexpr char kAfpConf[] = "[Global]\n"
                            "afp port = 548\n"
                            "afp listen = 0.0.0.0\n"
                            "uam list = uams_dhx.so uams_dhx2.so\n"
                            "save password = no\n"
                            "disconnect time = 48\n"
                            "sleep time = 24\n"
                            "server quantum = 1048576\n"
                            "log level = default:warn\n"
                            "\n"
                            "[Homes]\n"
                            "basedir regex = /home\n";

// The last two pieces form a single server line: the first of them ends in a space, not a newline.
constexpr char kAfpdConf[] = "# AFP server definition: one line per server.\n"
                             "# name [ options ]\n"
                             "#\n"
                             "srv1:AFPServer@Sales -transall -uamlist uams_dhx.so,uams_dhx2.so "
                             "-nosavepassword -nouservol\n";

// Names zones both quoted and bare, and Lab under two interfaces. The expected record counts in
// export_scenarios.cpp depend on these lines.
constexpr char kAtalkdConf[] =
    "# atalkd.conf: interface [ -seed ] [ -phase n ] [ -net first[-last] ]"
    " [ -addr net.node ] [ -zone name ]\n"
    "eth0 -phase 2 -net 1-5 -addr 1.128 -zone \"Sales\" -zone Lab\n"
    "eth1 -phase 2 -net 6-10 -zone \"Marketing\"\n"
    "bond0 -seed -phase 2 -net 11-20 -addr 11.5 -zone Lab -zone Print\n"
    "br0 -phase 2 -net 21-30 -zone \"Twilight\"\n";

// The same four interfaces that kAtalkdConf configures.
constexpr char kInterfaces[] = "eth0\neth1\nbond0\nbr0\n";

// AppleTalk and Bonjour here agree with the unit states the constructor writes: atalk on, bonjour
// off. Change them together.
constexpr char kKovaInfoConf[] = "Model=\"KS-400\"\n"
                                 "Version=\"7.0.0\"\n"
                                 "HostName=\"srv1\"\n"
                                 "AppleTalk=\"yes\"\n"
                                 "Bonjour=\"no\"\n"
                                 "TimeZone=\"UTC\"\n";

// The stand-in service manager's state of a unit in a sandbox.
constexpr char kUnitOnState[] = "enabled=yes\nactive=yes\n";
constexpr char kUnitOffState[] = "enabled=no\nactive=no\n";

// The daemons start and exit at once: the benchmark measures the call, not a daemon.
constexpr char kDaemonProgram[] = "/bin/true";

} // namespace

// root_ must be set before the first write, which puts it in front of each path. KOVA_ROOT is set
// last, once the tree is complete.
TypicalSandbox::TypicalSandbox() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kovaafp-bench.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string, which then holds
    // the real folder name.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create the sandbox folder");
    }
    root_ = pattern;
    write("/etc/afp.conf", kAfpConf);
    write("/usr/kova/etc/afpd.conf", kAfpdConf);
    write("/usr/kova/etc/atalkd.conf", kAtalkdConf);
    write("/etc/kova/interfaces", kInterfaces);
    write("/etc/kovainfo.conf", kKovaInfoConf);
    write("/etc/kova/units/atalk.state", kUnitOnState);
    write("/etc/kova/units/bonjour.state", kUnitOffState);
    for (const char *program : {"/usr/kova/sbin/afpd", "/usr/kova/etc/rc.atalk"}) {
        // Joined as strings because the program path is absolute: the path operator / would drop
        // the root and give the machine's own path.
        std::filesystem::path path = root_ + program;
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::create_symlink(kDaemonProgram, path);
    }
    // No file is written to these folders here, so they have to be made explicitly.
    for (const char *folder : {"/run/lock/kova", "/var/log/kova"}) {
        std::filesystem::create_directories(root_ + folder);
    }
    // The 1 replaces a KOVA_ROOT inherited from the environment.
    setenv("KOVA_ROOT", root_.c_str(), 1);
}

// KOVA_ROOT keeps naming the removed folder, so the object has to outlive the last export call.
TypicalSandbox::~TypicalSandbox() {
    if (keep_) {
        return;
    }
    std::error_code ignored;
    // The error_code overload reports failure without throwing a filesystem error out of the
    // destructor. Symbolic links are removed but not followed, so /bin/true stays.
    std::filesystem::remove_all(root_, ignored);
}

// Replaces an existing file. The mode is set with chmod after writing, so the umask does not alter
// it.
void TypicalSandbox::write(const std::string &fixedPath, const std::string &content,
                           int mode) const {
    std::filesystem::path path = root_ + fixedPath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closed before the check so that an error in flushing the buffered content also shows in the
    // stream's state.
    out.close();
    if (!out || chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace kovabench
