// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The service-manager stand-in outside a sandbox: systemd's manager over the
// system bus, here a private bus with a mock of it.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovasystemd.h"
#include "mock_systemd.h"

namespace {

using mock_systemd::MockSystemd;
using Calls = std::vector<std::string>;

// The object path is the mock's own: "bonjour.service" with its dot turned into an underscore.
// This is how the mock logs the property read that follows LoadUnit.
const std::string kActiveStateRead =
    "Get /org/freedesktop/systemd1/unit/bonjour_service org.freedesktop.systemd1.Unit.ActiveState";

// The mock is a member, so a test gets a fresh one with its own units and call log. Tests compare
// whole logs, which pins the order and number of the calls as well as their arguments.
class SystemdBus : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string missing = mock_systemd::whyUnavailable();
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so a machine without
        // the needed tools reports a skip instead of failures.
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        ::unsetenv("KOVA_ROOT"); // no sandbox: the bus backend
        std::string problem = mock.start();
        // A fatal failure in SetUp also keeps the body from running, so no test goes on with a
        // mock that did not start.
        ASSERT_EQ(problem, "");
        mock.addUnit("bonjour.service");
        mock.addUnit("atalk.socket");
        // Moves the mark past the set-up, so that callsSinceMark gives a test its own calls.
        mock.markCalls();
    }

    MockSystemd mock;
};

struct ActiveCase {
    const char *state;
    int expected;
};

// Joins the fixture with WithParamInterface because TestWithParam would bring in a second
// testing::Test base.
class SystemdBusActiveState : public SystemdBus,
                              public ::testing::WithParamInterface<ActiveCase> {};

// The status takes two steps on the bus: LoadUnit yields the unit's object, then its ActiveState
// is read. The mark is set again after the state is changed, so the log holds just these two. The
// extra parentheses keep the macro from splitting the braced list at its comma.
TEST_P(SystemdBusActiveState, OnlyActiveCountsAsActive) {
    mock.setActiveState("bonjour.service", GetParam().state);
    mock.markCalls();
    EXPECT_EQ(KOVACSystemdActiveStatusGet("bonjour"), GetParam().expected);
    EXPECT_EQ(mock.callsSinceMark(), (Calls{"LoadUnit \"bonjour.service\"", kActiveStateRead}));
}

// Only the exact word "active" gives 1. States on the way, such as "activating" and "reloading",
// give 0 and not an error, and "Active" shows that case matters.
INSTANTIATE_TEST_SUITE_P(States, SystemdBusActiveState,
                         ::testing::Values(ActiveCase{"active", 1}, ActiveCase{"inactive", 0},
                                           ActiveCase{"activating", 0},
                                           ActiveCase{"deactivating", 0},
                                           ActiveCase{"reloading", 0}, ActiveCase{"failed", 0},
                                           ActiveCase{"Active", 0}),
                         [](const ::testing::TestParamInfo<ActiveCase> &tested) {
                             return std::string(tested.param.state);
                         });

struct FileStateCase {
    const char *state;
    int expected;
};

class SystemdBusUnitFileState : public SystemdBus,
                                public ::testing::WithParamInterface<FileStateCase> {};

// Unlike the active state, this needs a single call: the manager is asked by unit name and no unit
// object is loaded.
TEST_P(SystemdBusUnitFileState, OnlyEnabledCountsAsEnabled) {
    mock.setUnitFileState("bonjour.service", GetParam().state);
    mock.markCalls();
    EXPECT_EQ(KOVACSystemdEnableStatusGet("bonjour"), GetParam().expected);
    EXPECT_EQ(mock.callsSinceMark(), Calls{"GetUnitFileState \"bonjour.service\""});
}

