// Stand-in of a camera SDK's runtime error header (boundary stage): a message
// in a fixed buffer and an error code instead of a string.
#ifndef SDK_STANDIN_ZTRUNTIMEERROR_H
#define SDK_STANDIN_ZTRUNTIMEERROR_H

#include <cstdio>
#include <exception>
#include <string>

class ZTRuntimeError : public std::exception {
public:
    explicit ZTRuntimeError(const std::string& message) : m_nCode(-1) { store(message.c_str()); }
    explicit ZTRuntimeError(const char* const& message) : m_nCode(-1) { store(message ? message : ""); }
    virtual ~ZTRuntimeError() noexcept {}
    virtual const char* what() const noexcept { return m_szMessage; }

private:
    void store(const char* message) { snprintf(m_szMessage, sizeof m_szMessage, "%s", message); }
    int m_nCode;
    char m_szMessage[200];
};

#endif
