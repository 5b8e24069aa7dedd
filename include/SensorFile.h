// File store, style merge, capability-trimmed style and factory defaults.
#ifndef SENSOR_FILE_H
#define SENSOR_FILE_H

#include <string>

#include "KeyVal.h"
#include "SensorExport.h"
#include "SensorTypes.h"

struct ModuleConfig;
class TiXmlDocument;
class TiXmlElement;
struct ia_dynamic_params_attr_st;

// Whole files.
SNS_EXPORT INT64 getFileLen(const char* file_name);
SNS_EXPORT int loadFromFile(const char* file_name, char* buffer, INT64 file_len);
SNS_EXPORT int saveToFile(char* file_name, char* data, INT64 file_len);

// Scheme parameter files: raw little-endian KeyVal records.
SNS_EXPORT int keyValFromFile(char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValNum);
SNS_EXPORT int keyValToFile(char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValSum);

// Version file "/mnt/mtd/code/config_file/snsversion.cfg" (4 bytes).
SNS_EXPORT int getVersion(u32* p_pnVersion);
SNS_EXPORT int setVersion(u32 p_nVersion);

// Module detail text lookups. A value buffer holds kDetailValueSize bytes:
// values of more than kDetailValueSize - 1 characters are cut.
static const u32 kDetailValueSize = 10;
SNS_EXPORT int getDetailFieldToStr(const char* p_szDetail, const char* p_szName, char* p_szOut);
SNS_EXPORT int getDetailFieldTou32(const char* p_szDetail, const char* p_szName, u32* p_pnOut);

// Style merge.
SNS_EXPORT int mergeStyle(ModuleConfig* p_pModuleConfig, char** ui_style, char* ui_styleDiversity);
// The same; *p_pbStyleParsed (when given) tells whether the style text parsed as
// a whole (a cut or empty text does not: the merge goes on with what parsed).
SNS_EXPORT int mergeStyle(ModuleConfig* p_pModuleConfig, char** ui_style, char* ui_styleDiversity,
                          bool* p_pbStyleParsed);
SNS_EXPORT int updateStyleTab(TiXmlDocument* doc_style, const char* p_szOperation, const char* p_szTabKey,
                              const TiXmlElement* p_pTab);

// Capability-trimmed style.
SNS_EXPORT int getDnaStyle(int p_channelID, const char* szStyle, std::string& p_strOut, bool p_bShowWDRFalg);
SNS_EXPORT int doDnaStyle(TiXmlElement* p_pRoot, int p_nCmd, const ia_dynamic_params_attr_st* p_pRange);
SNS_EXPORT int getDnaValbyCmdId(TiXmlElement* p_pRoot, int p_nId, int& p_nVal);
SNS_EXPORT int getNodebyCmdId(TiXmlElement* p_pRoot, int p_nId, TiXmlElement*& p_pNode);
SNS_EXPORT int DeleteNode(TiXmlElement* p_pRoot, TiXmlElement* p_pNode);
SNS_EXPORT int ModifyNodebyCmdId(TiXmlElement* p_pRoot, int p_nId);

// Factory defaults read out of the trimmed style. The five-argument form fills
// an array of ISensorController::kFactoryCapacity entries; the capacity forms
// stop at p_nCapacity entries (style2KeyVal then returns -1).
SNS_EXPORT int getFctData(int p_channelID, char* p_szStyle, KeyVal* p_pKeyVal, u32* p_pnKeyValNum, bool p_bShowWDRFalg);
SNS_EXPORT int getFctData(int p_channelID, char* p_szStyle, KeyVal* p_pKeyVal, u32* p_pnKeyValNum, bool p_bShowWDRFalg,
                          u32 p_nCapacity);
SNS_EXPORT int style2KeyVal(TiXmlElement* pRootNode, KeyVal* p_pKeyVal, u32* p_pnKeyValNum);
SNS_EXPORT int style2KeyVal(TiXmlElement* pRootNode, KeyVal* p_pKeyVal, u32* p_pnKeyValNum, u32 p_nCapacity);

#endif
