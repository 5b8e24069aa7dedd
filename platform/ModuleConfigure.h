// Platform module configuration of one channel and its document parser.
#ifndef PLATFORM_MODULECONFIGURE_H
#define PLATFORM_MODULECONFIGURE_H

#include <list>
#include <string>

class ModuleConfigure {
public:
    ModuleConfigure() : m_nModuleId(0) {}
    int getModuleId() const { return m_nModuleId; }
    std::string getParameters() const { return m_strParameters; }
    std::string getDetail() const { return m_strDetail; }
    void setModuleId(int id) { m_nModuleId = id; }
    void setParameters(const std::string& parameters) { m_strParameters = parameters; }
    void setDetail(const std::string& detail) { m_strDetail = detail; }
    bool operator==(const ModuleConfigure& o) const {
        return m_nModuleId == o.m_nModuleId && m_strParameters == o.m_strParameters && m_strDetail == o.m_strDetail;
    }

private:
    int m_nModuleId;
    std::string m_strParameters;
    std::string m_strDetail;
};

class ModuleConfigureParser {
public:
    // Appends one entry per module of the document (device path) that fits the hardware; true when parsed.
    static bool parse(const std::string& path, const std::string& hardwareModel, const std::string& hardwareCode,
                      std::list<ModuleConfigure>& modules);
};

#endif
