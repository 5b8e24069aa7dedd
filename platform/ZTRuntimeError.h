// Runtime error type of the platform's reference-counted holder.
#ifndef PLATFORM_ZTRUNTIMEERROR_H
#define PLATFORM_ZTRUNTIMEERROR_H

#include <exception>
#include <string>

class ZTRuntimeError : public std::exception {
public:
    explicit ZTRuntimeError(const std::string& message) : m_strMessage(message) {}
    explicit ZTRuntimeError(const char* const& message) : m_strMessage(message ? message : "") {}
    virtual ~ZTRuntimeError() noexcept {}
    virtual const char* what() const noexcept { return m_strMessage.c_str(); }

private:
    std::string m_strMessage;
};

#endif