INSTANTIATE_TEST_SUITE_P(States, SystemdBusUnitFileState,
                         ::testing::Values(FileStateCase{"enabled", 1},
                                           FileStateCase{"disabled", 0},
                                           FileStateCase{"enabled-runtime", 0},
                                           FileStateCase{"static", 0}, FileStateCase{"masked", 0},
                                           FileStateCase{"indirect", 0}, FileStateCase{"alias", 0}),
                         [](const ::testing::TestParamInfo<FileStateCase> &tested) {
                             std::string name = tested.param.state;
                             for (char &c : name) {
                                 // gtest does not take '-' in a test name, so "enabled-runtime" is
                                 // listed as "enabled_runtime".
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

// The mock changes the unit's state when a job is queued, so the status calls between the switches
// show the effect: 1 after the start, 0 after the stop.
TEST_F(SystemdBus, StartAndStopQueueJobsInReplaceMode) {
    ASSERT_TRUE(KOVACSystemdStart("bonjour"));
    EXPECT_EQ(KOVACSystemdActiveStatusGet("bonjour"), 1);
    ASSERT_TRUE(KOVACSystemdStop("bonjour"));
    EXPECT_EQ(KOVACSystemdActiveStatusGet("bonjour"), 0);
    EXPECT_EQ(mock.callsSinceMark(),
              (Calls{"StartUnit \"bonjour.service\" \"replace\"", "LoadUnit \"bonjour.service\"",
                     kActiveStateRead, "StopUnit \"bonjour.service\" \"replace\"",
                     "LoadUnit \"bonjour.service\"", kActiveStateRead}));
}

// The booleans are systemd's flags: the first is "runtime", False for a lasting change, and the
// second, which only EnableUnitFiles takes, is "force".
TEST_F(SystemdBus, EnableAndDisableChangeTheUnitFiles) {
    ASSERT_TRUE(KOVACSystemdEnable("bonjour"));
    EXPECT_EQ(KOVACSystemdEnableStatusGet("bonjour"), 1);
    ASSERT_TRUE(KOVACSystemdDisable("bonjour"));
    EXPECT_EQ(KOVACSystemdEnableStatusGet("bonjour"), 0);
    EXPECT_EQ(mock.callsSinceMark(), (Calls{"EnableUnitFiles [\"bonjour.service\"] False True",
                                            "GetUnitFileState \"bonjour.service\"",
                                            "DisableUnitFiles [\"bonjour.service\"] False",
                                            "GetUnitFileState \"bonjour.service\""}));
}

TEST_F(SystemdBus, ANameWithAUnitSuffixIsPassedAsItIs) {
    ASSERT_TRUE(KOVACSystemdStart("atalk.socket"));
    ASSERT_TRUE(KOVACSystemdEnable("bonjour.service"));
    EXPECT_EQ(mock.callsSinceMark(), (Calls{"StartUnit \"atalk.socket\" \"replace\"",
                                            "EnableUnitFiles [\"bonjour.service\"] False True"}));
}

// A dot alone does not make a suffix: "daemon" is no unit type, so "my.daemon" becomes
// "my.daemon.service", while "atalk.socket" above stays as it is.
TEST_F(SystemdBus, ANameWithoutAUnitSuffixBecomesAService) {
    mock.addUnit("my.daemon.service");
    mock.markCalls();
    EXPECT_TRUE(KOVACSystemdStart("my.daemon"));
    KOVACSystemdStart(
        "getty@tty1"); // the mock cannot hold a unit with '@'; its name is what counts
    EXPECT_EQ(mock.callsSinceMark(), (Calls{"StartUnit \"my.daemon.service\" \"replace\"",
                                            "StartUnit \"getty@tty1.service\" \"replace\""}));
}

// The limit applies to the name as given, before the suffix: 255 characters pass and go out as 263
// with ".service", 256 are refused. Both calls return false, so only the log tells them apart.
TEST_F(SystemdBus, TheLongestNameReachesTheBus) {
    std::string longest(255, 'a');
    std::string tooLong(256, 'a');
    EXPECT_FALSE(KOVACSystemdStart(tooLong.c_str()));
    EXPECT_FALSE(KOVACSystemdStart(longest.c_str())); // unknown to the mock
    EXPECT_EQ(mock.callsSinceMark(), Calls{"StartUnit \"" + longest + ".service\" \"replace\""});
}

// Six calls to the library give six on the bus, so the active status stops at its failed LoadUnit
// and does not go on to read a property.
TEST_F(SystemdBus, AnUnknownUnitIsAnErrorForEveryCall) {
    EXPECT_EQ(KOVACSystemdActiveStatusGet("nosuch"), -1);
    EXPECT_EQ(KOVACSystemdEnableStatusGet("nosuch"), -1);
    EXPECT_FALSE(KOVACSystemdStart("nosuch"));
    EXPECT_FALSE(KOVACSystemdStop("nosuch"));
    EXPECT_FALSE(KOVACSystemdEnable("nosuch"));
    EXPECT_FALSE(KOVACSystemdDisable("nosuch"));
    EXPECT_EQ(mock.callsSinceMark().size(), 6U) << "each call should have reached the manager once";
}

// The signatures are D-Bus type strings for the method's arguments and its result; the failing
// method is registered in the mock with them.
struct RefusedCase {
    const char *method;
    const char *signature;
    const char *result;
    bool (*call)(const char *);
};

class SystemdBusRefusal : public SystemdBus, public ::testing::WithParamInterface<RefusedCase> {};

// The log must hold one entry, so a refusal is neither retried nor followed by another method.
// rfind with position 0 tests whether that entry begins with the method's name.
TEST_P(SystemdBusRefusal, MakesTheSwitchFail) {
    mock.makeMethodFail(GetParam().method, GetParam().signature, GetParam().result);
    mock.markCalls();
    EXPECT_FALSE(GetParam().call("bonjour"));
    Calls calls = mock.callsSinceMark();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].rfind(GetParam().method, 0), 0U) << calls[0];
}

// "ss" stands for two strings and "o" for an object path; "asbb" is an array of strings with two
// booleans, and "ba(sss)" a boolean with an array of string triples.
INSTANTIATE_TEST_SUITE_P(
    Methods, SystemdBusRefusal,
    ::testing::Values(RefusedCase{"StartUnit", "ss", "o", KOVACSystemdStart},
                      RefusedCase{"StopUnit", "ss", "o", KOVACSystemdStop},
                      RefusedCase{"EnableUnitFiles", "asbb", "ba(sss)", KOVACSystemdEnable},
                      RefusedCase{"DisableUnitFiles", "asb", "a(sss)", KOVACSystemdDisable}),
    [](const ::testing::TestParamInfo<RefusedCase> &tested) {
        return std::string(tested.param.method);
    });

// The units exist here, so -1 must come from the refusal; a result of 0 would wrongly report a
// stopped or disabled service.
TEST_F(SystemdBus, RefusedStatusQueriesAreErrors) {
    mock.makeMethodFail("LoadUnit", "s", "o");
    mock.makeMethodFail("GetUnitFileState", "s", "s");
    mock.markCalls();
    EXPECT_EQ(KOVACSystemdActiveStatusGet("bonjour"), -1);
    EXPECT_EQ(KOVACSystemdEnableStatusGet("bonjour"), -1);
}

TEST_F(SystemdBus, InvalidNamesNeverReachTheBus) {
    // A good suffix does not excuse a bad name: "x/y.service" is refused for its slash, as "a..b"
    // is for its double dot.
    for (const char *unit : {"", "../bonjour", "a..b", "two words", "x/y.service", "bad;name"}) {
        EXPECT_EQ(KOVACSystemdActiveStatusGet(unit), -1) << unit;
        EXPECT_EQ(KOVACSystemdEnableStatusGet(unit), -1) << unit;
        EXPECT_FALSE(KOVACSystemdStart(unit)) << unit;
        EXPECT_FALSE(KOVACSystemdStop(unit)) << unit;
        EXPECT_FALSE(KOVACSystemdEnable(unit)) << unit;
        EXPECT_FALSE(KOVACSystemdDisable(unit)) << unit;
    }
    EXPECT_EQ(KOVACSystemdActiveStatusGet(nullptr), -1);
    EXPECT_FALSE(KOVACSystemdStart(nullptr));
    EXPECT_EQ(mock.callsSinceMark(), Calls{});
}

// The mock keeps running, so only the changed address can make the calls fail. A connection kept
// from earlier, or a fallback to the mock, would let them succeed and show in its log.
TEST_F(SystemdBus, AnUnreachableBusFailsEveryCall) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kova-test-bus", 1);
    EXPECT_EQ(KOVACSystemdActiveStatusGet("bonjour"), -1);
    EXPECT_EQ(KOVACSystemdEnableStatusGet("bonjour"), -1);
    EXPECT_FALSE(KOVACSystemdStart("bonjour"));
    EXPECT_FALSE(KOVACSystemdStop("bonjour"));
    EXPECT_FALSE(KOVACSystemdEnable("bonjour"));
    EXPECT_FALSE(KOVACSystemdDisable("bonjour"));
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", mock.address().c_str(), 1);
    EXPECT_EQ(mock.callsSinceMark(), Calls{});
}

} // namespace
