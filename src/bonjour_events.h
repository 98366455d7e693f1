// The event-log codes of the Bonjour switch; the kovaafp command names them too.
#ifndef KOVAAFP_BONJOUR_EVENTS_H
#define KOVAAFP_BONJOUR_EVENTS_H

namespace kovaafp {

constexpr unsigned kBonjourSwitchedOnEvent = 0x11800508u;
constexpr unsigned kBonjourSwitchedOffEvent = 0x11800509u;

} // namespace kovaafp

#endif
