// sensor-lint's run over a device tree: the files of each role, read into a
// private device root, the rules on each file, the modules' pages and the
// scheme files.
#include "Lint.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <set>

#include "ConfigRules.h"
#include "DeviceTree.h"
#include "DiversityRules.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "LogCapture.h"
#include "MachineInfo.h"
#include "ModelRules.h"
#include "ModuleConfigure.h"
#include "PageCheck.h"
#include "SchemeRules.h"
#include "SensorFile.h"
#include "StyleRules.h"
#include "TreeFiles.h"
#include "XmlFile.h"
#include "keycmd.h"

namespace fs = std::filesystem;

namespace sensorlint {

namespace {

// The style families and their files; the library chooses one per device type and camera.
struct StyleFamily {
    const char* style;
    const char* diversity;
};
const StyleFamily kFamilies[] = {
    {"/hd1/moduleConfig/sensorConfig/style/Style.xml",
     "/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml"},
    {"/hd1/moduleConfig/sensorConfig/style/Style_Thermal.xml",
     "/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity_Thermal.xml"},
    {"/hd1/moduleConfig/sensorConfig/style/Style_dome.xml",
     "/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity_dome.xml"},
};
const size_t kFamilyCount = sizeof kFamilies / sizeof kFamilies[0];
enum { kGenericFamily = 0, kThermalFamily = 1, kDomeFamily = 2 };

// Device types with a thermal second camera, and those that take Style.xml for other cameras.
const int kThermalCameraTypes[] = {13, 14, 17, 19};
const int kGenericTypes[] = {1, 8, 9, 11, 13, 14, 15, 16, 17, 18};
const int kLprType = 8;
const int kDefaultSchemes = 4;

const char* const kVersionFile = "/mnt/mtd/code/config_file/snsversion.cfg";
const char* const kModelDevicePath = "/sensor_model.xml";

template <size_t N>
bool among(const int (&p_aValues)[N], int p_nValue) {
    for (int v : p_aValues)
        if (v == p_nValue) return true;
    return false;
}

size_t familyFor(int p_nDeviceType, int p_nCamera) {
    if (p_nCamera == 2 && among(kThermalCameraTypes, p_nDeviceType)) return kThermalFamily;
    if (among(kGenericTypes, p_nDeviceType)) return kGenericFamily;
    return kDomeFamily;
}

size_t familyOfName(const std::string& p_strPath) {
    std::string name = fs::path(p_strPath).filename().string();
    if (name.find("Thermal") != std::string::npos) return kThermalFamily;
    if (name.find("dome") != std::string::npos) return kDomeFamily;
    return kGenericFamily;
}

// Cameras of a device: the second one on thermal and dual-sensor types.
std::vector<int> camerasOf(int p_nDeviceType) {
    std::vector<int> cameras = {1};
    if (among(kThermalCameraTypes, p_nDeviceType)) cameras.push_back(2);
    return cameras;
}

std::string schemeFile(int p_nCamera, int p_nScheme) {
    char name[64];
    snprintf(name, sizeof name, p_nCamera == 2 ? "/sensor-thermal%d.cfg" : "/sensor%d.cfg", p_nScheme);
    return std::string(devicetree::kSchemeDir) + name;
}

// The largest file a device holds at a device path.
size_t limitFor(const std::string& p_strDevicePath) {
    if (p_strDevicePath == devicetree::kMachineInfoFile) return kMaxMachineInfoFileBytes;
    if (p_strDevicePath == kVersionFile) return kMaxVersionFileBytes;
    if (p_strDevicePath.compare(0, strlen(devicetree::kSchemeDir), devicetree::kSchemeDir) == 0)
        return kMaxSchemeFileBytes;
    return kMaxXmlFileBytes;
}

// A name this near a missing file's (edits, case aside) is pointed to.
const size_t kNearNameDistance = 2;

// The edits (insert, delete, replace a character) between two names, case aside.
size_t foldedDistance(const std::string& p_strA, const std::string& p_strB) {
    std::vector<size_t> row(p_strB.size() + 1);
    for (size_t j = 0; j <= p_strB.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= p_strA.size(); ++i) {
        size_t nDiagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= p_strB.size(); ++j) {
            const size_t nAbove = row[j];
            const bool bSame = tolower(static_cast<unsigned char>(p_strA[i - 1])) ==
                               tolower(static_cast<unsigned char>(p_strB[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, nDiagonal + (bSame ? 0 : 1)});
            nDiagonal = nAbove;
        }
    }
    return row[p_strB.size()];
}

std::vector<uint8_t> bytesOf(const std::string& p_strText) {
    return std::vector<uint8_t>(p_strText.begin(), p_strText.end());
}

// The host platform pointed at the working copy while the rules run, and set back afterwards.
class HostSession {
public:
    explicit HostSession(const std::string& p_strRoot)
        : m_strSavedRoot(host::deviceRoot()), m_bSavedBeaway(getshowBeawayFalg()) {
        host::setDeviceRoot(p_strRoot);
        host::resetSimulation();
        setshowBeawayFalg(true);  // as at the start of the camera application
    }
    ~HostSession() {
        host::resetSimulation();
        host::setDeviceRoot(m_strSavedRoot);
        setshowBeawayFalg(m_bSavedBeaway);
    }
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

private:
    std::string m_strSavedRoot;
    bool m_bSavedBeaway;
};

// One run: the tree's files by device path, how the report names them, and what the rules learnt.
class Run {
public:
    Run(const TreeReader* p_pReader, const std::string& p_strRoot, const std::string& p_strTree, Report& p_objReport)
        : m_pReader(p_pReader), m_strRoot(p_strRoot), m_strTree(p_strTree), m_objReport(p_objReport) {}

