// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Development stand-in of libkovanetsdk.so.7: the machine's network interfaces.
//
// Choices made here:
// - Selectors: 1 gives every interface, loopback included; 2 gives the
//   interfaces that can carry AppleTalk, i.e. every interface except loopback
//   (IFF_LOOPBACK). Both are in kernel index order. Any other selector is -1.
// - Results: the number of records filled (at most capacity, so a cut list is
//   still a success), 0 when there is none, -1 for NULL records, a negative
//   capacity, an unknown selector or a failing listing.
// - Under a sandbox root (KOVA_ROOT), /etc/kova/interfaces, when it exists,
//   is the reported list itself for every known selector: one name a line,
//   blanks and tabs around a name and a CR before the newline ignored, blank
//   lines skipped, a name of 16 bytes or more skipped whole (a cut name would
//   name another interface). Its records carry index 0 and flags 0, since the
//   names need not exist on this machine. Without the file, or outside a
//   sandbox, the machine's own interfaces are listed with their index and
//   IFF_* flags.
// - No state is kept between calls, so any thread may call.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/types.h>

#include "kovanetsdk.h"
#include "resolved_path.h"
#include "text_lines.h"
#include "whole_file.h"

namespace {

constexpr int kSelectorAll = 1;
constexpr int kSelectorAppleTalkCapable = 2;
constexpr char kSandboxInterfacesPath[] = "/etc/kova/interfaces";
constexpr size_t kNameCapacity = sizeof(KORENetInterfaceInfo{}.name);

struct Interface {
    std::string name;
    int index = 0;
    unsigned int flags = 0;
};

enum class ListingResult { listed, noSandboxList, failed };

// The sandbox's list, when the root is set and the file exists.
ListingResult readSandboxList(std::vector<Interface> &interfaces) {
    std::string resolved;
    if (!kovadev::resolvePath(kSandboxInterfacesPath, resolved)) {
        return ListingResult::failed;
    }
    if (resolved == kSandboxInterfacesPath) {
        return ListingResult::noSandboxList; // no sandbox root: the machine decides
    }
    std::string content;
    kovadev::ReadOutcome read = kovadev::readWholeFile(resolved.c_str(), content);
    if (read != kovadev::ReadOutcome::Read) {
        return read == kovadev::ReadOutcome::Missing ? ListingResult::noSandboxList
                                                     : ListingResult::failed;
    }
    kovadev::LineCursor cursor(content);
    for (kovadev::LineBounds line; cursor.next(line);) {
        // Blanks, tabs and carriage returns around the name are no part of it.
        std::string_view name = kovadev::trim(
            std::string_view(content).substr(line.begin, line.textEnd - line.begin), " \t\r");
        if (name.empty() || name.size() >= kNameCapacity) {
            continue;
        }
        interfaces.push_back(Interface{std::string(name), 0, 0});
    }
    return ListingResult::listed;
}

// IFF_* flags by name; getifaddrs reports every link through its AF_PACKET entry.
bool readFlags(std::map<std::string, unsigned int> &flagsByName) {
    struct ifaddrs *addresses = nullptr;
    if (::getifaddrs(&addresses) != 0) {
        return false;
    }
    std::unique_ptr<struct ifaddrs, void (*)(struct ifaddrs *)> guard(addresses, ::freeifaddrs);
    for (const struct ifaddrs *entry = addresses; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name != nullptr) {
            flagsByName.emplace(entry->ifa_name, entry->ifa_flags);
        }
    }
    return true;
}

bool readMachineList(std::vector<Interface> &interfaces) {
    std::map<std::string, unsigned int> flagsByName;
    if (!readFlags(flagsByName)) {
        return false;
    }
    struct if_nameindex *names = ::if_nameindex();
    if (names == nullptr) {
        return false;
    }
    std::unique_ptr<struct if_nameindex, void (*)(struct if_nameindex *)> guard(names,
                                                                                ::if_freenameindex);
    for (const struct if_nameindex *entry = names;
         entry->if_index != 0 && entry->if_name != nullptr; ++entry) {
        auto flags = flagsByName.find(entry->if_name);
        interfaces.push_back(Interface{entry->if_name, static_cast<int>(entry->if_index),
                                       flags == flagsByName.end() ? 0U : flags->second});
    }
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const Interface &a, const Interface &b) { return a.index < b.index; });
    return true;
}

int listInterfaces(KORENetInterfaceInfo *records, int capacity, int selector) {
    if (records == nullptr || capacity < 0) {
        return -1;
    }
    if (selector != kSelectorAll && selector != kSelectorAppleTalkCapable) {
        return -1;
    }
    std::vector<Interface> interfaces;
    ListingResult sandbox = readSandboxList(interfaces);
    if (sandbox == ListingResult::failed) {
        return -1;
    }
    if (sandbox == ListingResult::noSandboxList) {
        if (!readMachineList(interfaces)) {
            return -1;
        }
        if (selector == kSelectorAppleTalkCapable) {
            interfaces.erase(
                std::remove_if(interfaces.begin(), interfaces.end(),
                               [](const Interface &i) { return (i.flags & IFF_LOOPBACK) != 0; }),
                interfaces.end());
        }
    }

    int filled = 0;
    for (const Interface &interface : interfaces) {
        if (filled == capacity) {
            break;
        }
        if (interface.name.size() >= kNameCapacity) {
            continue;
        }
        KORENetInterfaceInfo &record = records[filled++];
        std::memset(&record, 0, sizeof record);
        std::memcpy(record.name, interface.name.c_str(), interface.name.size() + 1);
        record.index = interface.index;
        record.flags = interface.flags;
    }
    return filled;
}

} // namespace

extern "C" int KORENetGetInterfaceInfo(KORENetInterfaceInfo *records, int capacity, int selector) {
    try {
        return listInterfaces(records, capacity, selector);
    } catch (...) {
        return -1; // allocation failure
    }
}
