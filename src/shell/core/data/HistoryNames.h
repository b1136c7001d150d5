#pragma once
// The names the change history knows: every operation a command passes to
// BASE_OPERATION::Finish and every object a command names besides the
// ribbon commands (whose names are the objects of their pages). The
// template's vocabulary (tables Objects and Operations) holds a row for each;
// a name without its row writes no history row, so commands take their names
// from here and the program's tests check the vocabulary against these lists.
#include <QString>
#include <QStringList>

namespace HistoryOp {
// Table pages and the group modification.
inline const QString Add = QStringLiteral("tbAdd");
inline const QString Edit = QStringLiteral("tbEdit");
inline const QString Delete = QStringLiteral("tbDelete");
inline const QString DeleteAll = QStringLiteral("tbDeleteAll");
inline const QString Modify = QStringLiteral("tbModify");
// Imports and exports.
inline const QString LoadExcel = QStringLiteral("tbLoadExcel");
inline const QString ExportExcel = QStringLiteral("tbExportExcel");
inline const QString LoadXML = QStringLiteral("tbLoadXML");
inline const QString SaveXML = QStringLiteral("tbSaveXML");
inline const QString SaveSCXML = QStringLiteral("tbSaveSCXML");
inline const QString SaveIERXML = QStringLiteral("tbSaveIERXML");
inline const QString SaveFDXML = QStringLiteral("tbSaveFDXML");
inline const QString LoadOKS = QStringLiteral("frmLoadOKS");
inline const QString NewDB = QStringLiteral("frmNewDB");
// Calculations.
inline const QString CalcSpecificCost = QStringLiteral("tbCalcSpecificCost");
inline const QString CalcCost = QStringLiteral("tbCalcCost");
inline const QString CalcSCCost = QStringLiteral("tbCalcSCCost");
inline const QString SSInfo = QStringLiteral("tbSSInfo");
// The valuation method of a kind-3 group.
inline const QString Etalon = QStringLiteral("cbEtalon");
inline const QString StatModeling = QStringLiteral("cbStatModeling");
inline const QString LinModel = QStringLiteral("rbLinModel");
inline const QString MulModel = QStringLiteral("rbMulModel");
inline const QString ExpModel = QStringLiteral("rbExpModel");
// Groupings, their factors and ranges.
inline const QString AddGroup = QStringLiteral("tbAddGroup");
inline const QString EditGroupName = QStringLiteral("tbEditGroupName");
inline const QString DelGroup = QStringLiteral("tbDelGroup");
inline const QString AddFactor = QStringLiteral("tbAddFactor");
inline const QString EditFactor = QStringLiteral("tbEditFactor");
inline const QString DelFactor = QStringLiteral("tbDelFactor");
inline const QString EnterRange = QStringLiteral("tbEnterRange");
inline const QString BuildGroups = QStringLiteral("tbBuildGroups");
inline const QString DelBreak = QStringLiteral("tbDelBreak");
inline const QString AddRange = QStringLiteral("tbAddRange");
inline const QString DelRange = QStringLiteral("tbDelRange");
} // namespace HistoryOp

namespace HistoryObject {
inline const QString NewBase = QStringLiteral("aNewBase");
inline const QString ProjectProperties = QStringLiteral("aProperties_");
inline const QString GroupAnalogs = QStringLiteral("aAnalogs3");
inline const QString LoadOKS = QStringLiteral("frmLoadOKS");
inline const QString EconomicIndicators = QStringLiteral("frmEcoInd");
} // namespace HistoryObject

// Every operation name above.
const QStringList& HistoryOperationNames();
// The objects above; the ribbon commands' names are objects as well.
const QStringList& HistoryObjectNames();
