// WS-Security UsernameToken of a request: reading the token, judging its
// Created time against the device clock, and the window of (nonce, created)
// pairs already seen, which refuses a replayed token.
#ifndef SENSOR_ONVIF_WSSECURITY_H
#define SENSOR_ONVIF_WSSECURITY_H

#include <ctime>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "SensorOnvif.h"

namespace sensoronvif {

struct XmlElement;

// The WS-Security extension namespace (wsse).
extern const char* const kNsWsse;

struct UsernameToken {
    std::string strUser;
    OnvifPasswordProof stProof;
};

// Reads the UsernameToken of the SOAP Header's wsse:Security. False with the
// reason when there is none, or it lacks a user, a password, a nonce or a
// Created time, or the nonce is not Base64.
bool readUsernameToken(const XmlElement* p_pHeader, UsernameToken& p_stToken, std::string& p_strWhy);

// An xs:dateTime with its zone ("2027-01-02T07:30:21.123Z", "...+01:00") as
// UTC seconds. False when it is not one, has no zone or a leap second (:60).
bool parseDateTime(const std::string& p_strText, time_t& p_nTime);

// What the replay window says of a token.
enum class ReplayVerdict {
    ADMITTED,  // new, or the identical token again within the repeat grace
    REPLAYED,  // seen before, beyond the grace
    FULL,      // new, but the user already holds kPairsPerUser pairs in force
};

// The (user, nonce, created) triples of the tokens accepted whose Created time
// is still inside the clock window (p_nWindowSeconds either side of the
// device clock): a token whose Created has left the window is refused by the
// clock check, so its triple is forgotten then. A triple is accepted once; the
// identical token again only within kRepeatGraceMilliseconds of its first use
// (a client that sends two requests within one millisecond of its clock sends
// the same token twice). Each user holds at most p_nPairsPerUser triples, so
// one user's logins never refuse another's. Not thread-safe: its owner
// serialises the calls.
class ReplayWindow {
public:
    // 20 logins a second for twice the window (a client clock at the far edge) fit.
    static constexpr size_t kPairsPerUser = 16384;
    static constexpr long long kRepeatGraceMilliseconds = 1000;

    explicit ReplayWindow(int p_nWindowSeconds, size_t p_nPairsPerUser = kPairsPerUser)
        : m_nWindow(p_nWindowSeconds), m_nPerUser(p_nPairsPerUser) {}
    // p_nCreated is the token's Created time (UTC seconds, p_strCreated as
    // sent), p_nNowMs the device clock in milliseconds.
    ReplayVerdict admit(const std::string& p_strUser, const std::string& p_strNonce, const std::string& p_strCreated,
                        time_t p_nCreated, long long p_nNowMs);
    // Triples held now (all users).
    size_t size() const { return m_mapSeen.size(); }

private:
    using Key = std::tuple<std::string, std::string, std::string>;  // user, nonce, created text
    void forgetBefore(time_t p_nCreated);

    const int m_nWindow;
    const size_t m_nPerUser;
    std::map<Key, long long> m_mapSeen;                                        // triple -> first use (ms)
    std::multimap<time_t, std::map<Key, long long>::iterator> m_mapByCreated;  // oldest Created first
    std::map<std::string, size_t> m_mapPerUser;                                // triples held per user
};

}  // namespace sensoronvif

#endif
