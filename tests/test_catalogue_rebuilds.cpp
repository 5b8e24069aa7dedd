// What the kept description of the controls and the scheme store follow: a new
// store build (a reset, or uinit and init on the same controller) with a style
// that only renames a control, a range query of the ISP that stops or starts
// answering, a catalogue of another length handed back for its values, and the
// copy of shared day/night keys into scheme 1, which only a day/night-driven
// channel makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "DeviceFiles.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "ParamCoreFixture.h"
#include "ia_ioctrl.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSampleDevice = fs::path(__FILE__).parent_path().parent_path() / "examples" / "device";
const char kStyleFile[] = "/hd1/moduleConfig/sensorConfig/style/Style.xml";

// A controller on the sample device, started on camera 1.
class SampleRebuildTest : public testsupport::DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        fs::copy(kSampleDevice, m_strRoot, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_TRUE(host::loadSensorModel("/sensor_model.xml"));
        MachineInfo info;
        ASSERT_TRUE(SystemInfoParser::parseMachineInfo("/mnt/mtd/code/factory_setting/machineinfo.ini", info));
        std::list<ModuleConfigure> modules;
        ASSERT_TRUE(ModuleConfigureParser::parse("/hd1/moduleConfig/moduleConfig.xml", info.getHardwareModel(),
                                                 info.getHardwareCode(), modules));
        ASSERT_FALSE(modules.empty());
        m_objModule = modules.front();
        m_pCtrl.reset(new ISensorController());
        m_pCtrl->setChannelID(1);
        ASSERT_TRUE(m_pCtrl->init(m_objModule));
    }
    void TearDown() override {
        if (m_pCtrl) m_pCtrl->uinit();
        m_pCtrl.reset();
        DeviceRootTest::TearDown();
    }

public:
    const SensorControl* control(const SensorCatalogue& p_stCatalogue, u32 p_nKey) {
        for (const SensorControl& c : p_stCatalogue.vecControls)
            if (c.nKey == p_nKey) return &c;
        ADD_FAILURE() << "no control " << p_nKey;
        return nullptr;
    }
    std::string nameOf(u32 p_nKey) {
        SensorCatalogue catalogue;
        EXPECT_TRUE(m_pCtrl->getControls(catalogue));
        const SensorControl* c = control(catalogue, p_nKey);
        return c != nullptr ? c->strName : "";
    }
    size_t menuOf(u32 p_nKey) {
        SensorCatalogue catalogue;
        EXPECT_TRUE(m_pCtrl->getControls(catalogue));
        const SensorControl* c = control(catalogue, p_nKey);
        return c != nullptr ? c->vecMenu.size() : 0;
    }
    static void rename(const std::string& p_strFrom, const std::string& p_strTo) {
        std::string text = testsupport::readDeviceFile(kStyleFile);
        const size_t at = text.find(p_strFrom);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, p_strFrom.size(), p_strTo);
        testsupport::writeDeviceFile(kStyleFile, text);
    }

    ModuleConfigure m_objModule;
    std::unique_ptr<ISensorController> m_pCtrl;
};

// The ISP answers as before; only the style's name of control 34 changed.
TEST_F(SampleRebuildTest, ANewStoreBuildDescribesTheNewStyle) {
    struct Rebuild {
        const char* what;
        std::function<void(SampleRebuildTest&)> run;
    } rebuilds[] = {
        {"reset", [](SampleRebuildTest& t) { ASSERT_TRUE(t.m_pCtrl->resetParameters()); }},
        {"uinit and init",
         [](SampleRebuildTest& t) {
             t.m_pCtrl->uinit();
             ASSERT_TRUE(t.m_pCtrl->init(t.m_objModule));
         }},
    };
    std::string name = "Brightness";
    for (const Rebuild& rebuild : rebuilds) {
        SCOPED_TRACE(rebuild.what);
        EXPECT_EQ(name, nameOf(34));
        const std::string next = name + "2";
        rename("name=\"" + name + "\"", "name=\"" + next + "\"");
        rebuild.run(*this);
        EXPECT_EQ(next, nameOf(34));
        name = next;
    }
}