    void nameFile(const std::string& p_strDevicePath, const std::string& p_strName) {
        m_mapNames[p_strDevicePath] = p_strName;
    }
    void setModel(const std::string& p_strDevicePath, const std::string& p_strName) {
        m_strModelPath = p_strDevicePath;
        nameFile(p_strDevicePath, p_strName);
    }
    // A file given by option, in place of the tree's file at that device path.
    void give(const std::string& p_strDevicePath, const TreeFile& p_stFile) { m_mapFiles[p_strDevicePath] = p_stFile; }
    // The file at a device path, read from the tree the first time it is asked
    // for; a refused file is reported once (tree-files) and is not there for the rules.
    const TreeFile& file(const std::string& p_strDevicePath);
    // The tree's sensor model, the first of the model names that is there.
    void findModel();
    // Places the files the library and the host platform read in the private root.
    bool placeFiles(PrivateRoot& p_objRoot, std::string& p_strError);

    void run();

private:
    std::string host(const std::string& p_strDevicePath) const { return m_strRoot + p_strDevicePath; }
    bool exists(const std::string& p_strDevicePath) { return file(p_strDevicePath).read(); }
    bool refused(const std::string& p_strDevicePath) { return file(p_strDevicePath).state == TreeFile::State::Refused; }
    std::string name(const std::string& p_strDevicePath) const {
        auto it = m_mapNames.find(p_strDevicePath);
        if (it != m_mapNames.end()) return it->second;
        if (m_strTree == ".") return p_strDevicePath.substr(1);
        return m_strTree + p_strDevicePath;
    }
    void loadXml(XmlFile& p_objFile, const std::string& p_strDevicePath, const char* p_szConsequence) {
        if (!exists(p_strDevicePath)) return;
        p_objFile.parse(file(p_strDevicePath).bytes, name(p_strDevicePath));
        if (!p_objFile.present() || p_objFile.wellFormed()) return;
        Fault f = p_objFile.error();
        f.reason += p_szConsequence;
        addFaults(m_objReport, p_objFile.name(), {f});
    }
    void add(const std::string& p_strDevicePath, const Faults& p_vecFaults) {
        addFaults(m_objReport, name(p_strDevicePath), p_vecFaults);
    }

    void readKeyNames();
    void checkMachineAndModules();
    void checkModel();
    void checkStyles();
    void checkTreeFiles();
    void checkPages();
    std::string nearName(const std::string& p_strDevicePath) const;
    void checkSchemes(int p_nCamera, const std::vector<KeyVal>& p_vecFactory);

    const TreeReader* m_pReader;  // null without a tree
    std::string m_strRoot;        // the private device root
    std::string m_strTree;        // as the user named it; "" without a tree
    std::map<std::string, TreeFile> m_mapFiles;
    Report& m_objReport;
    std::map<std::string, std::string> m_mapNames;
    std::string m_strModelPath;
    bool m_bModelRefused = false;

