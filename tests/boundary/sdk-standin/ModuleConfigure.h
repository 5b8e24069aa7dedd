// Stand-in of a camera SDK's module configuration header (boundary stage): the
// accessors and the parser the library calls, over members of its own.
#ifndef SDK_STANDIN_MODULECONFIGURE_H
#define SDK_STANDIN_MODULECONFIGURE_H

#include <list>
#include <string>

class ModuleConfigure {
public:
    ModuleConfigure() : m_bEnabled(true), m_nModuleId(0), m_nSlot(-1) {}
    int getModuleId() const { return m_nModuleId; }
    std::string getParameters() const { return m_strParameters; }
    std::string getDetail() const { return m_strDetail; }
    void setModuleId(int id) { m_nModuleId = id; }
    void setParameters(const std::string& parameters) { m_strParameters = parameters; }
    void setDetail(const std::string& detail) { m_strDetail = detail; }

private:
    bool m_bEnabled;
    std::string m_strDetail;
    short m_nModuleId;
    std::string m_strName;
    std::string m_strParameters;
    int m_nSlot;
};

class ModuleConfigureParser {
public:
    static bool parse(const std::string& path, const std::string& hardwareModel, const std::string& hardwareCode,
                      std::list<ModuleConfigure>& modules);
};

#endif
