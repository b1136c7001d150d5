/*
 * Gathers the history's operation and object names into two lists for code that has to walk them
 * or check against them. Each list is built from the constants of its namespace the first time it
 * is asked for, and later calls return that same list. The lists are kept by hand: a constant
 * added to a namespace but not here is absent from its list, and no compile error tells of it.
 */
#include "shell/data/HistoryNames.h"

const QStringList& HistoryOperationNames()
{
    using namespace HistoryOp;
    static const QStringList names{Add,
                                   Edit,
                                   Delete,
                                   DeleteAll,
                                   Modify,
                                   LoadExcel,
                                   ExportExcel,
                                   LoadXML,
                                   SaveXML,
                                   SaveSCXML,
                                   SaveIERXML,
                                   SaveFDXML,
                                   LoadOKS,
                                   NewDB,
                                   CalcSpecificCost,
                                   CalcCost,
                                   CalcSCCost,
                                   SSInfo,
                                   Etalon,
                                   StatModeling,
                                   LinModel,
                                   MulModel,
                                   ExpModel,
                                   AddGroup,
                                   EditGroupName,
                                   DelGroup,
                                   AddFactor,
                                   EditFactor,
                                   DelFactor,
                                   EnterRange,
                                   BuildGroups,
                                   DelBreak,
                                   AddRange,
                                   DelRange};
    return names;
}

const QStringList& HistoryObjectNames()
{
    using namespace HistoryObject;
    // LoadOKS is the object's constant here, but its text equals that of the operation LoadOKS, so
    // the text alone does not tell an object from an operation.
    static const QStringList names{NewBase, ProjectProperties, GroupAnalogs, LoadOKS, EconomicIndicators};
    return names;
}