    const KeyNames* m_pKeys = nullptr;  // the library's, from readKeyNames
    u32 m_nVersion = 0;
    XmlFile m_objModuleDoc;
    XmlFile m_objModelDoc;
    XmlFile m_aStyles[kFamilyCount];
    XmlFile m_aDiversities[kFamilyCount];
    std::set<std::string> m_aKnown[kFamilyCount];  // fault identities reported on each family's files
    bool m_bMachine = false;                       // machine information present and parsed
    MachineInfo m_objMachine;
    std::list<ModuleConfigure> m_listModules;  // modules that fit the machine
    std::set<std::string> m_setFields;         // detail field names of all modules
    bool m_bFields = false;
    std::unique_ptr<SensorModel> m_pModel;
    FlaggedCommands m_setFlagged;
};

// The key names of the library's key list (SensorKeys.def), from which its
// key-command map is built, and the parameter-file version it writes: the
// library's own, the same at every run of the process, so taken once.
struct LibraryKeys {
    KeyNames names;
    u32 version = 0;
};

const LibraryKeys& libraryKeys() {
    static const LibraryKeys s_stKeys = [] {
        LibraryKeys keys;
#define SENSOR_KEY(key, name, ia_cmd, handler, flags) keys.names.names[key] = #name;
#include "SensorKeys.def"
        ISensorController objController;
        keys.version = objController.getVersionNumber();
        return keys;
    }();
    return s_stKeys;
}

void Run::readKeyNames() {
    m_pKeys = &libraryKeys().names;
    m_nVersion = libraryKeys().version;
}

void Run::checkMachineAndModules() {
    const std::string machinePath = devicetree::kMachineInfoFile;
    const std::string modulePath = devicetree::kModuleConfigFile;
    loadXml(m_objModuleDoc, modulePath, " (the platform reads no module from it)");
    if (exists(machinePath)) {
        m_bMachine = SystemInfoParser::parseMachineInfo(machinePath, m_objMachine);
        Faults faults;
        checkMachineInfo(file(machinePath).bytes, m_bMachine, m_objMachine, faults);
        add(machinePath, faults);
    } else {
        m_objReport.skip(kRuleMachineDeviceType, "no machine information");
        m_objReport.skip(kRuleModuleForHardware, "no machine information");
    }
    const char* moduleNote = !m_objModuleDoc.present()      ? "no module configuration"
                             : !m_objModuleDoc.wellFormed() ? "the module configuration is not well-formed"
                                                            : nullptr;
    if (moduleNote != nullptr) {
        for (const char* rule :
             {kRuleModuleForHardware, kRuleModuleMaxScheme, kRuleModuleTextSizes, kRuleDiversityConditions})
            m_objReport.skip(rule, moduleNote);
        return;
    }
    Faults faults;
    checkModules(*m_objModuleDoc.document(), faults);
    const TiXmlElement* root = m_objModuleDoc.document()->RootElement();
    for (const TiXmlElement* m = root != nullptr ? root->FirstChildElement("module") : nullptr; m != nullptr;
         m = m->NextSiblingElement("module")) {
        std::set<std::string> fields =
            detailFieldNames(m->Attribute("detail") != nullptr ? m->Attribute("detail") : "");
        m_setFields.insert(fields.begin(), fields.end());
    }
    m_bFields = true;
    if (exists(machinePath)) {
        MachineInfo info;
        devicetree::machineModules(info, m_listModules);
        checkModuleForHardware(*m_objModuleDoc.document(), m_objMachine, m_listModules.size(), faults);
    }
    add(modulePath, faults);
}

void Run::checkModel() {
    if (m_strModelPath.empty()) {
        for (const char* rule : {kRuleModelRanges, kRuleModelItemsOffered}) m_objReport.skip(rule, "no sensor model");
        return;
    }
    loadXml(m_objModelDoc, m_strModelPath, " (the host platform refuses the model)");
    if (m_objModelDoc.document() == nullptr) {
        for (const char* rule : {kRuleModelRanges, kRuleModelItemsOffered})
            m_objReport.skip(rule, "the sensor model is not well-formed");
        return;
    }
    bool bLoaded = host::loadSensorModel(host(m_strModelPath));
    SensorModel model(*m_objModelDoc.document());
    Faults faults;
    checkSensorModel(*m_objModelDoc.document(), model, bLoaded, faults, m_setFlagged);
    add(m_strModelPath, faults);
    if (bLoaded) {
        m_pModel.reset(new SensorModel(model));
    } else {
        m_objReport.skip(kRuleModelItemsOffered, "the host platform refuses the sensor model");
    }
}

void Run::checkStyles() {
    for (size_t f = 0; f < kFamilyCount; ++f) {
        loadXml(m_aStyles[f], kFamilies[f].style, " (the library merges the part before it)");
        loadXml(m_aDiversities[f], kFamilies[f].diversity, " (the library merges the part before it)");
        if (m_aStyles[f].document() != nullptr) {
            Faults faults;
            checkStyle(*m_aStyles[f].document(), *m_pKeys, StyleText::Document, faults);
            std::vector<const TiXmlElement*> elements = factoryElements(m_aStyles[f].document()->RootElement());
            checkFactoryList(factoryListOf(*m_aStyles[f].document()), &elements, *m_pKeys, faults);
            for (const Fault& fault : faults) m_aKnown[f].insert(fault.identity());
            add(kFamilies[f].style, faults);
        }
        if (m_aDiversities[f].document() != nullptr) {
            Faults faults;
            checkDiversity(*m_aDiversities[f].document(), m_aStyles[f].document(), m_bFields ? &m_setFields : nullptr,
                           *m_pKeys, faults);
            for (const Fault& fault : faults) m_aKnown[f].insert(fault.identity());
            add(kFamilies[f].diversity, faults);
        }
    }
}

void Run::checkTreeFiles() {
    if (m_strTree.empty()) {
        m_objReport.skip(kRuleTreeFiles, "single files: the layout of a tree is not checked");
        return;
    }
    std::vector<std::string> required = {devicetree::kMachineInfoFile, devicetree::kModuleConfigFile};
    if (m_bMachine) {
        for (int camera : camerasOf(m_objMachine.getDeviceType())) {
            const StyleFamily& family = kFamilies[familyFor(m_objMachine.getDeviceType(), camera)];
            for (const char* path : {family.style, family.diversity})
                if (std::find(required.begin(), required.end(), path) == required.end()) required.push_back(path);
        }
    }
    for (const std::string& path : required) {
        if (exists(path) || refused(path)) continue;
        Fault f;
        f.rule = kRuleTreeFiles;
        f.reason = "missing: the library reads it at every start" + nearName(path);
        add(path, {f});
    }
    if (m_strModelPath.empty() && !m_bModelRefused) {
        Fault f;
        f.rule = kRuleTreeFiles;
        f.severity = Severity::Warn;
        f.reason =
            "no sensor model (" + std::string(devicetree::kModelNames[0]) +
            "): the pages cannot be trimmed to a sensor, so a menu offering items the sensor lacks goes unseen, and " +
            kRuleModelRanges + " and " + kRuleModelItemsOffered + " cannot run (a failure under --strict)" +
            nearName(std::string("/") + devicetree::kModelNames[0]);
        add(std::string("/") + devicetree::kModelNames[0], {f});
    }
}

// "; 'style.xml' beside it differs in case only ..." for a file of the tree's
// directory whose name is near the missing one's; "" when there is none.
std::string Run::nearName(const std::string& p_strDevicePath) const {
    if (m_pReader == nullptr) return "";
    const std::string wanted = fs::path(p_strDevicePath).filename().string();
    std::string best;
    size_t nBest = kNearNameDistance + 1;
    for (const std::string& name : m_pReader->namesBeside(p_strDevicePath)) {
        if (name == wanted) continue;
        const size_t nDistance = foldedDistance(name, wanted);
        if (nDistance < nBest || (nDistance == nBest && name < best)) {
            best = name;
            nBest = nDistance;
        }
    }
    if (best.empty()) return "";
    if (nBest == 0) {
        return "; '" + best +
               "' beside it differs in case only (the camera's file system tells case apart: rename it '" + wanted +
               "')";
    }
    return "; is '" + best + "' beside it meant (the library reads '" + wanted + "' only)?";
}

void Run::checkPages() {
    const char* pagesNote = nullptr;
    if (!m_bMachine) {
        pagesNote = "no page: the machine information does not give a device type";
    } else if (m_listModules.empty()) {
        pagesNote = "no page: no module fits the machine";
    }
    if (pagesNote != nullptr) {
        for (const char* rule : {kRuleModelItemsOffered, kRuleSchemeFiles, kRuleSchemeWindows})
            m_objReport.skip(rule, pagesNote);
        return;
    }
    const int nType = m_objMachine.getDeviceType();
    for (int camera : camerasOf(nType)) {
        const size_t nFamily = familyFor(nType, camera);
        const XmlFile& style = m_aStyles[nFamily];
        const XmlFile& diversity = m_aDiversities[nFamily];
        std::string why;
        if (!style.present()) {
            why = "no page of camera " + std::to_string(camera) + ": its style is missing";
        } else if (!style.wellFormed() || (diversity.present() && !diversity.wellFormed())) {
            why = "no page of camera " + std::to_string(camera) + ": its style or diversity is not well-formed";
        }
        if (!why.empty()) {
            for (const char* rule : {kRuleModelItemsOffered, kRuleSchemeFiles, kRuleSchemeWindows})
                m_objReport.skip(rule, why);
            continue;
        }
        std::vector<KeyVal> factory;
        bool bFirst = true;
        for (const ModuleConfigure& module : m_listModules) {
            PageInput input;
            input.camera = camera;
            input.module = &module;
            input.style = &style;
            input.diversity = diversity.present() ? &diversity : nullptr;
            input.known = m_aKnown[nFamily];
            input.model = m_pModel.get();
            input.modelName = m_strModelPath.empty() ? "" : name(m_strModelPath);
            PageResult page = checkPage(input, *m_pKeys, m_setFlagged, m_objReport);
            if (bFirst) factory = page.factory;
            bFirst = false;
        }
        checkSchemes(camera, factory);
    }
}

// The scheme files of a camera against the factory list of the first module,
// the one the camera application starts the channel with.
void Run::checkSchemes(int p_nCamera, const std::vector<KeyVal>& p_vecFactory) {
    const ModuleConfigure& module = m_listModules.front();
    u32 nSchemes = kDefaultSchemes;
    getDetailFieldTou32(module.getDetail().c_str(), "max_scheme", &nSchemes);
    if (nSchemes < 1 || nSchemes > 255) {
        for (const char* rule : {kRuleSchemeFiles, kRuleSchemeWindows})
            m_objReport.skip(rule, "the number of schemes is not valid");
        return;
    }
    std::vector<std::string> present;
    for (u32 s = 0; s < nSchemes; ++s) {
        if (exists(schemeFile(p_nCamera, static_cast<int>(s))))
            present.push_back(schemeFile(p_nCamera, static_cast<int>(s)));
    }
    if (present.empty()) {
        m_objReport.note(kRuleSchemeFiles, "no scheme files in the tree");
        m_objReport.note(kRuleSchemeWindows, "no scheme files in the tree");
        return;
    }
    // Without the version the library writes, it deletes every scheme file at start.
    const std::vector<uint8_t> version = bytesOf(file(kVersionFile).bytes);
    bool bVersion = exists(kVersionFile) && version.size() >= 4;
    uint32_t nStored = 0;
    if (bVersion) {
        nStored = static_cast<uint32_t>(version[0]) | static_cast<uint32_t>(version[1]) << 8 |
                  static_cast<uint32_t>(version[2]) << 16 | static_cast<uint32_t>(version[3]) << 24;
    }
    if (!bVersion || nStored != m_nVersion) {
        Fault f;
        f.rule = kRuleSchemeFiles;
        f.severity = Severity::Warn;
        f.reason = std::string("scheme files in the tree, but the version file ") +
                   (bVersion ? "holds " + std::to_string(nStored) : std::string("is missing or shorter than 4 bytes")) +
                   " where the library writes " + std::to_string(m_nVersion) +
                   ": it deletes them all at start and makes them anew from the factory list";
        add(kVersionFile, {f});
        m_objReport.note(kRuleSchemeWindows, "the scheme files are made anew at start");
        return;
    }
    std::vector<SchemeWindowSource> schemes;
    bool bLpr = m_objMachine.getDeviceType() == kLprType &&
                module.getDetail().find("(isInfrared=0)") == std::string::npos &&
                module.getDetail().find("(isInfrared=1)") == std::string::npos;
    for (u32 s = 0; s < nSchemes; ++s) {
        const std::string path = schemeFile(p_nCamera, static_cast<int>(s));
        SchemeWindowSource source;
        source.file = name(path);
        if (exists(path)) {
            const std::vector<uint8_t> bytes = bytesOf(file(path).bytes);
            Faults faults;
            checkSchemeFile(bytes, p_vecFactory, *m_pKeys, faults);
            add(path, faults);
            source.records = schemeRecords(bytes);
        } else {
            source.fromFile = false;
            source.records = p_vecFactory;
            if (s == 0 && !bLpr) {
                for (KeyVal& kv : source.records)
                    if (kv.key == 8000) kv.value = 0;
            }
        }
        schemes.push_back(source);
    }
    int32_t nMode = 0;
    schemeValue(schemes[0].records, 8000, nMode);
    if (nMode != 1) {
        m_objReport.note(kRuleSchemeWindows, "scheme 0 does not choose schemes by time (mode " + std::to_string(nMode) +
                                                 "): the windows are not used");
        return;
    }
    for (const WindowWarning& w : judgeWindows(schemes)) {
        Finding finding;
        finding.severity = Severity::Warn;
        finding.file = w.file;
        finding.reason = "camera " + std::to_string(p_nCamera) + ", " + w.reason;
        m_objReport.add(kRuleSchemeWindows, finding);
    }
}

const TreeFile& Run::file(const std::string& p_strDevicePath) {
    auto it = m_mapFiles.find(p_strDevicePath);
    if (it != m_mapFiles.end()) return it->second;
    TreeFile& stFile = m_mapFiles[p_strDevicePath];
    if (m_pReader == nullptr) return stFile;
    stFile = m_pReader->read(p_strDevicePath, limitFor(p_strDevicePath));
    if (stFile.state == TreeFile::State::Refused) {
        Fault f;
        f.rule = kRuleTreeFiles;
        f.reason = stFile.reason;
        add(p_strDevicePath, {f});
    }
    return stFile;
}

void Run::findModel() {
    if (!m_strModelPath.empty() || m_pReader == nullptr) return;
    for (const char* szName : devicetree::kModelNames) {
        const std::string devicePath = std::string("/") + szName;
        const TreeFile& stFile = file(devicePath);
        m_bModelRefused = m_bModelRefused || stFile.state == TreeFile::State::Refused;
        if (!stFile.read()) continue;
        setModel(devicePath, (m_strTree == "." ? "" : m_strTree + "/") + szName);
        return;
    }
}

bool Run::placeFiles(PrivateRoot& p_objRoot, std::string& p_strError) {
    std::vector<std::string> paths = {devicetree::kMachineInfoFile, devicetree::kModuleConfigFile};
    for (const StyleFamily& family : kFamilies) {
        paths.push_back(family.style);
        paths.push_back(family.diversity);
    }
    if (!m_strModelPath.empty()) paths.push_back(m_strModelPath);
    for (const std::string& path : paths)
        if (exists(path) && !p_objRoot.place(path, file(path).bytes, p_strError)) return false;
    return true;
}

void Run::run() {
    readKeyNames();
    checkMachineAndModules();
    checkModel();
    checkStyles();
    checkTreeFiles();
    checkPages();
    m_objReport.attachConsequences();
}

}  // namespace

bool lintTree(const LintInput& p_stInput, Report& p_objReport, std::string& p_strError) {
    p_objReport = Report();
    std::string tree = p_stInput.tree;
    while (tree.size() > 1 && tree.back() == '/') tree.pop_back();
    TreeReader objReader;
    if (!tree.empty() && !objReader.open(tree, p_strError)) return false;

    // Only the files the rules read go into the root (never the tree's debug
    // switch file, which could make a failed check abort the run).
    PrivateRoot objRoot;
    if (!objRoot.create("sensor-lint", p_strError)) return false;
    Run run(tree.empty() ? nullptr : &objReader, objRoot.dir(), tree, p_objReport);
    for (const NamedFile& named : p_stInput.files) {
        std::string devicePath;
        switch (named.role) {
            case FileRole::MachineInfo:
                devicePath = devicetree::kMachineInfoFile;
                break;
            case FileRole::ModuleConfig:
                devicePath = devicetree::kModuleConfigFile;
                break;
            case FileRole::Style:
                devicePath = kFamilies[familyOfName(named.path)].style;
                break;
            case FileRole::Diversity:
                devicePath = kFamilies[familyOfName(named.path)].diversity;
                break;
            case FileRole::Model:
                devicePath = kModelDevicePath;
                break;
        }
        TreeFile stFile = readNamedFile(named.path, limitFor(devicePath));
        if (stFile.state == TreeFile::State::Absent) {
            p_strError = "no such file: " + named.path;
            return false;
        }
        if (stFile.state == TreeFile::State::Refused) {
            p_strError = named.path + ": " + stFile.reason;
            return false;
        }
        run.give(devicePath, stFile);
        if (named.role == FileRole::Model) {
            run.setModel(devicePath, named.path);
        } else {
            run.nameFile(devicePath, named.path);
        }
    }
    run.findModel();
    if (!run.placeFiles(objRoot, p_strError)) return false;

    // The library's console lines (failed checks, debug lines) are no findings: they go nowhere.
    sensortools::LogCapture objQuiet(sensortools::discard());
    HostSession objSession(objRoot.dir());
    run.run();
    if (p_stInput.strict) p_objReport.warningsFail();
    return true;
}

}  // namespace sensorlint
