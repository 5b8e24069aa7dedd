// WS-Security UsernameToken of a request: reading the token, judging its
// Created time against the device clock, and the window of (nonce, created)
// pairs already seen, which refuses a replayed token.
#ifndef SENSOR_ONVIF_WSSECURITY_H
#define SENSOR_ONVIF_WSSECURITY_H

#include <ctime>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "SensorOnvif.h"

namespace sensoronvif {

struct XmlElement;

struct UsernameToken {
    std::string strUser;
    OnvifPasswordProof stProof;
};

// Reads the UsernameToken of the SOAP Header's wsse:Security. False with the
// reason when there is none, or it lacks a user, a password, a nonce or a
// Created time, or the nonce is not Base64.
bool readUsernameToken(const XmlElement* p_pHeader, UsernameToken& p_stToken, std::string& p_strWhy);

// An xs:dateTime ("2027-01-02T07:30:21.123Z", "...+01:00") as UTC seconds;
// a time without zone is taken as UTC. False when it is not one.
bool parseDateTime(const std::string& p_strText, time_t& p_nTime);

// The (nonce, created) pairs of tokens accepted in the last p_nWindow seconds.
// A pair is accepted once; the identical token again only within the second
// of its first use (kRepeatGraceSeconds): a client that sends two requests
// within one millisecond of its clock sends the same token twice. Not
// thread-safe: its owner serialises the calls.
class ReplayWindow {
public:
    explicit ReplayWindow(int p_nWindowSeconds, size_t p_nCapacity = 4096)
        : m_nWindow(p_nWindowSeconds), m_nCapacity(p_nCapacity) {}
    // Records the pair and returns true when it is new; false when it was
    // seen within the window, or the window is full of pairs still in force.
    bool admit(const std::string& p_strNonce, const std::string& p_strCreated, time_t p_nNow);

    static constexpr time_t kRepeatGraceSeconds = 1;

private:
    void forgetBefore(time_t p_nLimit);

    const int m_nWindow;
    const size_t m_nCapacity;
    std::map<std::pair<std::string, std::string>, time_t> m_mapSeen;                  // pair -> first use
    std::deque<std::pair<time_t, std::pair<std::string, std::string>>> m_dequeOrder;  // oldest first
};

}  // namespace sensoronvif

#endif
