// The UsernameToken of a request, the digest, the token's time and the replay window.
#include "WsSecurity.h"

#include <cstdlib>
#include <cstring>

#include "OnvifXml.h"
#include "Sha1.h"

namespace sensoronvif {

const char* const kNsWsse = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";

namespace {

const char* const kPasswordDigestType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
const char* const kPasswordTextType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordText";

std::string trimmed(const std::string& p_strText) {
    size_t start = p_strText.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return "";
    size_t end = p_strText.find_last_not_of(" \t\r\n");
    return p_strText.substr(start, end - start + 1);
}

bool sameInConstantTime(const std::string& p_strA, const std::string& p_strB) {
    unsigned char diff = p_strA.size() == p_strB.size() ? 0 : 1;
    size_t n = p_strA.size() < p_strB.size() ? p_strA.size() : p_strB.size();
    for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(p_strA[i] ^ p_strB[i]);
    return diff == 0;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long daysFromCivil(long p_nYear, unsigned p_nMonth, unsigned p_nDay) {
    p_nYear -= p_nMonth <= 2;
    long era = (p_nYear >= 0 ? p_nYear : p_nYear - 399) / 400;
    unsigned yoe = static_cast<unsigned>(p_nYear - era * 400);
    unsigned doy = (153 * (p_nMonth + (p_nMonth > 2 ? -3 : 9)) + 2) / 5 + p_nDay - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// Reads exactly p_nDigits digits at p_szText; false otherwise.
bool digits(const char*& p_szText, int p_nDigits, int& p_nValue) {
    p_nValue = 0;
    for (int i = 0; i < p_nDigits; ++i) {
        if (p_szText[i] < '0' || p_szText[i] > '9') return false;
        p_nValue = p_nValue * 10 + (p_szText[i] - '0');
    }
    p_szText += p_nDigits;
    return true;
}

}  // namespace

bool onvifPasswordMatches(const OnvifPasswordProof& p_stProof, const std::string& p_strPassword) {
    if (!p_stProof.bDigest) return sameInConstantTime(p_stProof.strValue, p_strPassword);
    std::string expected = base64Encode(sha1(p_stProof.strNonce + p_stProof.strCreated + p_strPassword));
    return sameInConstantTime(trimmed(p_stProof.strValue), expected);
}

bool readUsernameToken(const XmlElement* p_pHeader, UsernameToken& p_stToken, std::string& p_strWhy) {
    const XmlElement* security = p_pHeader != nullptr ? p_pHeader->child("Security", kNsWsse) : nullptr;
    const XmlElement* token = security != nullptr ? security->child("UsernameToken", kNsWsse) : nullptr;
    if (token == nullptr) {
        p_strWhy = "the request carries no WS-Security UsernameToken";
        return false;
    }
    const XmlElement* user = token->child("Username", kNsWsse);
    const XmlElement* password = token->child("Password", kNsWsse);
    const XmlElement* nonce = token->child("Nonce", kNsWsse);
    const XmlElement* created = nullptr;
    for (const XmlElement& c : token->vecChildren)
        if (c.strName == "Created") created = &c;  // wsu:Created (some clients put it in wsse)
    if (user == nullptr || password == nullptr) {
        p_strWhy = "the UsernameToken lacks its Username or Password";
        return false;
    }
    if (nonce == nullptr || created == nullptr) {
        p_strWhy = "the UsernameToken lacks its Nonce or Created time";
        return false;
    }
    p_stToken.strUser = trimmed(user->strText);
    const XmlAttribute* type = password->attribute("Type");
    std::string typeText = type != nullptr ? trimmed(type->strValue) : kPasswordTextType;
    if (typeText == kPasswordDigestType) {
        p_stToken.stProof.bDigest = true;
    } else if (typeText == kPasswordTextType) {
        p_stToken.stProof.bDigest = false;
    } else {
        p_strWhy = "the password type is neither PasswordDigest nor PasswordText";
        return false;
    }
    p_stToken.stProof.strValue = p_stToken.stProof.bDigest ? trimmed(password->strText) : password->strText;
    p_stToken.stProof.strCreated = trimmed(created->strText);
    if (!base64Decode(nonce->strText, p_stToken.stProof.strNonce) || p_stToken.stProof.strNonce.empty()) {
        p_strWhy = "the nonce is not Base64";
        return false;
    }
    return true;
}

bool parseDateTime(const std::string& p_strText, time_t& p_nTime) {
    const char* s = p_strText.c_str();
    int year, month, day, hour, minute, second;
    if (!digits(s, 4, year) || *s++ != '-' || !digits(s, 2, month) || *s++ != '-' || !digits(s, 2, day) ||
        *s++ != 'T' || !digits(s, 2, hour) || *s++ != ':' || !digits(s, 2, minute) || *s++ != ':' ||
        !digits(s, 2, second))
        return false;
    if (*s == '.') {
        ++s;
        if (*s < '0' || *s > '9') return false;
        while (*s >= '0' && *s <= '9') ++s;
    }
    // A time without its zone names no instant: it is refused, as is a leap second.
    long offset = 0;
    if (*s == '\0') return false;
    if (*s == 'Z') {
        ++s;
    } else if (*s == '+' || *s == '-') {
        int sign = *s++ == '-' ? -1 : 1;
        int oh, om;
        if (!digits(s, 2, oh) || *s++ != ':' || !digits(s, 2, om) || oh > 14 || om > 59) return false;
        offset = sign * (oh * 3600L + om * 60L);
    }
    if (*s != '\0') return false;
    static const int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDaysInMonth[month - 1] || hour > 23 || minute > 59 || second > 59)
        return false;
    bool leapYear = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leapYear) return false;  // the table allows the 29th of any February
    long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    p_nTime = static_cast<time_t>(days * 86400L + hour * 3600L + minute * 60L + second - offset);
    return true;
}

void ReplayWindow::forgetBefore(time_t p_nCreated) {
    while (!m_mapByCreated.empty() && m_mapByCreated.begin()->first < p_nCreated) {
        auto seen = m_mapByCreated.begin()->second;
        auto user = m_mapPerUser.find(std::get<0>(seen->first));
        if (user != m_mapPerUser.end() && --user->second == 0) m_mapPerUser.erase(user);
        m_mapSeen.erase(seen);
        m_mapByCreated.erase(m_mapByCreated.begin());
    }
}

ReplayVerdict ReplayWindow::admit(const std::string& p_strUser, const std::string& p_strNonce,
                                  const std::string& p_strCreated, time_t p_nCreated, long long p_nNowMs) {
    // Floor division: a clock before 1970 still orders right.
    const time_t now = static_cast<time_t>(p_nNowMs >= 0 ? p_nNowMs / 1000 : -((-p_nNowMs + 999) / 1000));
    // Created times older than the window are refused by the clock check.
    forgetBefore(now - static_cast<time_t>(m_nWindow));
    Key key(p_strUser, p_strNonce, p_strCreated);
    auto seen = m_mapSeen.find(key);
    if (seen != m_mapSeen.end()) {
        const long long since = p_nNowMs - seen->second;
        return since >= 0 && since < kRepeatGraceMilliseconds ? ReplayVerdict::ADMITTED : ReplayVerdict::REPLAYED;
    }
    size_t& held = m_mapPerUser[p_strUser];
    if (held >= m_nPerUser) return ReplayVerdict::FULL;
    ++held;
    auto added = m_mapSeen.emplace(std::move(key), p_nNowMs).first;
    m_mapByCreated.emplace(p_nCreated, added);
    return ReplayVerdict::ADMITTED;
}

}  // namespace sensoronvif
