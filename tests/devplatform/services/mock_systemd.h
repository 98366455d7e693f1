// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// A private D-Bus daemon with python3-dbusmock's systemd template on it,
// reachable through DBUS_SYSTEM_BUS_ADDRESS, so the service-manager stand-in's
// bus backend can be tested without the machine's systemd.
#ifndef SERVICES_MOCK_SYSTEMD_H
#define SERVICES_MOCK_SYSTEMD_H

#include <string>
#include <vector>

#include <sys/types.h>
#include <systemd/sd-bus.h>

namespace mock_systemd {

// Why the mock cannot run here, or "" when it can.
std::string whyUnavailable();

class MockSystemd {
  public:
    MockSystemd() = default;
    MockSystemd(const MockSystemd &) = delete;
    MockSystemd &operator=(const MockSystemd &) = delete;
    ~MockSystemd();

    // Starts the bus and the mock and points DBUS_SYSTEM_BUS_ADDRESS at the
    // bus; "" on success, else what went wrong.
    std::string start();

    // Adds a unit (inactive) and the manager methods the template lacks:
    // LoadUnit, GetUnitFileState, EnableUnitFiles, DisableUnitFiles. The
    // file state of a unit starts "disabled"; the two switches change it.
    void addUnit(const std::string &unit);
    void setActiveState(const std::string &unit, const std::string &state);
    void setUnitFileState(const std::string &unit, const std::string &state);
    // Replaces a manager method by one that fails with a bus error.
    void makeMethodFail(const std::string &method, const std::string &signature,
                        const std::string &result);

    // The calls the mock logged since the last mark, as "Method args" (and
    // "Get <path> <interface>.<property>" for property reads).
    void markCalls();
    std::vector<std::string> callsSinceMark() const;

    const std::string &address() const { return address_; }

  private:
    void callMock(const char *path, const char *method, const char *types, ...);
    void addMethod(const std::string &name, const std::string &in, const std::string &out,
                   const std::string &code);
    void stop();

    std::string folder_;
    std::string address_;
    std::string logFile_;
    pid_t daemon_ = -1;
    pid_t mock_ = -1;
    sd_bus *control_ = nullptr;
    size_t mark_ = 0;
    bool methodsAdded_ = false;
};

} // namespace mock_systemd

#endif