// A range answered as an all-zero record trims the menu to nothing; the same
// query refused leaves the style's menu. Each change is seen by the next catalogue.
TEST_F(SampleRebuildTest, ARangeQueryThatStopsOrStartsAnsweringIsSeen) {
    const u32 kGamma = 2528;
    host::IspRange empty;
    host::ispSetRange(0, kGamma, empty);
    const size_t trimmed = menuOf(kGamma);
    host::ispInjectFailure(0, kGamma, IA_CMD_OPT_GET_PARAM_RNAGE, -1);
    const size_t untrimmed = menuOf(kGamma);
    EXPECT_EQ(0u, trimmed);
    EXPECT_GT(untrimmed, 0u) << "the refused query leaves the style's options";
    host::ispClearFailures();
    EXPECT_EQ(trimmed, menuOf(kGamma)) << "answering again";
}

// A catalogue whose length is not the store's is refused and left as it was,
// even when its keys are the store's first ones (or all of them and more).
TEST_F(SampleRebuildTest, ValuesOfACatalogueOfAnotherLengthAreRefused) {
    SensorCatalogue taken;
    ASSERT_TRUE(m_pCtrl->getControls(taken));
    ASSERT_GT(taken.vecControls.size(), 2u);
    struct Case {
        const char* what;
        std::function<void(SensorCatalogue&)> edit;
    } cases[] = {
        {"one control fewer", [](SensorCatalogue& c) { c.vecControls.pop_back(); }},
        {"one control more", [](SensorCatalogue& c) { c.vecControls.push_back(c.vecControls.back()); }},
        {"a single control", [](SensorCatalogue& c) { c.vecControls.resize(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SensorCatalogue other = taken;
        c.edit(other);
        other.nCurScheme = 77;
        for (SensorControl& control : other.vecControls) control.stCurrent.nValue = -12345;
        const SensorCatalogue before = other;
        EXPECT_FALSE(m_pCtrl->getControlValues(other));
        EXPECT_EQ(77, other.nCurScheme);
        ASSERT_EQ(before.vecControls.size(), other.vecControls.size());
        for (const SensorControl& control : other.vecControls) EXPECT_EQ(-12345, control.stCurrent.nValue);
    }
    EXPECT_TRUE(m_pCtrl->getControlValues(taken)) << "the catalogue as taken";
}

class DayNightCopyTest : public paramcore::ParamCoreTest {};

// setSchemeParameters into scheme 0 while another scheme is current: a shared
// day/night key reaches scheme 1 too on a day/night-driven channel only.
TEST_F(DayNightCopyTest, SchemeZeroCopiesSharedKeysOnlyByDayAndNight) {
    struct Case {
        s32 mode;
        bool copied;
    } cases[] = {{0, false}, {1, false}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("scheme mode " + std::to_string(c.mode));
        const std::vector<KeyVal> factory = {{8000, c.mode}, {8001, 7}, {8002, 0}, {8003, 19}, {8004, 0},
                                             {34, 50},       {144, 2},  {149, 6},  {152, 18}};
        ISensorControllerTestAccess::releaseStore(*ctrl);
        for (int s = 0; s < 3; ++s) fs::remove(testsupport::hostPath(testsupport::schemeFilePath(s)));
        build(3, factory);
        ASSERT_EQ(0, ctrl->setSchemeParameters(0, "(8000," + std::to_string(c.mode) + ")"));
        makeCurrent(2);
        ASSERT_EQ(0, ctrl->setSchemeParameters(0, "(144,1)(149,8)(34,60)"));
        u32 value = 0;
        ASSERT_GE(ctrl->getKeyValFromCache(0, 144, value), 0);
        EXPECT_EQ(1u, value);
        ASSERT_GE(ctrl->getKeyValFromCache(1, 144, value), 0);
        EXPECT_EQ(c.copied ? 1u : 2u, value);
        ASSERT_GE(ctrl->getKeyValFromCache(1, 149, value), 0);
        EXPECT_EQ(c.copied ? 8u : 6u, value);
        ASSERT_GE(ctrl->getKeyValFromCache(1, 34, value), 0);
        EXPECT_EQ(50u, value) << "keys not shared stay in scheme 0";
    }
}

}  // namespace
